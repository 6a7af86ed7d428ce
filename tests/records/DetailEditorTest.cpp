// The record detail editor on a stored sale: its own line arithmetic, the stored total until the
// first change, the ordinary user's limits, and a save that rewrites the sale whole or not at all.
#include "app/AppSettings.h"
#include "controls/SortListCtrl.h"
#include "platform/text/Money.h"
#include "platform/window/FileDialog.h"
#include "records/RecordDetailDialog.h"
#include "spreadsheet/ExcelSheet.h"
#include "tests/records/RecordsFixtures.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <gtest/gtest.h>

using records_testing::StoredSale;
using testing_support::MessageBoxes;
using testing_support::ModalDriver;
using testing_support::TestFolder;

namespace {

// Each test runs on its own folder holding two stored sales, opens the dialog on one of them and
// works it as a user would, by filling controls and sending command ids through Dispatch. Results
// are read from three places: the list and fields of the dialog, the message boxes caught in
// boxes, and the rows queried back from the records file. Open has to come before Entry, Row and
// Total, which go straight through dlg. Whatever a test needs in the settings or the database at
// opening, such as the user's power, a trigger or a product, is put there before Open.
struct DetailEditor : ::testing::Test
{
    // Members are destroyed in reverse order, so the dialog goes first, while the folder and the
    // message box catcher it may use still exist.
    TestFolder folder;
    MessageBoxes boxes;
    std::unique_ptr<CRecordDetailDialog> dlg;

    DetailEditor()
    {
        // The load comes before the assignments below, so that these values and not the loaded
        // ones hold for the test.
        LoadSettings();
        Settings().currentUserName = QStringLiteral("admin");
        // This power leaves the line commands open. Tests of the ordinary user overwrite it before
        // they call Open.
        Settings().currentUserPower = QStringLiteral("管理员");
        Settings().showProductCode = false;
        // Stored total 9, while the lines add up to 10.
        StoredSale s;
        s.no = QStringLiteral("0000001");
        s.date = QStringLiteral("2026-03-10 09:05:07");
        s.money = 9;
        // The quantities of the lines added up, 2 + 1.
        s.number = 3;
        s.remark = QStringLiteral("老客户");
        s.customer = QStringLiteral("王先生");
        s.phone = QStringLiteral("13800000000");
        s.payment = QStringLiteral("微信");
        s.lines = {{QStringLiteral("可乐"), 2, 3}, {QStringLiteral("面包"), 1, 4}};
        records_testing::Store(folder.RecordsFile(), s);
        // A neighbour that no test edits. Its row and its line must read back unchanged after the
        // first sale is saved, which shows that a save touches one receipt number only. The fields
        // left unset here read back as 0.0 for money and number, empty texts and the payment 现金.
        StoredSale other;
        other.no = QStringLiteral("0000002");
        other.date = QStringLiteral("2026-03-10 10:00:00");
        other.lines = {{QStringLiteral("雪碧"), 1, 2.5}};
        records_testing::Store(folder.RecordsFile(), other);
    }

    // The caller's part is played here: the header fields are handed over as texts before Create,
    // while the lines are found through the receipt number. The header texts are the same whatever
    // number is passed, so a sale opened under another number still shows the total 9 and this
    // customer.
    void Open(const QString& no = QStringLiteral("0000001"))
    {
        dlg = std::make_unique<CRecordDetailDialog>();
        dlg->m_receiptNo = no;
        dlg->m_timeText = QStringLiteral("2026-03-10 09:05:07");
        dlg->m_total = QStringLiteral("9");
        dlg->m_remark = QStringLiteral("老客户");
        dlg->m_customer = QStringLiteral("王先生");
        dlg->m_phone = QStringLiteral("13800000000");
        dlg->m_payment = QStringLiteral("微信");
        dlg->Create();
    }
    // Fills the entry fields without sending a command, so nothing is checked or computed until
    // the test dispatches one. The discount is a factor out of ten: 10 is the full price, 9.5
    // takes 5 % off.
    void Entry(const QString& name, const QString& quantity, const QString& price,
               const QString& discount = QStringLiteral("10"))
    {
        dlg->SetDlgItemText(CRecordDetailDialog::IDC_PRODUCT, name);
        dlg->SetDlgItemText(CRecordDetailDialog::IDC_QUANTITY, quantity);
        dlg->SetDlgItemText(CRecordDetailDialog::IDC_PRICE, price);
        dlg->SetDlgItemText(CRecordDetailDialog::IDC_DISCOUNT, discount);
    }
    // The cells in column order: running number, name, quantity, price, amount, amount after
    // discount. They are the shown texts, so 6 here corresponds to 6.0 in StoredLines.
    QStringList Row(int row) const
    {
        QStringList cells;
        for (int c = 0; c < 6; ++c)
            cells << dlg->Lines()->GetItemText(row, c);
        return cells;
    }
    QString Total() const { return dlg->GetDlgItemText(CRecordDetailDialog::IDC_TOTAL); }
    // One string per line, its columns joined by '|'. The order by rowid shows the order of
    // writing: a save deletes the sale's lines and inserts them again, so they then come after the
    // line of sale 0000002, although they were stored before it.
    QStringList StoredLines() const
    {
        return TestFolder::Query(folder.RecordsFile(),
                                 QStringLiteral("select NO, name, num, price, money, standby1 from "
                                                "POS_RECORD_DETAIL order by rowid"));
    }
    // The edited sale stays first even after a save, because it keeps its place by recordId; tests
    // rely on this when they take first(). The columns standby1 to standby4 hold remark, customer,
    // phone and payment, and index 2 of a row split at '|' is the money.
    QStringList StoredSales() const
    {
        return TestFolder::Query(folder.RecordsFile(), QStringLiteral("select NO, date, money, number, standby1, "
                                                                      "standby2, standby3, standby4 from POS_RECORD "
                                                                      "order by recordId"));
    }
};

} // namespace

