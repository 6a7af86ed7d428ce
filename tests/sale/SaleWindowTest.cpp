/*
 * Drives the sale dialog with key, mouse, wheel, paste and input method events or with direct
 * commands, then checks its fields, its list, the message boxes and the settings and records
 * databases. Every fixture has its own program folder. Rows and switches that the dialog must find
 * at its start are written to the databases before Open(), which loads the settings and then
 * creates the dialog. Most tests type into the entry fields by control id, add the line with Enter
 * or IDOK and read it back from the list. Settings() is state shared between the tests' code and
 * the dialog, so its order against Open() matters.
 */
#include "admin/CustomerDialog.h"
#include "admin/PaymentDialog.h"
#include "app/AppSettings.h"
#include "app/ReceiptApp.h"
#include "controls/SortListCtrl.h"
#include "platform/shell/Shell.h"
#include "platform/text/Money.h"
#include "sale/SaleDialog.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QInputMethodQueryEvent>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using testing_support::MessageBoxes;
using testing_support::ModalDriver;
using testing_support::TestFolder;

namespace {

// The sale window on a fresh program folder, open and active, as the cashier meets it.
struct SaleWindow : ::testing::Test
{
    TestFolder folder;
    MessageBoxes boxes;
    // Declared last so that it is destroyed first: the dialog goes while the message box recorder
    // and the folder with its databases still exist.
    std::unique_ptr<CSaleDialog> dlg;

    // Signs in the administrator before the test body runs. A test for another user replaces both
    // values before Open(), as OrdinaryUserIsHeldBack does.
    SaleWindow()
    {
        Settings().currentUserName = QStringLiteral("admin");
        Settings().currentUserPower = QStringLiteral("管理员");
    }

    void Open()
    {
        LoadSettingsOnce();
        dlg = std::make_unique<CSaleDialog>();
        dlg->Create();
        // QApplication::focusWidget() reports the focus of the active window, so the focus checks
        // depend on this activation.
        QApplication::setActiveWindow(dlg.get());
        dlg->activateWindow();
    }
    // Loads on each call, whatever the name says, and carries the signed-in user across the load.
    // Tests that must change a row made by the first load call it themselves and then Open(),
    // which loads again.
    void LoadSettingsOnce()
    {
        const QString user = Settings().currentUserName;
        const QString power = Settings().currentUserPower;
        LoadSettings();
        Settings().currentUserName = user;
        Settings().currentUserPower = power;
    }
    QWidget* W(int id) const { return dlg->GetDlgItem(id); }
    QLineEdit* Edit(int id) const { return dlg->Item<QLineEdit>(id); }
    QComboBox* Combo(int id) const { return dlg->Item<QComboBox>(id); }
    QString Text(int id) const { return dlg->GetDlgItemText(id); }

    // Types into a field as the cashier does: focus first, then the keys.
    void Type(int id, const QString& keys, bool clear = true)
    {
        QWidget* w = W(id);
        QWidget* target = w;
        // The keys for a combo box go to its inner line edit, which is where the text is edited.
        if (auto* c = qobject_cast<QComboBox*>(w))
            target = c->lineEdit();
        target->setFocus();
        if (clear) {
            // With the whole text selected, the Backspace below empties the field in one stroke.
            // Calling Type() with empty keys is therefore the way to clear a field.
            if (auto* e = qobject_cast<QLineEdit*>(target))
                e->selectAll();
            QTest::keyClick(target, Qt::Key_Backspace);
        }
        testing_support::TypeKeys(target, keys);
    }
    // The name goes in first because a known product fills in its own price; the price typed last
    // is then the one that counts. The discount factor is left as it stands.
    void AddLine(const QString& name, const QString& quantity, const QString& price)
    {
        Type(CSaleDialog::IDC_PRODUCT, name);
        Type(CSaleDialog::IDC_QUANTITY, quantity);
        Type(CSaleDialog::IDC_PRICE, price);
        QTest::keyClick(Edit(CSaleDialog::IDC_PRICE), Qt::Key_Return);
    }
    // Columns in order: line number, name, quantity, price, amount, the product text as entered,
    // and the discounted amount. Tests use mid(2, 3) for quantity, price and amount.
    QStringList Row(int row) const
    {
        QStringList cells;
        for (int c = 0; c < 7; ++c)
            cells << dlg->Lines()->GetItemText(row, c);
        return cells;
    }
};

} // namespace

TEST_F(SaleWindow, OpensWithNumberListsAndFields)
{
    Open();
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("TillwrightV3.5.5 —— 收银员：admin（管理员）"));
    // The counter is still empty, which shows as seven zeros.
    EXPECT_EQ(Text(CSaleDialog::IDC_RECEIPT_NO), QStringLiteral("0000000"));
    EXPECT_EQ(Text(CSaleDialog::IDC_SHOP_NAME), QStringLiteral("我的小店"));
    EXPECT_EQ(Text(CSaleDialog::IDC_REMARK), QStringLiteral("谢谢惠顾，欢迎再次光临！"));
    EXPECT_EQ(Text(CSaleDialog::IDC_QUANTITY), QStringLiteral("1"));
    EXPECT_EQ(Text(CSaleDialog::IDC_DISCOUNT), QStringLiteral("10"));
    EXPECT_EQ(Text(CSaleDialog::IDC_CASHIER), QStringLiteral("admin"));
    EXPECT_EQ(Text(CSaleDialog::IDC_TOTALS), QStringLiteral(" 总量:0  总额:0"));
    EXPECT_EQ(Combo(CSaleDialog::IDC_DISCOUNT)->count(), 71);
    // Pins the order of the factors and not just their count: 3.0 stands at index 66, with four
    // more items after it.
    EXPECT_EQ(Combo(CSaleDialog::IDC_DISCOUNT)->itemText(66), QStringLiteral("3.0"));
    // A new shop's single, empty payment row becomes 现金.
    EXPECT_EQ(Combo(CSaleDialog::IDC_PAYMENT)->count(), 1);
    EXPECT_EQ(Combo(CSaleDialog::IDC_PAYMENT)->itemText(0), QStringLiteral("现金"));
    // The default is written back to the database too. This AUTO_NUM is in the settings database;
    // the table of the same name in the records database holds the receipt counter.
    EXPECT_EQ(TestFolder::Query(folder.SettingsFile(), QStringLiteral("select standby1 from AUTO_NUM")),
              QStringList{QStringLiteral("现金")});
    EXPECT_FALSE(Edit(CSaleDialog::IDC_RECEIPT_NO)->isReadOnly());
    // An administrator may type a receipt number, so the field has the same background as the
    // quantity field. OrdinaryUserIsHeldBack checks the opposite.
    EXPECT_EQ(Edit(CSaleDialog::IDC_RECEIPT_NO)->palette().color(QPalette::Base),
              Edit(CSaleDialog::IDC_QUANTITY)->palette().color(QPalette::Base));
    EXPECT_FALSE(W(CSaleDialog::IDC_DISCOUNT)->isEnabled());
    EXPECT_FALSE(W(CSaleDialog::IDC_CUSTOMER)->isEnabled());
    // The combo box itself is compared, not its line edit, because Qt makes the box the focus
    // proxy of its edit.
    EXPECT_EQ(QApplication::focusWidget(), Combo(CSaleDialog::IDC_PRODUCT));
    EXPECT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join(QLatin1Char('/')).toStdString();
}

