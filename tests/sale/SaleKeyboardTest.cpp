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
#include <QThread>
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
// entry fields, the discount, the list, the payment, cashier and drawer row, the received amount, the
// remark and the buttons at the foot, then around to the top. The sale time is set by hand and
// the payment field is on; the phone and customer boxes are off and not reached.
const QList<int> kTabOrder = {D::IDC_QUANTITY,    D::IDC_PRICE,     D::IDC_AMOUNT,      IDOK,
                              D::IDC_DISCOUNT_ON, D::IDC_LINES,     D::IDC_PAYMENT_ON,  D::IDC_PAYMENT,
                              D::IDC_SET_PAYMENT, D::IDC_CASHIER,   D::IDC_SAVE_ONLY,   D::IDC_OPEN_DRAWER,
                              D::IDC_RECEIVED_ON, D::IDC_RECEIVED,  D::IDC_CHANGE,      D::IDC_REMARK,
                              D::IDC_QUERY,       D::IDC_PRINT,     D::IDC_PREVIEW,     D::IDC_ABOUT,
                              D::IDC_SETTINGS,    D::IDC_SHOP_NAME, D::IDC_EDIT_TIME,   D::IDC_RECEIPT_NO,
                              D::IDC_SALE_TIME,   D::IDC_PHONE_ON,  D::IDC_CUSTOMER_ON, D::IDC_SET_CUSTOMER,
                              D::IDC_PRODUCT};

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

namespace {

// Keys as a USB scanner or a cashier sends them: each a real key press, gapMs apart.
void KeysAtPace(QWidget* target, const QString& keys, int gapMs)
{
    for (const QChar c : keys) {
        QTest::keyClick(target, c.toLatin1());
        QThread::msleep(gapMs);
    }
}

struct Scanner : SaleKeyboard
{
    void SetUp() override
    {
        TestFolder::Exec(folder.SettingsFile(),
                         QStringLiteral("insert into PRODUCT_NAME (items, price) values ('6901234567890-可乐', '3.5'), "
                                        "('69012345678901-大瓶可乐', '8'), ('690123-小可乐', '1.5'), ('牛奶', '4')"));
        Open();
        ProductEdit()->setFocus();
    }
    int Products() const
    {
        return TestFolder::Query(folder.SettingsFile(), QStringLiteral("select count(*) from PRODUCT_NAME"))
            .value(0)
            .toInt();
    }
    void Scan(const QString& code)
    {
        KeysAtPace(ProductEdit(), code, 3);
        QTest::keyClick(ProductEdit(), Qt::Key_Return);
    }
    QStringList LastLine() const
    {
        const int n = dlg->Lines()->GetItemCount() - 1;
        return {dlg->Lines()->GetItemText(n, 5), dlg->Lines()->GetItemText(n, 2), dlg->Lines()->GetItemText(n, 3),
                dlg->Lines()->GetItemText(n, 4)};
    }
    void ExpectReadyForTheNextScan()
    {
        EXPECT_EQ(ProductEdit()->text(), QString());
        EXPECT_EQ(FocusId(), D::IDC_PRODUCT);
        EXPECT_EQ(dlg->GetDlgItemText(D::IDC_QUANTITY), QStringLiteral("1"));
    }
};

} // namespace