// The total must show the 9 handed over and not the 10 that the lines give (6 + 4): opening alone
// must not recompute it, or looking at an old sale and saving it would change its money.
TEST_F(DetailEditor, OpensOnTheStoredSaleWithItsStoredTotal)
{
    Open();
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("销售票号: 0000001 详情"));
    CSortListCtrl* list = dlg->Lines();
    const QStringList headings = {"序号", "名称", "数量", "单价", "金额", "折后"};
    const QList<int> widths = {43, 110, 76, 76, 87, 87};
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(list->GetColumnHeading(c), headings[c]);
        EXPECT_EQ(list->GetColumnWidth(c), widths[c]);
    }
    EXPECT_EQ(list->GetBkColor(), QColor(115, 151, 236));
    EXPECT_EQ(list->GetRowHeight(), 17);
    ASSERT_EQ(list->GetItemCount(), 2);
    EXPECT_EQ(Row(0), (QStringList{"1", "可乐", "2", "3", "6", "6"}));
    EXPECT_EQ(Row(1), (QStringList{"2", "面包", "1", "4", "4", "4"}));
    EXPECT_EQ(Total(), QStringLiteral("9"));
    auto* picker = qobject_cast<QDateTimeEdit*>(dlg->GetDlgItem(CRecordDetailDialog::IDC_SALE_TIME));
    EXPECT_EQ(picker->dateTime(), QDateTime(QDate(2026, 3, 10), QTime(9, 5, 7)));
    EXPECT_EQ(picker->displayFormat(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    EXPECT_EQ(dlg->GetDlgItemText(CRecordDetailDialog::IDC_REMARK), QStringLiteral("老客户"));
    EXPECT_EQ(dlg->GetDlgItemText(CRecordDetailDialog::IDC_CUSTOMER), QStringLiteral("王先生"));
    EXPECT_EQ(dlg->GetDlgItemText(CRecordDetailDialog::IDC_PAYMENT), QStringLiteral("微信"));
    auto* discount = qobject_cast<QComboBox*>(dlg->GetDlgItem(CRecordDetailDialog::IDC_DISCOUNT));
    // The positions checked fit steps of 0.1 from 10 down to 3.5, which is 65 steps, and then five
    // steps of 0.5 down to 1.0 at index 70.
    ASSERT_EQ(discount->count(), 71);
    EXPECT_EQ(discount->currentText(), QStringLiteral("10"));
    EXPECT_EQ(discount->itemText(65), QStringLiteral("3.5"));
    EXPECT_EQ(discount->itemText(70), QStringLiteral("1.0"));
    EXPECT_EQ(dlg->GetDlgItemText(CRecordDetailDialog::IDC_QUANTITY), QStringLiteral("1"));
    // The larger of the layout's own minimum and the one set on the widget, taken per dimension,
    // is what the window can really shrink to. It has to fit a screen of 1000 by 700.
    const QSize minimum = dlg->minimumSizeHint().expandedTo(dlg->minimumSize());
    EXPECT_LE(minimum.width(), 1000);
    EXPECT_LE(minimum.height(), 700);
}

// Follows the arithmetic through add and modify. The total is the sum of the last column, the
// discounted amounts, and replaces the stored total as soon as a line changes.
TEST_F(DetailEditor, LinesAreComputedByTheirOwnRulesAndTheTotalFollowsTheFirstChange)
{
    Open();
    // With codes hidden, the part up to the dash is cut from the name. The amount is 2 × 3 = 6 and
    // the discounted amount 6 × 9.5 / 10 = 5.7, so the total goes from the stored 9 to 6 + 4 + 5.7
    // = 15.7.
    Entry(QStringLiteral("0012-饼干"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("9.5"));
    dlg->Dispatch(CRecordDetailDialog::IDC_ADD);
    EXPECT_TRUE(boxes.Calls().isEmpty());
    ASSERT_EQ(dlg->Lines()->GetItemCount(), 3);
    EXPECT_EQ(Row(2), (QStringList{"3", "饼干", "2", "3", "6", "5.7"}));
    EXPECT_EQ(Total(), QStringLiteral("15.7"));
    // After an add the entry fields are back at their starting values, so a discount given to one
    // line does not carry over to the next.
    EXPECT_EQ(dlg->GetDlgItemText(CRecordDetailDialog::IDC_QUANTITY), QStringLiteral("1"));
    EXPECT_EQ(dlg->GetDlgItemText(CRecordDetailDialog::IDC_DISCOUNT), QStringLiteral("10"));
    EXPECT_EQ(dlg->GetDlgItemText(CRecordDetailDialog::IDC_PRODUCT), QString());
    EXPECT_EQ(dlg->GetDlgItemText(CRecordDetailDialog::IDC_PRICE), QString());
    EXPECT_EQ(dlg->Lines()->GetSelectedCount(), 1);
    EXPECT_TRUE(dlg->Lines()->GetItemState(2, LVIS_SELECTED));

    // Codes shown: the whole text is the name. An empty price is 0; a negative quantity is taken.
    Settings().showProductCode = true;
    // The setting was switched while the dialog is open, and the add already follows it: it is
    // read at each add, not once at opening.
    Entry(QStringLiteral("0012-饼干"), QStringLiteral("-1"), QStringLiteral("2"));
    dlg->Dispatch(CRecordDetailDialog::IDC_ADD);
    EXPECT_EQ(Row(3), (QStringList{"4", "0012-饼干", "-1", "2", "-2", "-2"}));
    Entry(QStringLiteral("糖"), QStringLiteral("1"), QString());
    dlg->Dispatch(CRecordDetailDialog::IDC_ADD);
    EXPECT_EQ(Row(4), (QStringList{"5", "糖", "1", "0", "0", "0"}));
    EXPECT_TRUE(boxes.Calls().isEmpty());

    // A click copies name, quantity and price (not the discount); modify keeps the name.
    dlg->Lines()->SetSelectionMark(0);
    dlg->Lines()->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    // The signal is sent by hand, since no mouse is involved. The selection mark set before it
    // tells the modify command below which row is meant.
    emit dlg->Lines()->ItemClicked(0, 1);
    EXPECT_EQ(dlg->GetDlgItemText(CRecordDetailDialog::IDC_PRODUCT), QStringLiteral("可乐"));
    EXPECT_EQ(dlg->GetDlgItemText(CRecordDetailDialog::IDC_QUANTITY), QStringLiteral("2"));
    EXPECT_EQ(dlg->GetDlgItemText(CRecordDetailDialog::IDC_PRICE), QStringLiteral("3"));
    Entry(QStringLiteral("别的"), QStringLiteral("3"), QStringLiteral("2.5"), QStringLiteral("8"));
    dlg->Dispatch(CRecordDetailDialog::IDC_MODIFY);
    // The typed name 别的 is ignored. The amount is 3 × 2.5 = 7.5 and at factor 8 it becomes 6. The
    // total is then 6 + 4 + 5.7 - 2 + 0 = 13.7, with the negative line taken off.
    EXPECT_EQ(Row(0), (QStringList{"1", "可乐", "3", "2.5", "7.5", "6"}));
    EXPECT_EQ(Total(), QStringLiteral("13.7"));
}

TEST_F(DetailEditor, BadEntriesAreRefusedWithTheirMessages)
{
    Open();
    // One refused entry: what is typed, the command it is sent with, and the single message
    // expected.
    struct Bad
    {
        QString name;
        QString quantity;
        int command;
        QString message;
    };
    // An empty quantity and a lone minus sign count as zero, while letters are reported as no
    // number, so the two messages must not be merged into one.
    const QList<Bad> cases = {
        {QString(), QStringLiteral("1"), CRecordDetailDialog::IDC_ADD, QStringLiteral("名称不能为空！")},
        {QStringLiteral("可乐"), QStringLiteral("0"), CRecordDetailDialog::IDC_ADD, QStringLiteral("数量不能为零！")},
        {QStringLiteral("可乐"), QString(), CRecordDetailDialog::IDC_ADD, QStringLiteral("数量不能为零！")},
        {QStringLiteral("可乐"), QStringLiteral("-"), CRecordDetailDialog::IDC_MODIFY,
         QStringLiteral("数量不能为零！")},
        {QStringLiteral("可乐"), QStringLiteral("abc"), CRecordDetailDialog::IDC_MODIFY,
         QStringLiteral("数量不是有效的数字！请输入如 1234.5 这样的数字。")},
    };
    // Modify works on the marked row. Without a mark, its cases might be refused for lack of a row
    // and not for the quantity.
    dlg->Lines()->SetSelectionMark(0);
    for (const Bad& b : cases) {
        SCOPED_TRACE(b.message.toStdString());
        boxes.Clear();
        Entry(b.name, b.quantity, QStringLiteral("3"));
        dlg->Dispatch(b.command);
        EXPECT_EQ(boxes.Texts(), QStringList{b.message});
        EXPECT_EQ(dlg->Lines()->GetItemCount(), 2);
        EXPECT_EQ(Row(0), (QStringList{"1", "可乐", "2", "3", "6", "6"}));
        // Still the stored 9: a refused entry is no change, so it must not set off the
        // recomputation that would give 10.
        EXPECT_EQ(Total(), QStringLiteral("9"));
    }
}

TEST_F(DetailEditor, ASaleKeepsItsLastLineAndNewLinesCarryTheirOwnItemData)
{
    Open();
    CSortListCtrl* list = dlg->Lines();
    list->SetSelectionMark(0);
    // Delete takes the marked row. The total drops from the stored 9 to 4, the sum of what is
    // left, and not to 9 - 6 = 3.
    dlg->Dispatch(CRecordDetailDialog::IDC_DELETE);
    EXPECT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(Row(0), (QStringList{"2", "面包", "1", "4", "4", "4"}));
    EXPECT_EQ(Total(), QStringLiteral("4"));
    // The mark is set again because the row it pointed to is gone.
    list->SetSelectionMark(0);
    dlg->Dispatch(CRecordDetailDialog::IDC_DELETE);
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("不能再删除了！")});
    EXPECT_EQ(list->GetItemCount(), 1);

    // The running numbers are not renumbered: a gap and a repeat show; the item data stay distinct.
    Entry(QStringLiteral("雪碧"), QStringLiteral("1"), QStringLiteral("2"));
    // The running number of a new line is the row count after the add: one row is left, numbered
    // 2, so the new lines get 2 and 3. This is where the repeated 2 comes from.
    dlg->Dispatch(CRecordDetailDialog::IDC_ADD);
    Entry(QStringLiteral("牛奶"), QStringLiteral("1"), QStringLiteral("1"));
    dlg->Dispatch(CRecordDetailDialog::IDC_ADD);
    EXPECT_EQ((QStringList{list->GetItemText(0, 0), list->GetItemText(1, 0), list->GetItemText(2, 0)}),
              (QStringList{"2", "2", "3"}));
    // A set drops duplicates, so three entries for three rows mean that no two lines share their
    // item data. The running numbers could not serve for this, as 2 occurs twice.
    QSet<quintptr> data;
    for (int r = 0; r < list->GetItemCount(); ++r)
        data.insert(list->GetItemData(r));
    EXPECT_EQ(data.size(), 3);
    // So sorting by the price keeps every row whole.
    list->SortColumn(3);
    // Column 3 is the price, sorted upwards: 1, 2, 4.
    EXPECT_EQ(Row(0), (QStringList{"3", "牛奶", "1", "1", "1", "1"}));
    EXPECT_EQ(Row(1), (QStringList{"2", "雪碧", "1", "2", "2", "2"}));
    EXPECT_EQ(Row(2), (QStringList{"2", "面包", "1", "4", "4", "4"}));

    // The list order is what is saved.
    dlg->Dispatch(CRecordDetailDialog::IDC_SAVE);
    // The lines of the saved sale follow the order just sorted, not the order in which they were
    // added.
    EXPECT_EQ(StoredLines(), (QStringList{"0000002|雪碧|1.0|2.5|2.5|2.5", "0000001|牛奶|1.0|1.0|1.0|1.0",
                                          "0000001|雪碧|1.0|2.0|2.0|2.0", "0000001|面包|1.0|4.0|4.0|4.0"}));
}