TEST_F(SaleWindow, OrdinaryUserIsHeldBack)
{
    Settings().currentUserName = QStringLiteral("小王");
    Settings().currentUserPower = QStringLiteral("普通用户");
    Settings().rememberProducts = true;
    Open();
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("TillwrightV3.5.5 —— 收银员：小王（普通用户）"));
    EXPECT_TRUE(Edit(CSaleDialog::IDC_RECEIPT_NO)->isReadOnly());
    // It looks it: drawn on the window's colour like the shop name, not as the white of a field
    // that takes typing.
    const QColor field = Edit(CSaleDialog::IDC_QUANTITY)->palette().color(QPalette::Base);
    EXPECT_NE(Edit(CSaleDialog::IDC_RECEIPT_NO)->palette().color(QPalette::Base), field);
    EXPECT_EQ(Edit(CSaleDialog::IDC_RECEIPT_NO)->palette().color(QPalette::Base),
              dlg->palette().color(QPalette::Window));
    EXPECT_EQ(Edit(CSaleDialog::IDC_SHOP_NAME)->palette().color(QPalette::Base),
              dlg->palette().color(QPalette::Window));
    EXPECT_FALSE(W(CSaleDialog::IDC_CASHIER)->isEnabled());
    EXPECT_FALSE(W(CSaleDialog::IDC_SAVE_ONLY)->isEnabled());
    AddLine(QStringLiteral("新商品"), QStringLiteral("1"), QStringLiteral("3"));
    EXPECT_EQ(dlg->Lines()->GetItemCount(), 1);
    // The line is sold but the new name is not written to the product list, unlike the
    // administrator's 新品 in ProductCodesAndRememberedPrices.
    EXPECT_EQ(TestFolder::Query(folder.SettingsFile(), QStringLiteral("select count(*) from PRODUCT_NAME")),
              QStringList{QStringLiteral("0")});
    // Saving without a receipt refuses also when the command arrives without its button.
    dlg->Dispatch(CSaleDialog::IDC_SAVE_ONLY);
    // The line still in the list and the empty record table together show that the command was
    // refused and did not clear the sale.
    EXPECT_EQ(dlg->Lines()->GetItemCount(), 1);
    EXPECT_EQ(TestFolder::Query(folder.RecordsFile(), QStringLiteral("select count(*) from POS_RECORD")),
              QStringList{QStringLiteral("0")});
}

TEST_F(SaleWindow, ArithmeticOfTheEntryFields)
{
    // set3 is the stored discount switch. It has to be on before the dialog opens, otherwise the
    // discount box is disabled and the factors below could not be typed.
    TestFolder::Exec(folder.SettingsFile(), QStringLiteral("update INFO set set3='1' where id='1'"));
    Open();
    ASSERT_TRUE(W(CSaleDialog::IDC_DISCOUNT)->isEnabled());
    Type(CSaleDialog::IDC_QUANTITY, QStringLiteral("3"));
    Type(CSaleDialog::IDC_PRICE, QStringLiteral("2.5"));
    Type(CSaleDialog::IDC_DISCOUNT, QStringLiteral("9.5"));
    // 3 × 2.5 = 7.5, and with the factor 9.5 out of 10 that becomes 7.125.
    EXPECT_EQ(Text(CSaleDialog::IDC_AMOUNT), QStringLiteral("7.5"));
    // 7.125 is charged to the fen, half a fen going up.
    EXPECT_EQ(Text(CSaleDialog::IDC_DISCOUNTED), QStringLiteral("7.13"));
    EXPECT_EQ(Text(CSaleDialog::IDC_QUANTITY), QStringLiteral("3")); // the chain ended
    // Rounding drops the fraction towards zero: 7.13 becomes 7, and -3.7 below becomes -3 where
    // rounding down would give -4.
    dlg->Dispatch(CSaleDialog::IDC_ROUND);
    EXPECT_EQ(Text(CSaleDialog::IDC_DISCOUNTED), QStringLiteral("7"));

    Type(CSaleDialog::IDC_DISCOUNTED, QStringLiteral("-3.7"));
    dlg->Dispatch(CSaleDialog::IDC_ROUND);
    EXPECT_EQ(Text(CSaleDialog::IDC_DISCOUNTED), QStringLiteral("-3"));

    // The amount typed back gives the quantity, when there is a price to divide by.
    Type(CSaleDialog::IDC_PRICE, QStringLiteral("4"));
    Type(CSaleDialog::IDC_AMOUNT, QStringLiteral("10"));
    // 10 / 4 = 2.5. The discounted amount follows from the typed amount: 10 × 9.5 / 10 = 9.5.
    EXPECT_EQ(Text(CSaleDialog::IDC_QUANTITY), QStringLiteral("2.5"));
    EXPECT_EQ(Text(CSaleDialog::IDC_DISCOUNTED), QStringLiteral("9.5"));
    Type(CSaleDialog::IDC_PRICE, QStringLiteral("0"));
    Type(CSaleDialog::IDC_AMOUNT, QStringLiteral("8"));
    // With the price at 0 there is nothing to divide by, so the quantity keeps the 2.5 from
    // before.
    EXPECT_EQ(Text(CSaleDialog::IDC_QUANTITY), QStringLiteral("2.5"));

    // Choosing a factor from the list.
    Type(CSaleDialog::IDC_PRICE, QStringLiteral("10"));
    Type(CSaleDialog::IDC_QUANTITY, QStringLiteral("1"));
    Combo(CSaleDialog::IDC_DISCOUNT)
        ->setCurrentIndex(Combo(CSaleDialog::IDC_DISCOUNT)->findText(QStringLiteral("8.0")));
    // setCurrentIndex() does not send textActivated, which Qt keeps for a choice made by the user,
    // so the signal is sent by hand. 10 × 1 at factor 8 gives 8.
    emit Combo(CSaleDialog::IDC_DISCOUNT)->textActivated(QStringLiteral("8.0"));
    EXPECT_EQ(Text(CSaleDialog::IDC_DISCOUNTED), QStringLiteral("8"));
}

