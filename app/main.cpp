#include "admin/LoginDialog.h"
#include "app/ReceiptApp.h"
#include "app/Windows.h"
#include "sale/SaleDialog.h"

#include <QApplication>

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
