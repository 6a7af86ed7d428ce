// The program's start-up as its main runs it, ended as soon as the login window is on screen
// and painted: the process the start-up benchmark times. Argument: the program folder.
#include "admin/LoginDialog.h"
#include "app/ReceiptApp.h"
#include "app/Windows.h"
#include "platform/window/Dialog.h"
#include "sale/SaleDialog.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tillwright"));
    if (argc > 1)
        SetProgramFolderForTests(QString::fromLocal8Bit(argv[1]));
    // The login window, shown and drawn once, is the ready program; it then leaves as 退出 would.
    SetModalHook([](CDialog& dialog) {
        dialog.repaint();
        QApplication::processEvents();
        return static_cast<int>(IDCANCEL);
    });
    app::SetLoginRunner([](const QString& presetUser) {
        CLoginDialog login;
        login.m_userName = presetUser;
        login.DoModal();
    });
    app::SetSaleWindowRunner([] {
        CSaleDialog sale;
        sale.DoModal();
    });
    CReceiptApp app;
    app.InitInstance();
    return 0;
}
