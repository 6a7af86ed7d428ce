// A cashier's money at the till, followed from the keys to the screen, the ledger and the paper.
#include "app/AppSettings.h"
#include "controls/SortListCtrl.h"
#include "platform/gdi/RecordingDC.h"
#include "platform/text/Money.h"
#include "platform/text/Text.h"
#include "receipt/ReceiptLook.h"
#include "receipt/ReceiptTemplates.h"
#include "sale/SaleDialog.h"
#include "tests/receipt/ReceiptFixtures.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using receipt_testing::FakeSpooler;
using testing_support::MessageBoxes;
using testing_support::TestFolder;

namespace {

// Every field is text because Add() sends it as keystrokes. A price such as 0.335 reaches the
// window with all its digits, so any rounding seen later was done by the window.
struct Line
{
    QString name;
    QString quantity;
    QString price;
    QString discount; // empty: the full price
};

// A sale window with the discount box ticked and a receipt printer behind it.
struct TillMoney : ::testing::Test
{
    TestFolder folder;
    MessageBoxes boxes;
    FakeSpooler spooler;
    // Declared last and so destroyed first: the window goes away while the folder, the message
    // boxes and the spooler it works with still exist.
    std::unique_ptr<CSaleDialog> dlg;

    TillMoney()
    {
        spooler.Add(QStringLiteral("收银台"), true);
        LoadSettings();
        Settings().currentUserName = QStringLiteral("admin");
        Settings().currentUserPower = QStringLiteral("管理员");
        Settings().showPrintDone = false;
        // The switch goes into the settings file after LoadSettings() has run, so the tests depend
        // on the window picking it up when Open() creates it. It has to be written before Open().
        TestFolder::Exec(folder.SettingsFile(), QStringLiteral("update INFO set set3='1' where id='1'"));
    }
    void Open()
    {
        // The assignment builds the new window before it destroys an old one. The table test below
        // resets dlg at the end of each pass, so its windows do not overlap.
        dlg = std::make_unique<CSaleDialog>();
        dlg->Create();
        // A widget gets the keyboard focus only in the active window, and Type() and Paste() both
        // start with setFocus().
        QApplication::setActiveWindow(dlg.get());
        // Set after Create(), so these values hold whatever creating the window did to the
        // settings. saveOnPrint makes F5 write the sale to the ledger, which Records() and
        // Details() read back.
        Settings().showPrintDone = false;
        Settings().saveOnPrint = true;
        Settings().printUnitPrice = true;
    }
    QString Text(int id) const { return dlg->GetDlgItemText(id); }
    // Replaces a field's text by keystrokes; for a combo box they go to its inner line edit. The
    // old text is selected first so that one Backspace clears all of it. Without the selection it
    // would take one character, and 8.8 typed over "10" would read "18.8".
    void Type(int id, const QString& keys)
    {
        QWidget* w = dlg->GetDlgItem(id);
        QWidget* target = qobject_cast<QComboBox*>(w) ? qobject_cast<QComboBox*>(w)->lineEdit() : w;
        target->setFocus();
        if (auto* e = qobject_cast<QLineEdit*>(target))
            e->selectAll();
        QTest::keyClick(target, Qt::Key_Backspace);
        testing_support::TypeKeys(target, keys);
    }
    // The text arrives in one change from the clipboard, without key events. The id must name a
    // line edit or a combo box with an edit field, since the text is selected and pasted over
    // there.
    void Paste(int id, const QString& text)
    {
        QWidget* w = dlg->GetDlgItem(id);
        auto* e = qobject_cast<QComboBox*>(w) ? qobject_cast<QComboBox*>(w)->lineEdit() : qobject_cast<QLineEdit*>(w);
        e->setFocus();
        QApplication::clipboard()->setText(text);
        e->selectAll();
        e->paste();
    }
    // Enters one line and presses Enter in the price field. The product goes before the price
    // because typing a remembered product name fills in its price, which would replace one typed
    // earlier.
    void Add(const Line& l)
    {
        Type(CSaleDialog::IDC_PRODUCT, l.name);
        Type(CSaleDialog::IDC_QUANTITY, l.quantity);
        Type(CSaleDialog::IDC_PRICE, l.price);
        // The factor counts in tenths, so 10 is the full price and 9.5 takes off five percent. It
        // is typed for every line, so a factor left in the field cannot carry over to the next
        // one.
        Type(CSaleDialog::IDC_DISCOUNT, l.discount.isEmpty() ? QStringLiteral("10") : l.discount);
        QTest::keyClick(dlg->GetDlgItem(CSaleDialog::IDC_PRICE), Qt::Key_Return);
    }
    QStringList Records() const
    {
        // Each row comes back as one string with its columns joined by '|'. Money stands first,
        // and the test cuts it out as section 0.
        return TestFolder::Query(folder.RecordsFile(), QStringLiteral("select money, number from POS_RECORD"));
    }
    QStringList Details() const
    {
        // The rowid order is the order of insertion, so the rows match the lines as typed. money
        // is the amount at full price and standby1 the amount after the factor.
        return TestFolder::Query(
            folder.RecordsFile(),
            QStringLiteral("select num, price, money, standby1 from POS_RECORD_DETAIL order by rowid"));
    }
    int MinimumWidth() const
    {
        if (dlg->layout())
            dlg->layout()->activate();
        // The layout was activated above so that texts changed since the last pass count. The
        // larger of the set minimum and the layout's own hint is the width the window cannot go
        // below.
        return dlg->minimumSize().expandedTo(dlg->minimumSizeHint()).width();
    }
};

} // namespace