TEST_F(SaleWindow, KeysOfTheWindow)
{
    Open();
    // Letters never reach the numeric fields; "-" and "." do.
    Type(CSaleDialog::IDC_QUANTITY, QStringLiteral("a1-.2b"));
    // The filter works on single characters and does not ask whether the whole is a number: a and
    // b are dropped, while 1-.2 stays as typed.
    EXPECT_EQ(Text(CSaleDialog::IDC_QUANTITY), QStringLiteral("1-.2"));
    Type(CSaleDialog::IDC_PRICE, QStringLiteral("x"));
    EXPECT_EQ(Text(CSaleDialog::IDC_PRICE), QString());

    // Keypad "*" moves on like Tab.
    Edit(CSaleDialog::IDC_QUANTITY)->setFocus();
    // The keypad modifier is what tells this star from the one on the main keys. The quantity read
    // afterwards shows that the star itself was not typed.
    QTest::keyClick(Edit(CSaleDialog::IDC_QUANTITY), Qt::Key_Asterisk, Qt::KeypadModifier);
    EXPECT_NE(QApplication::focusWidget(), Edit(CSaleDialog::IDC_QUANTITY));
    EXPECT_EQ(Text(CSaleDialog::IDC_QUANTITY), QStringLiteral("1-.2"));

    // Keypad "+" on an empty sale asks for lines first.
    QTest::keyClick(Edit(CSaleDialog::IDC_PRICE), Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("当前无记录可打印！请先按“添加（Enter）”按钮添加商品记录！")});
    // The plus sign worked as a command and left no character in the price field.
    EXPECT_EQ(Text(CSaleDialog::IDC_PRICE), QString());

    // Enter in a field adds the line.
    AddLine(QStringLiteral("可乐"), QStringLiteral("2"), QStringLiteral("3.5"));
    ASSERT_EQ(dlg->Lines()->GetItemCount(), 1);
    // 2 × 3.5 = 7 in the amount column, and 7 again as the discounted amount because the factor
    // stands at 10.
    EXPECT_EQ(Row(0), (QStringList{"1", "可乐", "2", "3.5", "7", "可乐", "7"}));
    EXPECT_EQ(Text(CSaleDialog::IDC_PRODUCT), QString());
    EXPECT_EQ(Text(CSaleDialog::IDC_QUANTITY), QStringLiteral("1"));
    EXPECT_EQ(Text(CSaleDialog::IDC_AMOUNT), QStringLiteral("0"));
    // The received amount is preset to what the sale costs, while the entry fields go back to
    // their starting values for the next product.
    EXPECT_EQ(Text(CSaleDialog::IDC_RECEIVED), QStringLiteral("7"));
    EXPECT_EQ(QApplication::focusWidget(), Combo(CSaleDialog::IDC_PRODUCT));
}

TEST_F(SaleWindow, MouseWheelStepsQuantityAndPrice)
{
    Open();
    // A delta of 120 is one notch of the wheel in Qt, and one notch is a step of 1. A step down
    // stops where it would leave the useful range: quantity 1 stays 1 instead of reaching 0, and
    // price 0.5 stays 0.5 instead of going to -0.5.
    const struct
    {
        int field;
        const char* start;
        int delta;
        const char* result;
    } cases[] = {{CSaleDialog::IDC_QUANTITY, "1", -120, "1"},  {CSaleDialog::IDC_QUANTITY, "2", -120, "1"},
                 {CSaleDialog::IDC_QUANTITY, "1", 120, "2"},   {CSaleDialog::IDC_PRICE, "0.5", -120, "0.5"},
                 {CSaleDialog::IDC_PRICE, "1.5", -120, "0.5"}, {CSaleDialog::IDC_PRICE, "0.5", 120, "1.5"}};
    quint64 time = 1000;
    for (const auto& c : cases) {
        Type(c.field, QString::fromLatin1(c.start));
        QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, c.delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        wheel.setTimestamp(time += 10); // as the platform stamps real turns
        // Sent straight to the field's widget, so the result does not depend on where the pointer
        // is.
        QApplication::sendEvent(W(c.field), &wheel);
        EXPECT_EQ(Text(c.field), QString::fromLatin1(c.result)) << c.field << " " << c.start << " " << c.delta;
    }
}

TEST_F(SaleWindow, NoSingleKeyThrowsTheSaleAway)
{
    Open();
    AddLine(QStringLiteral("可乐"), QStringLiteral("2"), QStringLiteral("3.5"));
    const QString question = QStringLiteral("当前小票还有商品尚未打印或保存，退出后这些商品将丢失。\n确定要退出吗？");

    // Esc in a field, and Esc over an open drop-down: the cashier is asked, No is the default,
    // and No keeps the sale.
    boxes.Answer(IDNO);
    QTest::keyClick(Edit(CSaleDialog::IDC_QUANTITY), Qt::Key_Escape);
    ASSERT_EQ(boxes.Calls().size(), 1);
    EXPECT_EQ(boxes.Calls()[0].text, question);
    // The type word packs the button set and the default button together; the masks take them
    // apart. In a Yes/No box the second button is No, so a careless Enter keeps the sale.
    EXPECT_EQ(boxes.Calls()[0].type & MB_TYPEMASK, MB_YESNO);
    EXPECT_EQ(boxes.Calls()[0].type & MB_DEFMASK, MB_DEFBUTTON2);
    EXPECT_FALSE(dlg->IsEnded());
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->Lines()->GetItemCount(), 1);

    QComboBox* discount = Combo(CSaleDialog::IDC_DISCOUNT);
    // The discount switch is off in this test, so the box is enabled by hand just to have a
    // drop-down to open.
    discount->setEnabled(true);
    discount->setFocus();
    discount->showPopup();
    ASSERT_TRUE(discount->view()->isVisible());
    boxes.Clear();
    QTest::keyClick(discount->view(), Qt::Key_Escape);
    EXPECT_FALSE(dlg->IsEnded());
    EXPECT_EQ(dlg->Lines()->GetItemCount(), 1);
    // Either outcome is accepted: the drop-down takes the Esc and no question appears, or the key
    // reaches the dialog and one question does.
    EXPECT_LE(boxes.Calls().size(), 1);
    discount->hidePopup();

    // The close box asks the same; Yes ends the program.
    boxes.Clear();
    boxes.Answer(IDNO);
    EXPECT_NO_THROW(dlg->close());
    EXPECT_EQ(boxes.Texts(), QStringList{question});
    EXPECT_TRUE(dlg->isVisible());
    boxes.Answer(IDYES);
    // Ending the program shows up here as an exception, so the test process lives on and the same
    // dialog can be used below.
    EXPECT_THROW(dlg->close(), shell::ProcessExit);

    // Once the sale is printed or saved, Esc ends at once as it always did.
    dlg->Lines()->DeleteAllItems();
    boxes.Clear();
    // An empty list means there is nothing to lose, so no question is asked. Esc ends the dialog
    // with IDCANCEL, whereas the close box above ended the program.
    QTest::keyClick(Edit(CSaleDialog::IDC_QUANTITY), Qt::Key_Escape);
    EXPECT_TRUE(boxes.Calls().isEmpty());
    EXPECT_TRUE(dlg->IsEnded());
    EXPECT_EQ(dlg->Result(), IDCANCEL);
}

