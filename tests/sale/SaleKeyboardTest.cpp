// The cashier's keyboard: where Tab goes, what Alt+letter does and how fast.
#include "app/AppSettings.h"
#include "app/ReceiptApp.h"
#include "controls/SkinButton.h"
#include "controls/SortListCtrl.h"
#include "sale/SaleDialog.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

using testing_support::MessageBoxes;
using testing_support::TestFolder;

namespace {

struct SaleKeyboard : ::testing::Test
{
    TestFolder folder;
    MessageBoxes boxes;
    std::unique_ptr<CSaleDialog> dlg;

    void Open()
    {
        LoadSettings();
        Settings().currentUserName = QStringLiteral("admin");
        Settings().currentUserPower = QStringLiteral("管理员");
        dlg = std::make_unique<CSaleDialog>();
        dlg->Create();
        QApplication::setActiveWindow(dlg.get());
        dlg->activateWindow();
    }
    QWidget* W(int id) const { return dlg->GetDlgItem(id); }
    QLineEdit* ProductEdit() const { return dlg->Item<QComboBox>(CSaleDialog::IDC_PRODUCT)->lineEdit(); }
    void AddLine(const QString& name, const QString& price)
    {
        ProductEdit()->setFocus();
        ProductEdit()->selectAll();
        testing_support::TypeKeys(ProductEdit(), name);
        auto* p = dlg->Item<QLineEdit>(CSaleDialog::IDC_PRICE);
        p->setFocus();
        p->selectAll();
        testing_support::TypeKeys(p, price);
        QTest::keyClick(p, Qt::Key_Return);
    }
    // The control that holds the focus, named by its id (a combo box's edit counts as the box).
    int FocusId() const
    {
        for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
            const QVariant id = w->property("id");
            if (id.isValid())
                return id.toInt();
            if (w == dlg.get())
                break;
        }
        return -1;
    }
    QList<int> Walk(Qt::Key key, int steps)
    {
        QList<int> seen;
        for (int i = 0; i < steps; ++i) {
            QTest::keyClick(QApplication::focusWidget(), key,
                            key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
            seen << FocusId();
        }
        return seen;
    }
};

using D = CSaleDialog;

// Every control that takes the focus, once, in the order of the screen: the customer fields, the
// entry fields, the discount, the list, the payment and cashier row, the received amount, the
// remark and the buttons at the foot, then around to the top. The sale time is set by hand and
// the payment field is on; the phone and customer boxes are off and not reached.
const QList<int> kTabOrder = {D::IDC_QUANTITY,    D::IDC_PRICE,       D::IDC_AMOUNT,       IDOK,
                              D::IDC_DISCOUNT_ON, D::IDC_LINES,       D::IDC_PAYMENT_ON,   D::IDC_PAYMENT,
                              D::IDC_SET_PAYMENT, D::IDC_CASHIER,     D::IDC_SAVE_ONLY,    D::IDC_RECEIVED_ON,
                              D::IDC_RECEIVED,    D::IDC_CHANGE,      D::IDC_REMARK,       D::IDC_QUERY,
                              D::IDC_PRINT,       D::IDC_PREVIEW,     D::IDC_ABOUT,        D::IDC_SETTINGS,
                              D::IDC_SHOP_NAME,   D::IDC_EDIT_TIME,   D::IDC_RECEIPT_NO,   D::IDC_SALE_TIME,
                              D::IDC_PHONE_ON,    D::IDC_CUSTOMER_ON, D::IDC_SET_CUSTOMER, D::IDC_PRODUCT};

} // namespace

TEST_F(SaleKeyboard, TabWalksEveryControlOnceAndLeavesTheList)
{
    Open();
    AddLine(QStringLiteral("可乐"), QStringLiteral("3"));
    AddLine(QStringLiteral("雪碧"), QStringLiteral("2"));
    AddLine(QStringLiteral("面包"), QStringLiteral("5"));
    ASSERT_EQ(dlg->Lines()->GetItemCount(), 3);
    dlg->Item<QAbstractButton>(D::IDC_EDIT_TIME)->click();
    dlg->Item<QAbstractButton>(D::IDC_PAYMENT_ON)->click();
    ASSERT_TRUE(W(D::IDC_SALE_TIME)->isEnabled());
    ASSERT_TRUE(W(D::IDC_PAYMENT)->isEnabled());
    ProductEdit()->setFocus();
    ASSERT_EQ(FocusId(), D::IDC_PRODUCT);

    EXPECT_EQ(Walk(Qt::Key_Tab, kTabOrder.size()), kTabOrder);

    QList<int> back;
    for (qsizetype i = kTabOrder.size() - 2; i >= 0; --i)
        back << kTabOrder[i];
    back << D::IDC_PRODUCT;
    EXPECT_EQ(Walk(Qt::Key_Backtab, kTabOrder.size()), back);

    // A line chosen in the list: Tab still goes on to the next control, Shift+Tab back.
    dlg->Lines()->setFocus();
    dlg->Lines()->selectRow(1);
    EXPECT_EQ(Walk(Qt::Key_Tab, 1), QList<int>{D::IDC_PAYMENT_ON});
    dlg->Lines()->setFocus();
    EXPECT_EQ(Walk(Qt::Key_Backtab, 1), QList<int>{D::IDC_DISCOUNT_ON});
    // The remark takes Enter for a new line, but Tab moves on and types nothing.
    auto* remark = dlg->Item<QPlainTextEdit>(D::IDC_REMARK);
    const QString text = remark->toPlainText();
    remark->setFocus();
    EXPECT_EQ(Walk(Qt::Key_Tab, 1), QList<int>{D::IDC_QUERY});
    EXPECT_EQ(remark->toPlainText(), text);
}

TEST_F(SaleKeyboard, AltLetterRunsTheButtonAtOnceAndShowsThePress)
{
    Open();
    AddLine(QStringLiteral("可乐"), QStringLiteral("3"));
    auto* saveOnly = dlg->Item<QAbstractButton>(D::IDC_SAVE_ONLY);
    ASSERT_TRUE(saveOnly->text().contains(QStringLiteral("&B")));
    bool downWhenRun = false;
    bool ran = false;
    QObject::connect(saveOnly, &QAbstractButton::pressed, saveOnly, [&] { downWhenRun = saveOnly->isDown(); });
    QObject::connect(saveOnly, &QAbstractButton::clicked, saveOnly, [&] { ran = true; });

    QTest::keyClick(ProductEdit(), Qt::Key_B, Qt::AltModifier);
    // Run by the key itself, before any event of a later moment is handled.
    EXPECT_TRUE(ran);
    EXPECT_EQ(dlg->Lines()->GetItemCount(), 0);
    EXPECT_EQ(TestFolder::Query(folder.RecordsFile(), QStringLiteral("select count(*) from POS_RECORD")),
              QStringList{QStringLiteral("1")});
    EXPECT_TRUE(downWhenRun);
    // The press stays in sight a moment, then the button comes back up.
    EXPECT_TRUE(saveOnly->isDown());
    QTRY_VERIFY_WITH_TIMEOUT(!saveOnly->isDown(), 1000);
}