// The fields of a line are read as they show, by the till's rule: digit groups and full-width
// digits are the number they show; a text that is no number is named, with the focus on its
// field; a quantity kept as 0 to eight decimals is zero; an emptied factor is the full price.
TEST_F(DetailEditor, ALineIsTakenAsItShowsOrRefusedByName)
{
    Open();
    // An accepted case lists the four cells from quantity on and leaves message and field unused;
    // a refused one has an empty row. Full-width input gives 2 × 1.5 = 3, and 3 × 9 / 10 = 2.7.
    // The quantity 0.000000001 is refused although its product with the price would be 10, because
    // it is kept to eight decimals and is then 0.
    const struct
    {
        const char* quantity;
        const char* price;
        const char* discount;
        QStringList row; // quantity, price, amount, discounted; empty: refused
        QString message;
        int field;
    } cases[] = {
        {"1", "1,234.5", "10", {"1", "1234.5", "1234.5", "1234.5"}, {}, 0},
        {"２", "１.５", "９", {"2", "1.5", "3", "2.7"}, {}, 0},
        {"1", "3", "", {"1", "3", "3", "3"}, {}, 0},
        {"1", "1 234.5", "10", {}, text::NoNumberText(QStringLiteral("单价")), CRecordDetailDialog::IDC_PRICE},
        {"1", "0x10", "10", {}, text::NoNumberText(QStringLiteral("单价")), CRecordDetailDialog::IDC_PRICE},
        {"1kg", "3", "10", {}, text::NoNumberText(QStringLiteral("数量")), CRecordDetailDialog::IDC_QUANTITY},
        {"0.000000001", "10000000000", "10", {}, QStringLiteral("数量不能为零！"), CRecordDetailDialog::IDC_QUANTITY},
        {"1", "3", "10.5", {}, text::DiscountRefusedText(), CRecordDetailDialog::IDC_DISCOUNT},
        {"1", "3", "九折", {}, text::DiscountRefusedText(), CRecordDetailDialog::IDC_DISCOUNT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.quantity) + " × " + c.price + " × " + c.discount);
        boxes.Clear();
        // The table holds plain UTF-8 bytes, and the full-width digits take several bytes each, so
        // the texts must be decoded as UTF-8.
        Entry(QStringLiteral("面粉"), QString::fromUtf8(c.quantity), QString::fromUtf8(c.price),
              QString::fromUtf8(c.discount));
        dlg->Dispatch(CRecordDetailDialog::IDC_ADD);
        if (c.row.isEmpty()) {
            EXPECT_EQ(boxes.Texts(), QStringList{c.message});
            // The focus has to land on the field at fault, so the user can correct it at once.
            EXPECT_EQ(dlg->focusWidget(), dlg->GetDlgItem(c.field));
            EXPECT_EQ(dlg->Lines()->GetItemCount(), 2);
            continue;
        }
        EXPECT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join('/').toStdString();
        ASSERT_EQ(dlg->Lines()->GetItemCount(), 3);
        EXPECT_EQ(Row(2).mid(2), c.row);
        // Removed directly from the list, so that each case starts from two lines and the new one
        // is row 2 again.
        dlg->Lines()->DeleteItem(2);
    }
    // Nothing of it was stored.
    EXPECT_EQ(StoredLines().size(), 3);
}

