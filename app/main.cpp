#include "app/ReceiptApp.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tillwright"));
    CReceiptApp app;
    app.InitInstance();
    return 0;
}
