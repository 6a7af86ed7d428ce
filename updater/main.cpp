#include "updater/Services.h"
#include "updater/UpdaterApp.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Renovex"));
    CUpdaterApp app(QCoreApplication::applicationFilePath());
    // The download worker may still be running: end at once rather than unwind under it.
    renovex::ExitProcess(app.InitInstance());
}