// Every field of the sale is changed, the time included, so the sale must be found by its receipt
// number when it is rewritten. The m_saved fields are what the caller reads back after the dialog
// has saved.
TEST_F(DetailEditor, SavingRewritesTheSaleAndHandsBackWhatWasSaved)
{
    Open();
    Entry(QStringLiteral("饼干"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("9.5"));
    dlg->Dispatch(CRecordDetailDialog::IDC_ADD);
    dlg->SetDlgItemText(CRecordDetailDialog::IDC_REMARK, QStringLiteral("两行\n备注"));
    dlg->SetDlgItemText(CRecordDetailDialog::IDC_CUSTOMER, QStringLiteral("李女士"));
    // A quote and SQL inside a value must come back character for character. That holds when
    // values are bound to the statement, not when they are pasted into its text.
    dlg->SetDlgItemText(CRecordDetailDialog::IDC_PHONE, QStringLiteral("'; drop table POS_RECORD; --"));
    dlg->SetDlgItemText(CRecordDetailDialog::IDC_PAYMENT, QStringLiteral("现金"));
    qobject_cast<QDateTimeEdit*>(dlg->GetDlgItem(CRecordDetailDialog::IDC_SALE_TIME))
        ->setDateTime(QDateTime(QDate(2026, 3, 9), QTime(8, 1, 2)));
    dlg->Dispatch(CRecordDetailDialog::IDC_SAVE);
    ASSERT_EQ(boxes.Calls().size(), 1);
    EXPECT_EQ(boxes.Calls()[0].text, QStringLiteral("保存成功！"));
    EXPECT_EQ(boxes.Calls()[0].caption, QStringLiteral("恭喜"));
    EXPECT_EQ(boxes.Calls()[0].type, static_cast<unsigned>(MB_OK | MB_ICONINFORMATION));
    EXPECT_TRUE(dlg->m_saved);
    EXPECT_EQ(dlg->m_savedTime, QStringLiteral("2026-03-09 08:01:02"));
    // The discounted amounts 6 + 4 + 5.7; the saved quantity below is 2 + 1 + 2 = 5.
    EXPECT_EQ(dlg->m_savedTotal, QStringLiteral("15.7"));
    EXPECT_EQ(dlg->m_savedQuantity, QStringLiteral("5"));
    EXPECT_EQ(dlg->m_remark, QStringLiteral("两行\n备注"));
    EXPECT_EQ(StoredSales(), (QStringList{"0000001|2026-03-09 08:01:02|15.7|5.0|两行\n备注|李女士|'; drop table "
                                          "POS_RECORD; --|现金",
                                          "0000002|2026-03-10 10:00:00|0.0|0.0||||现金"}));
    EXPECT_EQ(StoredLines(), (QStringList{"0000002|雪碧|1.0|2.5|2.5|2.5", "0000001|可乐|2.0|3.0|6.0|6.0",
                                          "0000001|面包|1.0|4.0|4.0|4.0", "0000001|饼干|2.0|3.0|6.0|5.7"}));
    // A total with letters is no number: refused, and nothing is stored.
    boxes.Clear();
    dlg->SetDlgItemText(CRecordDetailDialog::IDC_TOTAL, QStringLiteral("12.5元"));
    dlg->Dispatch(CRecordDetailDialog::IDC_SAVE);
    EXPECT_EQ(boxes.Texts(), QStringList{text::NumberRefusedText()});
    EXPECT_EQ(dlg->focusWidget(), dlg->GetDlgItem(CRecordDetailDialog::IDC_TOTAL));
    // A refused save must leave the values of the last good save alone, both here and in the
    // database.
    EXPECT_EQ(dlg->m_savedTotal, QStringLiteral("15.7"));
    EXPECT_EQ(StoredSales().first().section(QLatin1Char('|'), 2, 2), QStringLiteral("15.7"));
    // One written with digit groups is the number it shows.
    dlg->SetDlgItemText(CRecordDetailDialog::IDC_TOTAL, QStringLiteral("1,212.5"));
    dlg->Dispatch(CRecordDetailDialog::IDC_SAVE);
    // The typed total wins over the 15.7 of the lines: a save takes the field as it stands and
    // does not add up again.
    EXPECT_EQ(dlg->m_savedTotal, QStringLiteral("1212.5"));
    EXPECT_EQ(StoredSales().first().section(QLatin1Char('|'), 2, 2), QStringLiteral("1212.5"));
}

TEST_F(DetailEditor, AnOrdinaryUserChangesTheSaleButNotItsLines)
{
    // Set before Open, because the buttons checked below get their state while the dialog is
    // created.
    Settings().currentUserPower = QStringLiteral("普通用户");
    Open();
    for (int id : {CRecordDetailDialog::IDC_ADD, CRecordDetailDialog::IDC_MODIFY, CRecordDetailDialog::IDC_DELETE,
                   CRecordDetailDialog::IDC_EXPORT})
        EXPECT_FALSE(dlg->GetDlgItem(id)->isEnabled()) << id;
    EXPECT_TRUE(dlg->GetDlgItem(CRecordDetailDialog::IDC_SAVE)->isEnabled());
    dlg->SetDlgItemText(CRecordDetailDialog::IDC_REMARK, QStringLiteral("退一瓶"));
    dlg->SetDlgItemText(CRecordDetailDialog::IDC_TOTAL, QStringLiteral("7"));
    dlg->Dispatch(CRecordDetailDialog::IDC_SAVE);
    EXPECT_TRUE(dlg->m_saved);
    // The typed 7 is stored although the lines give 10, and the quantity stays 3. The ordinary
    // user may change the total and the remark, just not the lines behind them.
    EXPECT_EQ(StoredSales().first(),
              QStringLiteral("0000001|2026-03-10 09:05:07|7.0|3.0|退一瓶|王先生|13800000000|微信"));
    EXPECT_EQ(StoredLines(), (QStringList{"0000002|雪碧|1.0|2.5|2.5|2.5", "0000001|可乐|2.0|3.0|6.0|6.0",
                                          "0000001|面包|1.0|4.0|4.0|4.0"}));
}

// A disabled button does not stop Dispatch, which reaches the command without a click. So the
// commands themselves have to check the user's power, and greyed buttons alone would not pass this
// test.
TEST_F(DetailEditor, AnOrdinaryUsersLineCommandsRefuseHoweverTheyArrive)
{
    Settings().currentUserPower = QStringLiteral("普通用户");
    Open();
    const QStringList first = Row(0);
    const int rows = dlg->Lines()->GetItemCount();
    // A selected row and a valid entry are set up, so that nothing but the user's power can be the
    // reason for the refusal.
    dlg->Lines()->SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    dlg->Lines()->SetSelectionMark(0);
    Entry(QStringLiteral("饼干"), QStringLiteral("5"), QStringLiteral("1"));
    int opened = 0;
    // Counts any dialog that opens and cancels it. An export that went ahead would ask for a file
    // name here, and without the driver the test could wait for an answer.
    ModalDriver driver([&](CDialog&) {
        ++opened;
        return static_cast<int>(IDCANCEL);
    });
    for (int id : {CRecordDetailDialog::IDC_ADD, CRecordDetailDialog::IDC_MODIFY, CRecordDetailDialog::IDC_DELETE,
                   CRecordDetailDialog::IDC_EXPORT})
        dlg->Dispatch(id);
    EXPECT_EQ(opened, 0);
    // The refusal is silent: no message box appears either.
    EXPECT_TRUE(boxes.Calls().isEmpty());
    EXPECT_EQ(dlg->Lines()->GetItemCount(), rows);
    EXPECT_EQ(Row(0), first);
}

TEST_F(DetailEditor, ASaveThatFailsHalfWayLeavesTheSaleAsItWas)
{
    // In SQLite, raise(abort) undoes the failing statement alone and leaves the transaction open.
    // The bad line is the third, so by then the old lines are deleted and two are written again;
    // they come back as they were only if the whole save is rolled back.
    TestFolder::Exec(folder.RecordsFile(),
                     QStringLiteral("create trigger refuse before insert on POS_RECORD_DETAIL when new.name = '坏' "
                                    "begin select raise(abort, 'injected failure'); end"));
    Open();
    const QStringList linesBefore = StoredLines();
    const QStringList salesBefore = StoredSales();
    Entry(QStringLiteral("坏"), QStringLiteral("1"), QStringLiteral("1"));
    dlg->Dispatch(CRecordDetailDialog::IDC_ADD);
    dlg->SetDlgItemText(CRecordDetailDialog::IDC_REMARK, QStringLiteral("改"));
    dlg->Dispatch(CRecordDetailDialog::IDC_SAVE);
    // The add gave no message, so the one box is the failed save, and it carries the database's
    // own error text.
    ASSERT_EQ(boxes.Calls().size(), 1);
    EXPECT_TRUE(boxes.Calls()[0].text.contains(QStringLiteral("injected failure")));
    EXPECT_FALSE(dlg->m_saved);
    EXPECT_EQ(StoredLines(), linesBefore);
    EXPECT_EQ(StoredSales(), salesBefore);
}

TEST_F(DetailEditor, ASaleWithoutLinesCannotBeSaved)
{
    // Only number and date are given, so the sale is stored without lines and the list opens
    // empty.
    records_testing::Store(folder.RecordsFile(), {QStringLiteral("0000009"), QStringLiteral("2026-03-10 11:00:00")});
    const QStringList before = StoredSales();
    Open(QStringLiteral("0000009"));
    dlg->Dispatch(CRecordDetailDialog::IDC_SAVE);
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("当前无记录可保存！请先按“添加（Enter）”按钮添加商品记录！")});
    EXPECT_EQ(StoredSales(), before);
    EXPECT_FALSE(dlg->m_saved);
}