TEST_F(SaleWindow, AddRefusesWhatIsNotALine)
{
    Open();
    // A lone minus sign gets through the key filter, and like an empty field it counts as a
    // quantity of zero.
    const struct
    {
        const char* name;
        const char* quantity;
        const char* message;
    } cases[] = {{"", "1", "名称不能为空！"},
                 {"可乐", "0", "数量不能为零！"},
                 {"可乐", "-", "数量不能为零！"},
                 {"可乐", "", "数量不能为零！"}};
    for (const auto& c : cases) {
        boxes.Clear();
        Type(CSaleDialog::IDC_PRODUCT, QString::fromUtf8(c.name));
        Type(CSaleDialog::IDC_QUANTITY, QString::fromUtf8(c.quantity));
        dlg->Dispatch(IDOK);
        EXPECT_EQ(boxes.Texts(), QStringList{QString::fromUtf8(c.message)}) << c.name << c.quantity;
    }
    EXPECT_EQ(dlg->Lines()->GetItemCount(), 0);
}

// A number pasted into a field of the line is taken as it shows, digit groups and full-width
// digits included, and stored and remembered in its plain form; one that is no number is named
// with the focus on its field, and no line is added or changed.
TEST_F(SaleWindow, APastedNumberIsTakenAsItShowsOrRefusedByName)
{
    Settings().rememberProducts = true;
    Open();
    // Pasting sends no key presses for the characters, so text that the numeric fields refuse from
    // the keyboard still arrives here. selectAll() makes the paste replace the old content.
    const auto paste = [&](int id, const QString& text) {
        QLineEdit* e = Edit(id);
        e->setFocus();
        QApplication::clipboard()->setText(text);
        e->selectAll();
        e->paste();
    };
    const struct
    {
        const char* quantity;
        const char* price;
        QStringList row;     // the line added; empty: refused
        const char* refused; // the field named, with the focus
        int field;
    } cases[] = {
        {"1", "1,234.50", {"1", "1234.5", "1234.5"}, nullptr, 0},
        {"１２", "2", {"12", "2", "24"}, nullptr, 0},
        {"－１", "１,０００．５", {"-1", "1000.5", "-1000.5"}, nullptr, 0},
        {"1", "1 234.50", {}, "单价", CSaleDialog::IDC_PRICE},
        {"1", "1,23", {}, "单价", CSaleDialog::IDC_PRICE},
        {"1", "nan", {}, "单价", CSaleDialog::IDC_PRICE},
        {"0x10", "2", {}, "数量", CSaleDialog::IDC_QUANTITY},
        {"12kg", "2", {}, "数量", CSaleDialog::IDC_QUANTITY},
        {"inf", "2", {}, "数量", CSaleDialog::IDC_QUANTITY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.quantity) + " × " + c.price);
        boxes.Clear();
        // Taken anew for each case, as the accepted lines stay in the list and the refused ones
        // must leave the count alone.
        const int before = dlg->Lines()->GetItemCount();
        Type(CSaleDialog::IDC_PRODUCT, QStringLiteral("面粉"));
        paste(CSaleDialog::IDC_QUANTITY, QString::fromUtf8(c.quantity));
        paste(CSaleDialog::IDC_PRICE, QString::fromUtf8(c.price));
        QTest::keyClick(Edit(CSaleDialog::IDC_PRICE), Qt::Key_Return);
        if (c.refused) {
            EXPECT_EQ(boxes.Texts(), QStringList{text::NoNumberText(QString::fromUtf8(c.refused))});
            // Quantity and price are both filled when Enter is pressed in the price field, so the
            // focus on the quantity shows that the refusal moved it.
            EXPECT_EQ(QApplication::focusWidget(), W(c.field));
            EXPECT_EQ(dlg->Lines()->GetItemCount(), before);
            continue;
        }
        EXPECT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join('/').toStdString();
        ASSERT_EQ(dlg->Lines()->GetItemCount(), before + 1);
        // All accepted cases use the same product, so its remembered price is replaced each time:
        // 1234.5, then 2, then 1000.5.
        EXPECT_EQ(Row(before).mid(2, 3), c.row);
        // Remembered as the plain number, so the next sale of it is charged the same.
        EXPECT_EQ(TestFolder::Query(folder.SettingsFile(),
                                    QStringLiteral("select price from PRODUCT_NAME where items = '面粉'")),
                  QStringList{text::FieldNumberText(QString::fromUtf8(c.price)).value()});
    }

    // 修改 takes the same rule: the line keeps its figures.
    CSortListCtrl* list = dlg->Lines();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0, 1)).center());
    // Makes sure the click brought the first line into the fields; otherwise the command below
    // would be tested on the wrong line.
    ASSERT_EQ(Text(CSaleDialog::IDC_PRICE), QStringLiteral("1234.5"));
    boxes.Clear();
    paste(CSaleDialog::IDC_PRICE, QStringLiteral("1.2.3"));
    dlg->Dispatch(CSaleDialog::IDC_MODIFY);
    EXPECT_EQ(boxes.Texts(), QStringList{text::NoNumberText(QStringLiteral("单价"))});
    EXPECT_EQ(QApplication::focusWidget(), W(CSaleDialog::IDC_PRICE));
    // A refused change leaves the quantity, price and amount of the line as they were, although
    // the field still shows the bad text.
    EXPECT_EQ(Row(0).mid(2, 3), (QStringList{"1", "1234.5", "1234.5"}));
    boxes.Clear();
    paste(CSaleDialog::IDC_PRICE, QStringLiteral("2,000"));
    dlg->Dispatch(CSaleDialog::IDC_MODIFY);
    EXPECT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join('/').toStdString();
    EXPECT_EQ(Row(0).mid(2, 3), (QStringList{"1", "2000", "2000"}));
}

TEST_F(SaleWindow, AtMostNinetyNineLines)
{
    Open();
    for (int i = 0; i < CSaleDialog::kMaxLines; ++i) {
        // Fills the bound members and lets UpdateData(false) carry them to the controls, so no
        // keys are sent for these lines. The price is left alone, as a line can be added without
        // one.
        dlg->m_productName = QStringLiteral("P%1").arg(i);
        dlg->m_quantity = QStringLiteral("1");
        dlg->UpdateData(false);
        dlg->Dispatch(IDOK);
    }
    // The literal 99 pins the limit: a changed kMaxLines fails here even though the loop follows
    // it.
    ASSERT_EQ(dlg->Lines()->GetItemCount(), 99);
    boxes.Clear();
    Type(CSaleDialog::IDC_PRODUCT, QStringLiteral("one too many"));
    dlg->Dispatch(IDOK);
    EXPECT_EQ(dlg->Lines()->GetItemCount(), 99);
    ASSERT_EQ(boxes.Calls().size(), 1);
    EXPECT_TRUE(boxes.Calls()[0].text.contains(QStringLiteral("99")));
}

