// The program's start-up as its main runs it, up to the login window on screen and painted,
// which it reports with a line "ready" on its output before it leaves: the process the start-up
// benchmark times. Argument: the program folder.
#include "admin/LoginDialog.h"
#include "app/ReceiptApp.h"
#include "app/Windows.h"
#include "platform/window/Dialog.h"
#include "sale/SaleDialog.h"

#include <QApplication>
#include <cstdio>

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
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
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
