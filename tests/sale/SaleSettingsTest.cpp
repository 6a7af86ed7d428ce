/*
 * Presses the sale window's settings button with a scripted callback acting as the user, then
 * checks that the sale window took over what was changed. The fixture loads the settings, sets the
 * user and creates the window. The callback runs for the settings window and again for the product
 * dialog opened from inside it, and tells them apart by type. Shop name, remark and number are
 * handed over through the shared Settings() object, and the new number comes back the same way.
 */
#include "admin/ProductDialog.h"
#include "admin/ProductPage.h"
#include "admin/SettingsDialog.h"
#include "app/AppSettings.h"
#include "receipt/PrintInfoPage.h"
#include "sale/SaleDialog.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <gtest/gtest.h>

using testing_support::MessageBoxes;
using testing_support::ModalDriver;
using testing_support::TestFolder;

namespace {

struct SaleSettings : ::testing::Test
{
    // Members are destroyed in reverse order, so the window goes before the message recorder and
    // the folder holding its databases.
    TestFolder folder;
    MessageBoxes boxes;
    std::unique_ptr<CSaleDialog> dlg;

    void Open(const QString& power)
    {
        LoadSettings();
        Settings().currentUserName = QStringLiteral("admin");
        Settings().currentUserPower = power;
        dlg = std::make_unique<CSaleDialog>();
        dlg->Create();
        // The focus check at the end needs an active window, as Qt reports no focus widget without
        // one.
        QApplication::setActiveWindow(dlg.get());
    }
};

} // namespace

// What the settings window's pages change reaches the sale window when it closes: the handed
// over shop name, remark and number, and the product list.
TEST_F(SaleSettings, SaleWindowReloadsAfterTheSettingsWindow)
{
    Open(QStringLiteral("管理员"));
    dlg->SetDlgItemText(CSaleDialog::IDC_RECEIPT_NO, QStringLiteral("0000009"));
    const QString shopBefore = dlg->GetDlgItemText(CSaleDialog::IDC_SHOP_NAME);

    QStringList handedOver;
    int settingsRuns = 0;
    ModalDriver driver([&](CDialog& d) {
        if (auto* settings = dynamic_cast<CSettingsDialog*>(&d)) {
            ++settingsRuns;
            const AppSettings& s = Settings();
            handedOver = {s.handoverShopName, s.handoverRemark, s.handoverReceiptNo};
            // The owner saves a new shop name and remark on the print-information page; the
            // number dialog hands back a new number.
            CPrintInfoPage* info = settings->PrintInfoPage();
            EXPECT_EQ(info->GetDlgItemText(CPrintInfoPage::IDC_SHOP_NAME), shopBefore);
            info->SetDlgItemText(CPrintInfoPage::IDC_SHOP_NAME, QStringLiteral("新开小店"));
            info->SetDlgItemText(CPrintInfoPage::IDC_REMARK, QStringLiteral("欢迎再来"));
            info->Dispatch(CPrintInfoPage::IDC_SAVE);
            Settings().handoverReceiptNo = QStringLiteral("A0000010");
            // Add opens the product dialog, so this callback is entered a second time before the
            // call returns.
            settings->ProductPage()->Dispatch(CProductPage::IDC_ADD);
            return static_cast<int>(IDCANCEL);
        }
        d.SetDlgItemText(CProductDialog::IDC_CODE, QStringLiteral("A01"));
        d.SetDlgItemText(CProductDialog::IDC_NAME, QStringLiteral("可乐"));
        d.SetDlgItemText(CProductDialog::IDC_PRICE, QStringLiteral("2.5"));
        // OK stores the product; the cancel answer that follows does not take it back.
        d.Dispatch(IDOK);
        return static_cast<int>(IDCANCEL);
    });
    dlg->Item<QAbstractButton>(CSaleDialog::IDC_SETTINGS)->click();

    EXPECT_EQ(settingsRuns, 1);
    // The number handed over is the 0000009 put into the field, not the stored counter.
    EXPECT_EQ(handedOver, (QStringList{shopBefore, QStringLiteral("谢谢惠顾，欢迎再次光临！"), "0000009"}));
    EXPECT_EQ(dlg->GetDlgItemText(CSaleDialog::IDC_SHOP_NAME), QStringLiteral("新开小店"));
    EXPECT_EQ(dlg->GetDlgItemText(CSaleDialog::IDC_REMARK), QStringLiteral("欢迎再来"));
    EXPECT_EQ(dlg->GetDlgItemText(CSaleDialog::IDC_RECEIPT_NO), QStringLiteral("A0000010"));
    auto* product = dlg->Item<QComboBox>(CSaleDialog::IDC_PRODUCT);
    EXPECT_GE(product->findText(QStringLiteral("A01-可乐")), 0);
    EXPECT_EQ(QApplication::focusWidget(), product);
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("基本信息保存成功！")});

    // The remembered price comes with the name.
    const int picked = product->findText(QStringLiteral("A01-可乐"));
    product->setCurrentIndex(picked);
    // Setting the index from code does not emit activated, which Qt keeps for a user's choice, so
    // the test emits it.
    emit product->activated(picked);
    EXPECT_EQ(dlg->GetDlgItemText(CSaleDialog::IDC_PRICE), QStringLiteral("2.5"));
}
