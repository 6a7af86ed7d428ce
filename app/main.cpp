#include "admin/LoginDialog.h"
#include "app/ReceiptApp.h"
#include "app/Windows.h"
#include "sale/SaleDialog.h"

#include "BuildConfig.h"

#include <QApplication>

// The version this program file was built as, in a form found by reading the file: the
// package's launcher compares it with the installed program's before refreshing an account's
// copy, so a program Renovex installed is never replaced by an older one.
extern "C" [[gnu::used]] const char kTillwrightVersionMark[] = "@(#)Tillwright " TILLWRIGHT_VERSION;

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tillwright"));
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