TEST_F(SaleWindow, ProductCodesAndRememberedPrices)
{
    // The doubled quote is SQL's way of writing one apostrophe; the stored name is O'Neil 茶.
    TestFolder::Exec(folder.SettingsFile(), QStringLiteral("insert into PRODUCT_NAME (items, price) values "
                                                           "('A01-可乐', '3'), ('O''Neil 茶', '12.5')"));
    LoadSettingsOnce(); // the first start makes the settings row
    TestFolder::Exec(folder.SettingsFile(), QStringLiteral("update USER_SET set set3='0' where directLogin=6"));
    Open();
    // Typing the start of a product completes it and fills its price.
    Type(CSaleDialog::IDC_PRODUCT, QStringLiteral("a0"));
    // Completion ignores case: the typed a0 finds A01-可乐 and takes over its spelling.
    EXPECT_EQ(Text(CSaleDialog::IDC_PRODUCT), QStringLiteral("A01-可乐"));
    EXPECT_EQ(Text(CSaleDialog::IDC_PRICE), QStringLiteral("3"));
    QTest::keyClick(Combo(CSaleDialog::IDC_PRODUCT)->lineEdit(), Qt::Key_Return);
    ASSERT_EQ(dlg->Lines()->GetItemCount(), 1);
    // The name column shows the product without its code, while column 5 keeps the full text,
    // A01-可乐.
    EXPECT_EQ(Row(0).mid(1, 5), (QStringList{"可乐", "1", "3", "3", "A01-可乐"}));

    Type(CSaleDialog::IDC_PRODUCT, QStringLiteral("O'Neil 茶"));
    // A name with an apostrophe must reach the database intact, or its price would not be found.
    EXPECT_EQ(Text(CSaleDialog::IDC_PRICE), QStringLiteral("12.5"));
    Type(CSaleDialog::IDC_PRICE, QStringLiteral("13"));
    dlg->Dispatch(IDOK);
    // An administrator's lines teach the product list new prices and names.
    Type(CSaleDialog::IDC_PRODUCT, QStringLiteral("新品"));
    Type(CSaleDialog::IDC_PRICE, QStringLiteral("2"));
    dlg->Dispatch(IDOK);
    // Query() joins the columns of a row with a bar. The known product got the new price 13 in its
    // own row, 新品 was appended, and A01-可乐 sold at its stored price is unchanged.
    EXPECT_EQ(TestFolder::Query(folder.SettingsFile(),
                                QStringLiteral("select items, price from PRODUCT_NAME order by productId")),
              (QStringList{"A01-可乐|3", "O'Neil 茶|13", "新品|2"}));
    // The open window's list has the new name as well, without being opened again; findText()
    // gives -1 for a text that is not there.
    EXPECT_GE(Combo(CSaleDialog::IDC_PRODUCT)->findText(QStringLiteral("新品")), 0);
    EXPECT_EQ(dlg->Lines()->GetItemText(2, 1), QStringLiteral("新品"));
}

