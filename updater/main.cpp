#include "updater/Services.h"
#include "updater/UpdaterApp.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Renovex"));
    // Qt's own texts (a message box's context menu) in Chinese, as in the main program.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTexts);
    CUpdaterApp app(QCoreApplication::applicationFilePath());
    // The download worker may still be running: end at once rather than unwind under it.
    renovex::ExitProcess(app.InitInstance());
}