TEST_F(TillMoney, ExactPaymentsGiveNoChangeOnScreenInTheLedgerAndOnPaper)
{
    // A full receipt of the smallest amount. The expected total of 0.99 needs kMaxLines to be 99;
    // adding 0.01 that often in binary drifts off 0.99, which would show up as change.
    QList<Line> cents;
    for (int i = 0; i < CSaleDialog::kMaxLines; ++i)
        cents.append({QStringLiteral("糖"), QStringLiteral("1"), QStringLiteral("0.01"), QString()});
    const struct
    {
        const char* name;
        QList<Line> lines;
        // The sum of the rounded line amounts, not the rounded sum: 0.34 + 3 × 2.68 is 8.38, while
        // the exact products add up to 8.36.
        QString amount;     // 总额
        // The sum of the rounded discounted amounts. In the return case it is above the full
        // total, because the factor also shrinks what is given back: 10 - 2.54 is 7.46 against 10
        // - 2.68, which is 7.32.
        QString charged;    // 折后, paid exactly
        // The factor is applied to the unrounded product: 2.675 × 0.88 is 2.354 and is stored as
        // 2.35, where the rounded 2.68 would give 2.36. An empty list skips this check.
        QStringList stored; // num|price|money|standby1 of each line
    } cases[] = {
        {"three large lines",
         {{"甲", "1", "123456789.01", ""}, {"乙", "1", "987654321.99", ""}, {"丙", "3", "2222222222.22", ""}},
         "7777777777.66",
         "7777777777.66",
         {"1.0|123456789.01|123456789.01|123456789.01", "1.0|987654321.99|987654321.99|987654321.99",
          "3.0|2222222222.22|6666666666.66|6666666666.66"}},
        {"two lines to the last fen",
         {{"甲", "1", "5000000000", ""}, {"乙", "1", "4999999999.99", ""}},
         "9999999999.99",
         "9999999999.99",
         {"1.0|5000000000.0|5000000000.0|5000000000.0", "1.0|4999999999.99|4999999999.99|4999999999.99"}},
        {"awkward factors on awkward prices",
         {{"甲", "1", "0.335", "9.5"},
          {"乙", "1", "2.675", "8.8"},
          {"丙", "1", "2.675", "0.1"},
          {"丁", "1", "2.675", ""}},
         "8.38",
         "5.38",
         {"1.0|0.335|0.34|0.32", "1.0|2.675|2.68|2.35", "1.0|2.675|2.68|0.03", "1.0|2.675|2.68|2.68"}},
        {"a thousandth at a large price",
         {{"金", "0.001", "9999999999.99", ""}, {"银", "0.001", "1234567890.12", ""}},
         "11234567.89",
         "11234567.89",
         {"0.001|9999999999.99|10000000.0|10000000.0", "0.001|1234567890.12|1234567.89|1234567.89"}},
        {"a return against a sale",
         {{"甲", "1", "10", ""}, {"退", "-1", "2.675", "9.5"}},
         "7.32",
         "7.46",
         {"1.0|10.0|10.0|10.0", "-1.0|2.675|-2.68|-2.54"}},
        {"a full receipt of cents", cents, "0.99", "0.99", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.Clear();
        Open();
        // Measured before any line is added, as the mark that long totals must not push the window
        // beyond.
        const int width = MinimumWidth();
        for (const Line& l : c.lines)
            Add(l);
        ASSERT_EQ(dlg->Lines()->GetItemCount(), c.lines.size()) << boxes.Texts().join('/').toStdString();
        // Compared by its end, because the total quantity in front of it is not part of the case
        // table.
        EXPECT_TRUE(Text(CSaleDialog::IDC_TOTALS).endsWith(QStringLiteral("总额:%1  折后:%2").arg(c.amount, c.charged)))
            << Text(CSaleDialog::IDC_TOTALS).toStdString();
        EXPECT_EQ(Text(CSaleDialog::IDC_RECEIVED), c.charged);
        dlg->Item<QAbstractButton>(CSaleDialog::IDC_RECEIVED_ON)->setChecked(true);
        // The field already shows this amount. Typing it again makes the change come from the text
        // a cashier enters, which must match the total to the fen.
        Type(CSaleDialog::IDC_RECEIVED, c.charged);
        EXPECT_EQ(Text(CSaleDialog::IDC_CHANGE), QStringLiteral("0"));
        EXPECT_LE(MinimumWidth(), std::min(width, 1000));
        QTest::keyClick(dlg->GetDlgItem(CSaleDialog::IDC_PRODUCT), Qt::Key_F5);
        EXPECT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join('/').toStdString();
        ASSERT_EQ(Records().size(), 1);
        // Compared in fen because the texts differ in form: the ledger gives a whole amount as
        // "10.0" where the screen shows "10".
        EXPECT_EQ(text::TextToFen(Records().first().section('|', 0, 0)), text::TextToFen(c.charged));
        if (!c.stored.isEmpty()) {
            EXPECT_EQ(Details(), c.stored);
        }
        // The print has cleared the window, but the receipt content still holds the sale that was
        // printed.
        const ReceiptContent& r = Receipt();
        EXPECT_EQ(r.values[ValueAmountTotal], c.amount);
        EXPECT_EQ(r.values[ValueDiscountedTotal], c.charged);
        EXPECT_EQ(r.values[ValueReceived], c.charged);
        EXPECT_EQ(r.values[ValueChange], QStringLiteral("0"));
        RecordingDC dc(600, 203, 203);
        DrawTemplate01(dc, *dlg, LookFrom(Settings()));
        EXPECT_NE(dc.Find(QStringLiteral("找零:0")), nullptr);
        EXPECT_NE(dc.Find(QStringLiteral("折后总额:") + c.charged), nullptr);
        // Both tables are emptied so that the next case finds exactly one sale and its own lines.
        TestFolder::Exec(folder.RecordsFile(), QStringLiteral("delete from POS_RECORD"));
        TestFolder::Exec(folder.RecordsFile(), QStringLiteral("delete from POS_RECORD_DETAIL"));
        dlg.reset();
    }
}

// A number pasted from another program as it is often written (digit groups, full-width digits)
// or a word that is no number: the till either takes the number the cashier sees or refuses it
// with a message. It never charges another number (1 for "1,234.50") or 0 without a word.
TEST_F(TillMoney, APastedPriceIsChargedAsShownOrRefused)
{
    Open();
    const struct
    {
        QString pasted;
        QString meant; // the price the cashier sees, when it is one
    } cases[] = {
        {QStringLiteral("1,234.50"), QStringLiteral("1234.5")},
        {QStringLiteral("1 234.50"), QStringLiteral("1234.5")},
        {QStringLiteral("１２３４.５"), QStringLiteral("1234.5")},
        {QStringLiteral("nan"), QString()},
        {QStringLiteral("inf"), QString()},
        {QStringLiteral("0x10"), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pasted.toStdString());
        boxes.Clear();
        Type(CSaleDialog::IDC_PRODUCT, QStringLiteral("甲"));
        Type(CSaleDialog::IDC_QUANTITY, QStringLiteral("1"));
        Paste(CSaleDialog::IDC_PRICE, c.pasted);
        // The count before Enter is also the row a new line would get. Accepted lines stay in the
        // list, so this row moves down from case to case.
        const int before = dlg->Lines()->GetItemCount();
        QTest::keyClick(dlg->GetDlgItem(CSaleDialog::IDC_PRICE), Qt::Key_Return);
        if (dlg->Lines()->GetItemCount() == before) {
            EXPECT_FALSE(boxes.Texts().isEmpty()) << "refused without a word";
            continue;
        }
        if (c.meant.isEmpty()) {
            ADD_FAILURE() << "a price that is no number became a line priced "
                          << dlg->Lines()->GetItemText(before, 3).toStdString();
            continue;
        }
        // Price and amount must be equal because the quantity is 1. A price cut off at the comma
        // would show 1 in both columns.
        EXPECT_EQ(dlg->Lines()->GetItemText(before, 3), c.meant);
        EXPECT_EQ(dlg->Lines()->GetItemText(before, 4), c.meant);
    }
}

// The same for the received amount: "1,000" for a sale of 10 gives no change of -9 on the screen
// and no 实收 1 on the receipt.
TEST_F(TillMoney, APastedReceivedAmountIsTakenAsShownOrRefused)
{
    Open();
    Add({QStringLiteral("甲"), QStringLiteral("1"), QStringLiteral("10"), QString()});
    ASSERT_EQ(dlg->Lines()->GetItemCount(), 1);
    dlg->Item<QAbstractButton>(CSaleDialog::IDC_RECEIVED_ON)->setChecked(true);
    const struct
    {
        QString pasted;
        QString change; // empty: no payment, refused
    } cases[] = {
        {QStringLiteral("1,000"), QStringLiteral("990")},
        {QStringLiteral("１００"), QStringLiteral("90")},
        {QStringLiteral("nan"), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pasted.toStdString());
        Paste(CSaleDialog::IDC_RECEIVED, c.pasted);
        // A number may be taken or refused: "1,000" for a sale of 10 passes with a change of 990
        // or with the out-of-range text. "nan" must be refused.
        if (c.change.isEmpty() || Text(CSaleDialog::IDC_CHANGE) == text::OutOfRangeText()) {
            EXPECT_EQ(Text(CSaleDialog::IDC_CHANGE), text::OutOfRangeText());
            boxes.Clear();
            // The refusal must also hold when saving. As nothing is stored, the sale of 10 stays
            // on screen for the next case.
            dlg->Dispatch(CSaleDialog::IDC_SAVE_ONLY);
            EXPECT_EQ(boxes.Texts(), QStringList{kSaleOutOfRange});
            EXPECT_TRUE(Records().isEmpty());
        } else {
            EXPECT_EQ(Text(CSaleDialog::IDC_CHANGE), c.change);
        }
    }
}

// A discount factor that is no number ("nan", a full-width "９", a word) is not read as 0: that
// would give the goods away without a word. It is refused like a factor outside 0 to 10.
TEST_F(TillMoney, ADiscountThatIsNoNumberGivesNothingAway)
{
    Open();
    for (const QString& pasted : {QStringLiteral("nan"), QStringLiteral("９"), QStringLiteral("abc")}) {
        SCOPED_TRACE(pasted.toStdString());
        boxes.Clear();
        Type(CSaleDialog::IDC_PRODUCT, QStringLiteral("乙"));
        Type(CSaleDialog::IDC_QUANTITY, QStringLiteral("1"));
        Type(CSaleDialog::IDC_PRICE, QStringLiteral("10"));
        Paste(CSaleDialog::IDC_DISCOUNT, pasted);
        const int before = dlg->Lines()->GetItemCount();
        QTest::keyClick(dlg->GetDlgItem(CSaleDialog::IDC_PRICE), Qt::Key_Return);
        // Column 6 is the amount charged. Taking the full-width nine as a factor of 9 would pass
        // as well; what must not happen is a line charged 0, or a refusal without a message.
        if (dlg->Lines()->GetItemCount() > before)
            EXPECT_NE(dlg->Lines()->GetItemText(before, 6), QStringLiteral("0")) << "charged 0 for goods of 10";
        else
            EXPECT_FALSE(boxes.Texts().isEmpty());
    }
}

// On an 80 mm roll a figure of a line is drawn whole in its cell: a unit price of 12345.67 printed
// as "12345.6" (the last digit broken onto a line below the cell, where it is cut off or
// overprints the next line) tells the customer another price.
TEST(ReceiptMoney, EveryFigureOfALineIsDrawnWholeInItsCell)
{
    TestFolder folder;
    LoadSettings();
    const QStringList figures = {QStringLiteral("12345.67"), QStringLiteral("-12345.67"), QStringLiteral("123456.78"),
                                 QStringLiteral("9999999999.99")};
    for (const bool unitPrice : {false, true}) {
        Settings().printUnitPrice = unitPrice;
        for (const QString& figure : figures) {
            SaleReceiptInput sale = receipt_testing::SampleSale(1);
            // The same figure stands as price, amount and discounted amount, so one comparison
            // covers each of these columns.
            sale.lines = {SaleReceiptLine{QStringLiteral("金条"), QStringLiteral("1"), figure, figure, figure}};
            // Fills the receipt content that both templates draw. It runs after printUnitPrice is
            // set, because the look is taken from the settings at this point.
            BuildFromSale(sale, LookFrom(Settings()));
            receipt_testing::FakeWindow window;
            window.switches.discount = true;
            for (const int layout : {1, 2}) {
                SCOPED_TRACE(QStringLiteral("template 0%1, unit price %2, %3")
                                 .arg(layout)
                                 .arg(unitPrice ? "printed" : "not printed", figure)
                                 .toStdString());
                RecordingDC dc(576, 203, 203);
                layout == 1 ? DrawTemplate01(dc, window, LookFrom(Settings()))
                            : DrawTemplate02(dc, window, LookFrom(Settings()));
                int cells = 0;
                for (const RecordingDC::Text& t : dc.Texts()) {
                    if (t.text != figure)
                        continue;
                    ++cells;
                    ASSERT_FALSE(t.lines.isEmpty());
                    // A text too wide for its cell is broken into several lines, so a first line
                    // equal to the figure means that nothing was cut off.
                    EXPECT_EQ(t.lines.first().text, figure) << "printed as " << t.lines.first().text.toStdString();
                }
                // Without this count a template that drew the figure nowhere would pass, since the
                // loop would skip every text.
                EXPECT_GE(cells, 2);
            }
        }
    }
}

// Quantities keep eight decimals: one of 0.000000001 passed the zero check as typed and then
// became a line of quantity 0 and amount 0 at a price of ten billion, where 10 was meant.
TEST_F(TillMoney, AQuantityThatRoundsToNothingIsRefusedAsZero)
{
    Open();
    // Both round to zero at eight decimals, the second from below, so a negative quantity is
    // covered too.
    for (const QString& quantity : {QStringLiteral("0.000000001"), QStringLiteral("-0.000000004")}) {
        SCOPED_TRACE(quantity.toStdString());
        boxes.Clear();
        Type(CSaleDialog::IDC_PRODUCT, QStringLiteral("甲"));
        Paste(CSaleDialog::IDC_QUANTITY, quantity);
        // Ten billion is still an accepted price, so the quantity is the one thing left to refuse.
        // At this price 0.000000001 is worth 10.
        Type(CSaleDialog::IDC_PRICE, QStringLiteral("10000000000"));
        QTest::keyClick(dlg->GetDlgItem(CSaleDialog::IDC_PRICE), Qt::Key_Return);
        EXPECT_EQ(dlg->Lines()->GetItemCount(), 0)
            << "added as quantity " << dlg->Lines()->GetItemText(0, 2).toStdString();
        EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("数量不能为零！")});
        // A line that got in despite the check is removed, so that it does not fail the next
        // quantity as well.
        while (dlg->Lines()->GetItemCount() > 0)
            dlg->Lines()->DeleteItem(0);
    }
}