TEST_F(SaleWindow, ModifyDeleteAndClick)
{
    Open();
    AddLine(QStringLiteral("甲"), QStringLiteral("1"), QStringLiteral("1"));
    AddLine(QStringLiteral("乙"), QStringLiteral("2"), QStringLiteral("2"));
    AddLine(QStringLiteral("丙"), QStringLiteral("3"), QStringLiteral("3"));
    CSortListCtrl* list = dlg->Lines();
    ASSERT_EQ(list->GetItemCount(), 3);

    // A click on one line brings it into the fields.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1, 1)).center());
    EXPECT_EQ(Text(CSaleDialog::IDC_PRODUCT), QStringLiteral("乙"));
    EXPECT_EQ(Text(CSaleDialog::IDC_QUANTITY), QStringLiteral("2"));
    // 2 × 2 = 4; the click restores the discounted amount along with the name and quantity.
    EXPECT_EQ(Text(CSaleDialog::IDC_DISCOUNTED), QStringLiteral("4"));
    EXPECT_TRUE(W(CSaleDialog::IDC_MODIFY)->isEnabled());

    // The changed line holds its numbers in the list's one form, as an added line does.
    Type(CSaleDialog::IDC_PRICE, QStringLiteral("5.00"));
    dlg->Dispatch(CSaleDialog::IDC_MODIFY);
    // The typed 5.00 is stored as 5, and the amount is worked out again as 2 × 5 = 10.
    EXPECT_EQ(Row(1), (QStringList{"2", "乙", "2", "5", "10", "乙", "10"}));
    // Quantities 1 + 2 + 3 = 6 and amounts 1 + 10 + 9 = 20, so the totals follow the change at
    // once.
    EXPECT_EQ(Text(CSaleDialog::IDC_TOTALS), QStringLiteral(" 总量:6  总额:20"));

    // Deleting the last line selects the new last line and brings it into the fields.
    list->SetItemState(-1, 0, LVIS_SELECTED);
    // The call above with index -1 cleared the selection of all rows, so exactly row 2 is selected
    // for the delete.
    list->SetItemState(2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    list->SetSelectionMark(2);
    dlg->Dispatch(CSaleDialog::IDC_DELETE);
    ASSERT_EQ(list->GetItemCount(), 2);
    // Row 2 is gone, so the mark moves to row 1, and the fields show that line, 乙.
    EXPECT_EQ(list->GetSelectionMark(), 1);
    EXPECT_EQ(Text(CSaleDialog::IDC_PRODUCT), QStringLiteral("乙"));

    // Several at once, then the only one left.
    list->SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
    dlg->Dispatch(CSaleDialog::IDC_DELETE);
    EXPECT_EQ(list->GetItemCount(), 0);
    // With no line left to show, the fields return to their starting values and the delete button
    // goes off.
    EXPECT_EQ(Text(CSaleDialog::IDC_QUANTITY), QStringLiteral("1"));
    EXPECT_EQ(Text(CSaleDialog::IDC_PRODUCT), QString());
    EXPECT_FALSE(W(CSaleDialog::IDC_DELETE)->isEnabled());
    EXPECT_EQ(Text(CSaleDialog::IDC_TOTALS), QStringLiteral(" 总量:0  总额:0"));

    // A single line deleted from a list of one takes the same way back to the starting values as
    // several deleted at once.
    AddLine(QStringLiteral("丁"), QStringLiteral("1"), QStringLiteral("1"));
    list->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    list->SetSelectionMark(0);
    dlg->Dispatch(CSaleDialog::IDC_DELETE);
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_EQ(Text(CSaleDialog::IDC_QUANTITY), QStringLiteral("1"));
}

TEST_F(SaleWindow, DiscountTotalsAndChange)
{
    Open();
    EXPECT_FALSE(W(CSaleDialog::IDC_ROUND)->isEnabled());
    dlg->Item<QAbstractButton>(CSaleDialog::IDC_DISCOUNT_ON)->click();
    EXPECT_TRUE(W(CSaleDialog::IDC_ROUND)->isEnabled());
    // The switch is written to the database by the click itself, not when the window closes.
    EXPECT_EQ(TestFolder::Query(folder.SettingsFile(), QStringLiteral("select set3 from INFO")), QStringList{"1"});

    Type(CSaleDialog::IDC_PRODUCT, QStringLiteral("甲"));
    Type(CSaleDialog::IDC_PRICE, QStringLiteral("10"));
    // 九折: "9" is the factor 9 (the item 9.0), not the first item beginning with 9 (9.9).
    Type(CSaleDialog::IDC_DISCOUNT, QStringLiteral("9"));
    EXPECT_EQ(Text(CSaleDialog::IDC_DISCOUNT), QStringLiteral("9"));
    EXPECT_EQ(Text(CSaleDialog::IDC_DISCOUNTED), QStringLiteral("9"));
    Type(CSaleDialog::IDC_DISCOUNT, QStringLiteral("9.5"));
    EXPECT_EQ(Text(CSaleDialog::IDC_DISCOUNTED), QStringLiteral("9.5"));
    Type(CSaleDialog::IDC_DISCOUNT, QStringLiteral("9"));
    dlg->Dispatch(IDOK);
    // 10 at factor 9 is 9. The line stores this result, so later changes of the factor do not
    // touch it.
    EXPECT_EQ(dlg->Lines()->GetItemText(0, 6), QStringLiteral("9"));
    Type(CSaleDialog::IDC_DISCOUNT, QStringLiteral("10"));
    Type(CSaleDialog::IDC_PRODUCT, QStringLiteral("乙"));
    Type(CSaleDialog::IDC_PRICE, QStringLiteral("5"));
    dlg->Dispatch(IDOK);
    // Full amounts 10 + 5 = 15, discounted amounts 9 + 5 = 14. The received amount is preset to
    // the 14.
    EXPECT_EQ(Text(CSaleDialog::IDC_TOTALS), QStringLiteral(" 总量:2  总额:15  折后:14"));
    EXPECT_EQ(Text(CSaleDialog::IDC_RECEIVED), QStringLiteral("14"));

    const struct
    {
        const char* received;
        const char* change;
    } cases[] = {{"100", "86"}, {"14", "0"}, {"10", "-4"}};
    // The change is the received amount less 14, and it goes negative when the customer has paid
    // too little: 10 - 14 = -4.
    for (const auto& c : cases) {
        Type(CSaleDialog::IDC_RECEIVED, QString::fromLatin1(c.received));
        EXPECT_EQ(Text(CSaleDialog::IDC_CHANGE), QString::fromLatin1(c.change)) << c.received;
    }

    // Off again: the factor goes back to 10, stored lines keep their values, and the totals line
    // still shows the 14 that is charged.
    dlg->Item<QAbstractButton>(CSaleDialog::IDC_DISCOUNT_ON)->click();
    EXPECT_EQ(Text(CSaleDialog::IDC_DISCOUNT), QStringLiteral("10"));
    EXPECT_EQ(Text(CSaleDialog::IDC_TOTALS), QStringLiteral(" 总量:2  总额:15  折后:14"));
    EXPECT_EQ(Text(CSaleDialog::IDC_RECEIVED), QStringLiteral("14"));
    EXPECT_EQ(dlg->Lines()->GetItemText(0, 6), QStringLiteral("9"));
    EXPECT_EQ(TestFolder::Query(folder.SettingsFile(), QStringLiteral("select set3 from INFO")), QStringList{"0"});
    // Without discounted lines the line is the short one.
    dlg->Lines()->SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
    // Takes out the discounted line together with the other, so that the next total has no
    // discount in it.
    dlg->Dispatch(CSaleDialog::IDC_DELETE);
    AddLine(QStringLiteral("丙"), QStringLiteral("1"), QStringLiteral("5"));
    EXPECT_EQ(Text(CSaleDialog::IDC_TOTALS), QStringLiteral(" 总量:1  总额:5"));
}

TEST_F(SaleWindow, DiscountFactorOutsideZeroToTenIsRefused)
{
    TestFolder::Exec(folder.SettingsFile(), QStringLiteral("update INFO set set3='1' where id='1'"));
    Open();
    Type(CSaleDialog::IDC_PRODUCT, QStringLiteral("甲"));
    Type(CSaleDialog::IDC_PRICE, QStringLiteral("10"));
    // Name and price are typed once before the loop, since a refused line leaves them in the
    // fields. 95 is 9.5 without its point; taken as a factor it would turn 10 into 95.
    for (const char* factor : {"11", "-1", "95"}) {
        boxes.Clear();
        Type(CSaleDialog::IDC_DISCOUNT, QString::fromLatin1(factor));
        dlg->Dispatch(IDOK);
        EXPECT_EQ(dlg->Lines()->GetItemCount(), 0) << factor;
        ASSERT_EQ(boxes.Calls().size(), 1) << factor;
        EXPECT_TRUE(boxes.Calls()[0].text.contains(QStringLiteral("0到10"))) << factor;
        EXPECT_EQ(QApplication::focusWidget(), W(CSaleDialog::IDC_DISCOUNT)) << factor;
    }
    // Both ends of the range are allowed. Name and price are typed again in each round because a
    // successful add clears them.
    for (const char* factor : {"0", "10", "9.5"}) {
        Type(CSaleDialog::IDC_PRODUCT, QStringLiteral("甲"));
        Type(CSaleDialog::IDC_PRICE, QStringLiteral("10"));
        Type(CSaleDialog::IDC_DISCOUNT, QString::fromLatin1(factor));
        boxes.Clear();
        dlg->Dispatch(IDOK);
        EXPECT_TRUE(boxes.Calls().isEmpty()) << factor;
    }
    ASSERT_EQ(dlg->Lines()->GetItemCount(), 3);
    EXPECT_EQ(dlg->Lines()->GetItemText(2, 6), QStringLiteral("9.5"));
    // A line changed to a factor out of range is refused too, and keeps its values.
    dlg->Lines()->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    // The modify command needs a chosen line, so row 0 is both selected and marked before the new
    // values go into the fields.
    dlg->Lines()->SetSelectionMark(0);
    Type(CSaleDialog::IDC_PRODUCT, QStringLiteral("乙"));
    Type(CSaleDialog::IDC_DISCOUNT, QStringLiteral("12"));
    boxes.Clear();
    dlg->Dispatch(CSaleDialog::IDC_MODIFY);
    EXPECT_EQ(boxes.Calls().size(), 1);
    // The name was changed along with the bad factor, so finding 甲 shows that none of the fields
    // was taken over.
    EXPECT_EQ(dlg->Lines()->GetItemText(0, 1), QStringLiteral("甲"));
}

TEST_F(SaleWindow, ChangeFollowsTheReceivedAmount)
{
    Open();
    AddLine(QStringLiteral("甲"), QStringLiteral("1"), QStringLiteral("87.5"));
    const struct
    {
        const char* received;
        const char* change;
    } cases[] = {{"100", "12.5"}, {"80", "-7.5"}};
    // No command is sent: typing the received amount is enough to update the change. 100 - 87.5 =
    // 12.5 and 80 - 87.5 = -7.5.
    for (const auto& c : cases) {
        Type(CSaleDialog::IDC_RECEIVED, QString::fromLatin1(c.received));
        EXPECT_EQ(Text(CSaleDialog::IDC_CHANGE), QString::fromLatin1(c.change));
    }
}

// The counter is padded to seven digits and an empty one counts as zero. The width is a minimum:
// eight digits are shown whole, since cutting them would make numbers repeat.
TEST(ReceiptNumber, CounterText)
{
    EXPECT_EQ(ReceiptCounterText(QString()), QStringLiteral("0000000"));
    EXPECT_EQ(ReceiptCounterText(QStringLiteral("41")), QStringLiteral("0000041"));
    EXPECT_EQ(ReceiptCounterText(QStringLiteral("12345678")), QStringLiteral("12345678"));
}

TEST_F(SaleWindow, ReceiptNumberWithPrefixAndAfterASale)
{
    // The highest id is the counter, so the first number shown is 41.
    TestFolder::Exec(folder.RecordsFile(), QStringLiteral("insert into AUTO_NUM (id, num) values (41, '1')"));
    Settings().receiptPrefix = QStringLiteral("A-230305");
    Open();
    // Set again because Open() loads the settings, which may replace the prefix given before it.
    // ShowReceiptNumber() then draws the number with it.
    Settings().receiptPrefix = QStringLiteral("A-230305");
    dlg->ShowReceiptNumber();
    EXPECT_EQ(Text(CSaleDialog::IDC_RECEIPT_NO), QStringLiteral("A-2303050000041"));
    // Uses up the number on show and moves the counter on, but the field is read after another
    // ShowReceiptNumber(): 0000041 becomes 0000042 behind the same prefix.
    dlg->TakeReceiptNumber();
    dlg->ShowReceiptNumber();
    EXPECT_EQ(Text(CSaleDialog::IDC_RECEIPT_NO), QStringLiteral("A-2303050000042"));
}

TEST_F(SaleWindow, CustomerAndPhoneFindEachOther)
{
    // Two customers share 555 on purpose, with 张三 inserted first, to test which one the phone
    // finds.
    TestFolder::Exec(folder.SettingsFile(),
                     QStringLiteral("insert into SALER (items, standby) values "
                                    "('O''Neil', '13800000000'), ('张三', '555'), ('李四', '555')"));
    TestFolder::Exec(folder.SettingsFile(), QStringLiteral("update INFO set set9='1' where id='1'"));
    LoadSettingsOnce(); // the first start makes the settings row
    // This switch turns the phone box on, as set9 above does for the customer box. The update
    // needs the row that the load made, and it must come before Open() for the dialog to see it.
    TestFolder::Exec(folder.SettingsFile(), QStringLiteral("update USER_SET set set2='1' where directLogin=6"));
    Open();
    ASSERT_TRUE(W(CSaleDialog::IDC_CUSTOMER)->isEnabled());
    ASSERT_TRUE(W(CSaleDialog::IDC_PHONE)->isEnabled());
    EXPECT_EQ(Combo(CSaleDialog::IDC_CUSTOMER)->count(), 3);

    // The start of a name is completed, and the completed name finds its phone.
    Type(CSaleDialog::IDC_CUSTOMER, QStringLiteral("o'"));
    // Completion works through the apostrophe and ignores the case of the typed o.
    EXPECT_EQ(Text(CSaleDialog::IDC_CUSTOMER), QStringLiteral("O'Neil"));
    EXPECT_EQ(Text(CSaleDialog::IDC_PHONE), QStringLiteral("13800000000"));
    // The phone of two customers finds the first stored.
    Type(CSaleDialog::IDC_PHONE, QStringLiteral("555"));
    EXPECT_EQ(Text(CSaleDialog::IDC_CUSTOMER), QStringLiteral("张三"));
    // Nothing found: the other box stays.
    Type(CSaleDialog::IDC_PHONE, QStringLiteral("999"));
    EXPECT_EQ(Text(CSaleDialog::IDC_CUSTOMER), QStringLiteral("张三"));

    // The switches are stored at once.
    dlg->Item<QAbstractButton>(CSaleDialog::IDC_CUSTOMER_ON)->click();
    EXPECT_FALSE(W(CSaleDialog::IDC_CUSTOMER)->isEnabled());
    dlg->Item<QAbstractButton>(CSaleDialog::IDC_PAYMENT_ON)->click();
    EXPECT_TRUE(W(CSaleDialog::IDC_PAYMENT)->isEnabled());
    // The two switches are kept in different tables: the customer switch in INFO, the payment
    // switch in USER_SET.
    EXPECT_EQ(TestFolder::Query(folder.SettingsFile(), QStringLiteral("select set9 from INFO")), QStringList{"0"});
    EXPECT_EQ(TestFolder::Query(folder.SettingsFile(), QStringLiteral("select set4 from USER_SET where id=1")),
              QStringList{"1"});
}

TEST_F(SaleWindow, ClockStopsWhileTheTimeIsEditedByHand)
{
    Open();
    auto* picker = dlg->Item<QDateTimeEdit>(CSaleDialog::IDC_SALE_TIME);
    EXPECT_FALSE(picker->isEnabled());
    dlg->Item<QAbstractButton>(CSaleDialog::IDC_EDIT_TIME)->click();
    EXPECT_TRUE(picker->isEnabled());
    const QDateTime typed(QDate(2024, 3, 9), QTime(10, 5));
    picker->setDateTime(typed);
    // Runs the event loop for a while, so a clock that was still ticking would get its chance to
    // overwrite the typed time.
    QTest::qWait(700);
    EXPECT_EQ(picker->dateTime(), typed);
    dlg->Item<QAbstractButton>(CSaleDialog::IDC_EDIT_TIME)->click();
    // The typed time lies far in the past, so the difference drops below five seconds only when
    // the clock has set the picker to the present again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return picker->dateTime().secsTo(QDateTime::currentDateTime()) < 5; }, 3000));
}

TEST_F(SaleWindow, MissingDatabaseLeavesTheWindowEmpty)
{
    QFile::remove(folder.SettingsFile());
    db::ForgetDataSources();
    RegisterDataSource(QStringLiteral("Tillwright"), folder.SettingsFile(), folder.Path(), folder.Path());
    // Built by hand instead of through Open(), because Open() would load the settings first and
    // the settings file is gone.
    dlg = std::make_unique<CSaleDialog>();
    dlg->Create();
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("不能打开数据库")});
    EXPECT_TRUE(dlg->isVisible());
    // The window is shown but has no number, not even the seven zeros of an empty counter.
    EXPECT_EQ(Text(CSaleDialog::IDC_RECEIPT_NO), QString());
}