TEST_F(Scanner, AScannedCodeAddsItsProductAtOnce)
{
    const int products = Products();
    // Codes that begin with one another: the exact code wins, whatever the box's order.
    const struct
    {
        const char* code;
        QStringList line;
    } cases[] = {
        {"6901234567890", {"6901234567890-可乐", "1", "3.5", "3.5"}},
        {"690123", {"690123-小可乐", "1", "1.5", "1.5"}},
        {"69012345678901", {"69012345678901-大瓶可乐", "1", "8", "8"}},
        {"6901234567890", {"6901234567890-可乐", "1", "3.5", "3.5"}},
    };
    int lines = 0;
    for (const auto& c : cases) {
        // A quantity left in the field does not carry over to a scan.
        dlg->SetDlgItemText(D::IDC_QUANTITY, QStringLiteral("3"));
        ProductEdit()->setFocus();
        Scan(QString::fromLatin1(c.code));
        ASSERT_EQ(dlg->Lines()->GetItemCount(), ++lines) << c.code;
        EXPECT_EQ(LastLine(), c.line) << c.code;
        ExpectReadyForTheNextScan();
    }
    EXPECT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join(QLatin1Char('/')).toStdString();
    EXPECT_EQ(Products(), products);

    // A code no product carries: nothing added, the cashier is told, nothing remembered.
    Settings().rememberProducts = true;
    Scan(QStringLiteral("4006381333931"));
    EXPECT_EQ(dlg->Lines()->GetItemCount(), lines);
    ASSERT_EQ(boxes.Calls().size(), 1);
    EXPECT_TRUE(boxes.Texts().first().contains(QStringLiteral("4006381333931"))) << boxes.Texts().first().toStdString();
    EXPECT_EQ(Products(), products);
    ExpectReadyForTheNextScan();
    Scan(QStringLiteral("690123"));
    EXPECT_EQ(dlg->Lines()->GetItemCount(), lines + 1);
}

TEST_F(Scanner, ScanningWithTheInputMethodOn)
{
    // The input method hands the scanner's characters on as commits, one at a time.
    for (const QChar c : QStringLiteral("690123")) {
        testing_support::SendInputMethod(ProductEdit(), QString(c));
        QThread::msleep(3);
    }
    QTest::keyClick(ProductEdit(), Qt::Key_Return);
    ASSERT_EQ(dlg->Lines()->GetItemCount(), 1);
    EXPECT_EQ(LastLine(), (QStringList{"690123-小可乐", "1", "1.5", "1.5"}));
    ExpectReadyForTheNextScan();
    // An unknown code the same way: told, nothing added or remembered.
    Settings().rememberProducts = true;
    const int products = Products();
    for (const QChar c : QStringLiteral("4006381333931")) {
        testing_support::SendInputMethod(ProductEdit(), QString(c));
        QThread::msleep(3);
    }
    QTest::keyClick(ProductEdit(), Qt::Key_Return);
    EXPECT_EQ(dlg->Lines()->GetItemCount(), 1);
    EXPECT_EQ(boxes.Calls().size(), 1);
    EXPECT_EQ(Products(), products);
    boxes.Clear();
    // A Chinese word composed and committed is typing, not a scan.
    testing_support::TypeThroughInputMethod(ProductEdit(), QStringLiteral("牛奶"));
    QTest::keyClick(ProductEdit(), Qt::Key_Return);
    ASSERT_EQ(dlg->Lines()->GetItemCount(), 2);
    EXPECT_EQ(LastLine(), (QStringList{"牛奶", "1", "4", "4"}));
}

TEST_F(Scanner, HandTypingKeepsTheRulesOfTyping)
{
    Settings().rememberProducts = true;
    const int products = Products();
    // A code typed by hand completes as typing does, and Enter adds what the box shows.
    KeysAtPace(ProductEdit(), QStringLiteral("6901234"), 90);
    const QString shown = ProductEdit()->text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("6901234"))) << shown.toStdString();
    QTest::keyClick(ProductEdit(), Qt::Key_Return);
    ASSERT_EQ(dlg->Lines()->GetItemCount(), 1);
    EXPECT_EQ(LastLine().value(0), shown);
    // A name typed by hand that no product has becomes a line and a remembered product.
    ProductEdit()->setFocus();
    KeysAtPace(ProductEdit(), QStringLiteral("7777"), 90);
    QTest::keyClick(ProductEdit(), Qt::Key_Return);
    ASSERT_EQ(dlg->Lines()->GetItemCount(), 2);
    EXPECT_EQ(LastLine(), (QStringList{"7777", "1", "0", "0"}));
    EXPECT_EQ(Products(), products + 1);
    EXPECT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join(QLatin1Char('/')).toStdString();
}