TEST_F(DetailEditor, ATypedProductBringsItsRememberedPrice)
{
    // Inserted before Open, because the product box is filled from this table when the dialog is
    // created.
    TestFolder::Exec(folder.SettingsFile(),
                     QStringLiteral("insert into PRODUCT_NAME (items, price) values ('饼干', '3.5')"));
    Open();
    auto* product = qobject_cast<QComboBox*>(dlg->GetDlgItem(CRecordDetailDialog::IDC_PRODUCT));
    ASSERT_GE(product->findText(QStringLiteral("饼干")), 0);
    product->lineEdit()->setFocus();
    // The text arrives through the input method, as typed Chinese does, and so takes the path of
    // user input. Setting the text from code would not exercise that path.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("饼干"));
    QApplication::sendEvent(product->lineEdit(), &commit);
    EXPECT_EQ(product->currentText(), QStringLiteral("饼干"));
    EXPECT_EQ(dlg->GetDlgItemText(CRecordDetailDialog::IDC_PRICE), QStringLiteral("3.5"));
}

TEST_F(DetailEditor, ExportWritesTheLinesToAWorkbook)
{
    Open();
    const QString file = QDir(folder.StartFolder()).filePath(QStringLiteral("lines.xls"));
    // Plays the user in the file dialog: enters the full path and confirms. The message afterwards
    // names the file without its folder.
    ModalDriver driver([&](CDialog& d) {
        d.SetDlgItemText(CFileDialog::IDC_NAME, file);
        d.Dispatch(IDOK);
        return IDCANCEL;
    });
    dlg->Dispatch(CRecordDetailDialog::IDC_EXPORT);
    ASSERT_EQ(boxes.Texts(), QStringList{QStringLiteral("导出文件保存于lines.xls!")});
    CExcelSheet sheet(file, QStringLiteral("销售详情"), false);
    // The heading row and the two lines. Rows count from 1, so row 2 is the first line of the
    // sale.
    ASSERT_EQ(sheet.GetTotalRows(), 3);
    QStringList row;
    sheet.ReadRow(row, 2);
    EXPECT_EQ(row.mid(0, 6), Row(0));
}