TEST_F(SaleWindow, CustomersAndPaymentMethodsKeptFromTheWindow)
{
    TestFolder::Exec(folder.SettingsFile(), QStringLiteral("update INFO set set9='1' where id='1'"));
    Open();
    // A customer added in the dialog and the dialog closed with its close box: the window's list
    // is refilled and shows the new name.
    bool closeBox = true;
    // Called for each modal dialog that the window opens, and tells them apart by type. closeBox
    // is captured by reference, so changing it later changes how the same driver leaves the
    // customer dialog.
    ModalDriver driver([&](CDialog& d) {
        if (auto* customers = dynamic_cast<CCustomerDialog*>(&d)) {
            customers->SetDlgItemText(CCustomerDialog::IDC_NAME,
                                      closeBox ? QStringLiteral("O'Neil") : QStringLiteral("张三"));
            customers->SetDlgItemText(CCustomerDialog::IDC_PHONE, QStringLiteral("123"));
            // IDOK adds the customer and leaves the dialog open, so it still has to be closed one
            // way or the other.
            customers->Dispatch(IDOK);
            if (closeBox)
                customers->close();
            else
                QTest::keyClick(customers, Qt::Key_Escape);
            return static_cast<int>(IDCANCEL);
        }
        if (auto* payment = dynamic_cast<CPaymentDialog*>(&d)) {
            payment->SetDlgItemText(CPaymentDialog::IDC_NAME, QStringLiteral("微信"));
            payment->Dispatch(IDOK);
        }
        return static_cast<int>(IDCANCEL);
    });
    dlg->Dispatch(CSaleDialog::IDC_SET_CUSTOMER);
    EXPECT_EQ(Combo(CSaleDialog::IDC_CUSTOMER)->count(), 1);
    EXPECT_EQ(Text(CSaleDialog::IDC_CUSTOMER), QStringLiteral("O'Neil"));

    // Escape after another add changes nothing in the window.
    closeBox = false;
    // Emptied first, so that a name put in by a refill could not be mistaken for the old one.
    SetWindowText(W(CSaleDialog::IDC_CUSTOMER), QString());
    dlg->Dispatch(CSaleDialog::IDC_SET_CUSTOMER);
    // 张三 was entered in the dialog too, yet the window's list keeps its single entry, as it is not
    // refilled after Escape.
    EXPECT_EQ(Combo(CSaleDialog::IDC_CUSTOMER)->count(), 1);
    EXPECT_EQ(Text(CSaleDialog::IDC_CUSTOMER), QString());

    // The payment list is refilled whatever the dialog answers.
    dlg->Dispatch(CSaleDialog::IDC_SET_PAYMENT);
    // The driver answers IDCANCEL here, and the list is still refilled: 现金 from the opening plus
    // the new 微信.
    EXPECT_EQ(Combo(CSaleDialog::IDC_PAYMENT)->count(), 2);
    EXPECT_EQ(Combo(CSaleDialog::IDC_PAYMENT)->itemText(1), QStringLiteral("微信"));
    EXPECT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join(QLatin1Char('/')).toStdString();
}

// Chinese comes through an input method as commits: the boxes complete after corrections, and the
// number fields take none of it.
TEST_F(SaleWindow, TypingThroughTheInputMethod)
{
    // Both products begin with 可, so it is the second character that decides between them and
    // their prices.
    TestFolder::Exec(folder.SettingsFile(), QStringLiteral("insert into PRODUCT_NAME (items, price) values "
                                                           "('可乐', '2.5'), ('可口可乐', '3')"));
    TestFolder::Exec(folder.SettingsFile(), QStringLiteral("update INFO set set3='1' where id='1'"));
    Open();
    QComboBox* product = Combo(CSaleDialog::IDC_PRODUCT);
    product->setFocus();
    testing_support::TypeThroughInputMethod(product, QStringLiteral("可口"));
    EXPECT_EQ(Text(CSaleDialog::IDC_PRODUCT), QStringLiteral("可口可乐"));
    EXPECT_EQ(Text(CSaleDialog::IDC_PRICE), QStringLiteral("3"));
    // The first Backspace removes the completed tail 可乐, the second removes 口, and 乐 typed after
    // the remaining 可 gives the other product with its price.
    testing_support::TypeThroughInputMethod(product, QStringLiteral("\b\b乐"));
    EXPECT_EQ(Text(CSaleDialog::IDC_PRODUCT), QStringLiteral("可乐"));
    EXPECT_EQ(Text(CSaleDialog::IDC_PRICE), QStringLiteral("2.5"));

    for (int id :
         {CSaleDialog::IDC_QUANTITY, CSaleDialog::IDC_PRICE, CSaleDialog::IDC_DISCOUNTED, CSaleDialog::IDC_DISCOUNT}) {
        SCOPED_TRACE(id);
        // The discount box is enabled because of the set3 switch stored before Open().
        ASSERT_TRUE(W(id)->isEnabled());
        W(id)->setFocus();
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        // This is the question Qt puts to the focused widget to learn whether it wants an input
        // method; false means the keys arrive as plain key presses.
        QInputMethodQueryEvent query(Qt::ImEnabled);
        QCoreApplication::sendEvent(QApplication::focusWidget(), &query);
        EXPECT_FALSE(query.value(Qt::ImEnabled).toBool()) << "keys reach the number fields as key presses";
    }
    Type(CSaleDialog::IDC_QUANTITY, QString());
    // Commits text directly, as an input method might in spite of that answer. Neither the
    // characters nor the letters may stay in the field.
    testing_support::SendInputMethod(W(CSaleDialog::IDC_QUANTITY), QStringLiteral("数量ab"));
    testing_support::TypeThroughInputMethod(W(CSaleDialog::IDC_QUANTITY), QStringLiteral("一2"));
    // Of everything committed to the field, the digit 2 alone got through.
    EXPECT_EQ(Text(CSaleDialog::IDC_QUANTITY), QStringLiteral("2"));
    Type(CSaleDialog::IDC_PRICE, QString());
    testing_support::TypeThroughInputMethod(W(CSaleDialog::IDC_PRICE), QStringLiteral("3.5。5"));
    // The Chinese full stop is dropped and not read as a decimal point, so the digits on both
    // sides of it join up.
    EXPECT_EQ(Text(CSaleDialog::IDC_PRICE), QStringLiteral("3.55"));
    // 2 × 3.55 = 7.1, so committed digits start the same arithmetic as typed ones.
    EXPECT_EQ(Text(CSaleDialog::IDC_AMOUNT), QStringLiteral("7.1"));
    Type(CSaleDialog::IDC_DISCOUNT, QString());
    testing_support::TypeThroughInputMethod(W(CSaleDialog::IDC_DISCOUNT), QStringLiteral("九折9"));
    EXPECT_EQ(Text(CSaleDialog::IDC_DISCOUNT), QStringLiteral("9")) << "the digit stays the factor 9, as a key does";
}