TEST_F(DetailEditor, NumbersASaleCannotHoldAreRefusedAndNeverStored)
{
    Open();
    const QStringList salesBefore = StoredSales();
    const QStringList linesBefore = StoredLines();
    // A 1 with 308 zeros is 1e308, which a double still holds. It therefore has to be refused by
    // the limit on size, and a check for infinity alone would let it through.
    const QString digits309 = QStringLiteral("1") + QString(308, QLatin1Char('0'));
    // The field named by fault is where the focus must go. A price of 10000000000.01 is refused
    // although 0.001 of it is small, since each number has to keep the limit by itself. In the
    // next case both numbers keep it, but 100000 × 100000.01 = 10000001000 does not, and the
    // quantity is blamed.
    const struct
    {
        const char* name;
        QString quantity;
        QString price;
        QString discount;
        int fault;
    } cases[] = {
        // Pasted: 1e308 × 10 overflowed and was shown and stored as 0.
        {"quantity 1e308 at 10", QStringLiteral("1e308"), QStringLiteral("10"), QStringLiteral("10"),
         CRecordDetailDialog::IDC_QUANTITY},
        {"price 1e999", QStringLiteral("1"), QStringLiteral("1e999"), QStringLiteral("10"),
         CRecordDetailDialog::IDC_PRICE},
        {"price of 309 digits", QStringLiteral("1"), digits309, QStringLiteral("9"), CRecordDetailDialog::IDC_PRICE},
        {"price beyond ten billion", QStringLiteral("0.001"), QStringLiteral("10000000000.01"), QStringLiteral("10"),
         CRecordDetailDialog::IDC_PRICE},
        {"a product beyond ten billion", QStringLiteral("100000"), QStringLiteral("100000.01"), QStringLiteral("10"),
         CRecordDetailDialog::IDC_QUANTITY},
        {"discount 1e999", QStringLiteral("1"), QStringLiteral("10"), QStringLiteral("1e999"),
         CRecordDetailDialog::IDC_DISCOUNT},
    };
    for (const int command : {int(CRecordDetailDialog::IDC_ADD), int(CRecordDetailDialog::IDC_MODIFY)}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (command == CRecordDetailDialog::IDC_ADD ? " add" : " modify"));
            boxes.Clear();
            // Marked anew for each case, so that modify has a row to work on and a wrongly
            // accepted value would show in row 0.
            dlg->Lines()->SetSelectionMark(0);
            Entry(QStringLiteral("金条"), c.quantity, c.price, c.discount);
            dlg->Dispatch(command);
            EXPECT_EQ(boxes.Texts(), QStringList{text::NumberRefusedText()});
            QWidget* field = dlg->GetDlgItem(c.fault);
            // The discount is a combo box, and the focus may sit on the line edit inside it, so a
            // child of the field counts as well.
            EXPECT_TRUE(dlg->focusWidget() == field || field->isAncestorOf(dlg->focusWidget()));
            EXPECT_EQ(dlg->Lines()->GetItemCount(), 2);
            EXPECT_EQ(Row(0), (QStringList{"1", "可乐", "2", "3", "6", "6"}));
            EXPECT_EQ(Total(), QStringLiteral("9"));
        }
    }

    // A total typed beyond what a sale holds is refused where it is typed; nothing is written, and
    // the window keeps its width.
    const int width = dlg->minimumSizeHint().expandedTo(dlg->minimumSize()).width();
    // Too large on the positive side, too long though finite, and too large on the negative side.
    for (const QString& total : {QStringLiteral("1e999"), digits309, QStringLiteral("-1e999")}) {
        boxes.Clear();
        dlg->SetDlgItemText(CRecordDetailDialog::IDC_TOTAL, total);
        // The window's minimum width must not follow the text, or a total of 309 digits would push
        // it wider than the screen.
        EXPECT_EQ(dlg->minimumSizeHint().expandedTo(dlg->minimumSize()).width(), width);
        dlg->Dispatch(CRecordDetailDialog::IDC_SAVE);
        EXPECT_EQ(boxes.Texts(), QStringList{text::NumberRefusedText()}) << total.left(10).toStdString();
        EXPECT_EQ(dlg->focusWidget(), dlg->GetDlgItem(CRecordDetailDialog::IDC_TOTAL));
        EXPECT_FALSE(dlg->m_saved);
    }
    EXPECT_EQ(StoredSales(), salesBefore);
    EXPECT_EQ(StoredLines(), linesBefore);

    // What a shop can mean goes through to the fen: a thousandth at a large price, and a negative line.
    Entry(QStringLiteral("金条"), QStringLiteral("0.001"), QStringLiteral("9999999999.99"));
    dlg->Dispatch(CRecordDetailDialog::IDC_ADD);
    Entry(QStringLiteral("退货"), QStringLiteral("-3"), QStringLiteral("0.333"));
    dlg->Dispatch(CRecordDetailDialog::IDC_ADD);
    // 0.001 × 9999999999.99 = 9999999.99999, which rounds to 10000000.00. In the next row -3 ×
    // 0.333 = -0.999 rounds to -1.00. The price is shown as typed; only the amounts are rounded.
    EXPECT_EQ(Row(2), (QStringList{"3", "金条", "0.001", "9999999999.99", "10000000", "10000000"}));
    EXPECT_EQ(Row(3), (QStringList{"4", "退货", "-3", "0.333", "-1", "-1"}));
    // Adds the rounded amounts: 6 + 4 + 10000000 - 1.
    EXPECT_EQ(Total(), QStringLiteral("10000009"));
    boxes.Clear();
    dlg->Dispatch(CRecordDetailDialog::IDC_SAVE);
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("保存成功！")});
    // The quantity is 2 + 1 + 0.001 - 3 = 0.001. Such a sum of doubles can leave a tail of stray
    // digits, which must not reach the database.
    EXPECT_EQ(StoredSales().first().section(QLatin1Char('|'), 2, 3), QStringLiteral("10000009.0|0.001"));
    EXPECT_EQ(dlg->m_savedTotal, QStringLiteral("10000009"));
    EXPECT_EQ(dlg->m_savedQuantity, QStringLiteral("0.001"));
}

// SQLite reads 1e999 as infinity, so the discounted amount of 面包 is no usable number while its
// quantity and price are fine. It has to stay visible as such until the line is corrected.
TEST_F(DetailEditor, AStoredLineThatIsNoNumberIsShownSoAndNotSavedAsZero)
{
    // Written by an earlier version: an infinite amount on the second line.
    TestFolder::Exec(folder.RecordsFile(),
                     QStringLiteral("update POS_RECORD_DETAIL set standby1 = 1e999 where name = '面包'"));
    Open();
    EXPECT_EQ(Row(1), (QStringList{"2", "面包", "1", "4", "4", "超出范围"}));
    Entry(QStringLiteral("糖"), QStringLiteral("1"), QStringLiteral("1"));
    dlg->Dispatch(CRecordDetailDialog::IDC_ADD);
    // One such line makes the whole sum unusable, so the total says so and does not skip the line.
    EXPECT_EQ(Total(), QStringLiteral("超出范围"));
    // A valid total is typed over it, so that the refusal that follows can come from the line
    // alone.
    dlg->SetDlgItemText(CRecordDetailDialog::IDC_TOTAL, QStringLiteral("11"));
    boxes.Clear();
    dlg->Dispatch(CRecordDetailDialog::IDC_SAVE);
    EXPECT_EQ(boxes.Texts(), QStringList{text::NumberRefusedText()});
    // The row at fault is selected, to show the user which line stops the save.
    EXPECT_TRUE(dlg->Lines()->GetItemState(1, LVIS_SELECTED));
    EXPECT_FALSE(dlg->m_saved);
    // Once the line is put right, the sale saves.
    dlg->Lines()->SetSelectionMark(1);
    Entry(QStringLiteral("面包"), QStringLiteral("1"), QStringLiteral("4"));
    dlg->Dispatch(CRecordDetailDialog::IDC_MODIFY);
    // Modify computes the amount anew from quantity and price, 1 × 4 = 4, and the sum is usable
    // again: 6 + 4 + 1 = 11.
    EXPECT_EQ(Total(), QStringLiteral("11"));
    boxes.Clear();
    dlg->Dispatch(CRecordDetailDialog::IDC_SAVE);
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("保存成功！")});
}
