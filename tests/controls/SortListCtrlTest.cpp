/*
 * Drives CSortListCtrl through its list-view style calls and through real clicks and keys, then
 * reads the rows back. Most sort tests build their list with Fill, which gives each row a
 * different item data value. Sorting depends on that, since rows with the same data compare as
 * equal. SortColumn takes its comparison from the text in the second row, sorts ascending on a new
 * column and reverses on a repeat, so the order of calls matters within a test. The remaining
 * tests cover what has to stay in step with the rows: selection, mark, item data, column texts and
 * the signals and commands sent out.
 */
#include "controls/SortListCtrl.h"
#include "controls/SkinHeaderCtrl.h"
#include "platform/window/Dialog.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// A three-column list whose rows carry their insertion index as item data; the texts under
// test go into one column, the others hold fillers.
void Fill(CSortListCtrl& list, int column, const QStringList& values)
{
    list.InsertColumn(0, QStringLiteral("序号"));
    list.InsertColumn(1, QStringLiteral("单号"));
    list.InsertColumn(2, QStringLiteral("数量"));
    for (int i = 0; i < values.size(); ++i) {
        const int row = list.InsertItem(i, QStringLiteral("r%1").arg(i));
        // Item data and the "r" label in column 0 hold the same number, so a test can tell where a
        // row started after it has moved.
        list.SetItemData(row, static_cast<quintptr>(i));
        for (int c = 1; c < 3; ++c)
            list.SetItemText(row, c, QStringLiteral("x"));
        // Written last, so it replaces the filler, or the "r" label when column 0 is under test.
        list.SetItemText(row, column, values[i]);
    }
}

QStringList Column(const CSortListCtrl& list, int column)
{
    QStringList out;
    for (int i = 0; i < list.GetItemCount(); ++i)
        out << list.GetItemText(i, column);
    return out;
}

struct SortCase
{
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    int column;
    QStringList rows;
    QStringList ascending;
    // The order after a second click on the list that the first click left behind. It need not be
    // the ascending order backwards, because the second row, and with it the comparison, may have
    // changed.
    QStringList descending;
};

class SortByClick : public ::testing::TestWithParam<SortCase>
{
};

} // namespace

TEST_P(SortByClick, FirstClickAscendsSecondReverses)
{
    const SortCase& c = GetParam();
    CSortListCtrl list;
    Fill(list, c.column, c.rows);

    list.SortColumn(c.column);
    EXPECT_EQ(Column(list, c.column), c.ascending);
    list.SortColumn(c.column);
    EXPECT_EQ(Column(list, c.column), c.descending);

    // Every row still carries its own texts and item data.
    for (int i = 0; i < list.GetItemCount(); ++i) {
        // The cases use columns 1 and 2, so column 0 still has its label. Label, sorted text and
        // item data must all point to the same original row.
        const int original = static_cast<int>(list.GetItemData(i));
        EXPECT_EQ(list.GetItemText(i, 0), QStringLiteral("r%1").arg(original));
        EXPECT_EQ(list.GetItemText(i, c.column), c.rows[original]);
    }
}

// In WholeNumbersTruncate the first click leaves 12.5 in the second row, so the second click
// compares decimals and 12.5 truly ranks above 12. In KindChosenAfreshEachClick the sample "-5"
// first gives text order, -5, 10, 9, and then "10" gives number order, 10, 9, -5. The dates differ
// from text order too: as text, day 10 would come before day 9.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SortByClick,
    ::testing::Values(
        SortCase{"DecimalsByValue", 2, {"12.5", "9.5", "100"}, {"9.5", "12.5", "100"}, {"100", "12.5", "9.5"}},
        // The second row is whole, so 12.5 counts as 12 and keeps its place beside 12.
        SortCase{"WholeNumbersTruncate",
                 2,
                 {"12.5", "12", "11", "13"},
                 {"11", "12.5", "12", "13"},
                 {"13", "12.5", "12", "11"}},
        SortCase{"DatesByYearMonthDay",
                 2,
                 {"2024年3月10日", "2024年3月9日", "2023年12月1日"},
                 {"2023年12月1日", "2024年3月9日", "2024年3月10日"},
                 {"2024年3月10日", "2024年3月9日", "2023年12月1日"}},
        SortCase{"ZeroFilledTimesAsText",
                 2,
                 {"2024-03-10 08:00:00", "2024-03-09 23:59:59", "2023-12-01 00:00:00", "2024-03-10 07:59:59"},
                 {"2023-12-01 00:00:00", "2024-03-09 23:59:59", "2024-03-10 07:59:59", "2024-03-10 08:00:00"},
                 {"2024-03-10 08:00:00", "2024-03-10 07:59:59", "2024-03-09 23:59:59", "2023-12-01 00:00:00"}},
        SortCase{"ColumnOneAlwaysText", 1, {"10", "9", "100"}, {"10", "100", "9"}, {"9", "100", "10"}},
        SortCase{"ChineseInGbkOrder",
                 2,
                 {"张三", "李四", "王五", "Apple", "123"},
                 {"123", "Apple", "李四", "王五", "张三"},
                 {"张三", "王五", "李四", "Apple", "123"}},
        // The kind is chosen again on each click: after the first sort the second row reads "10".
        SortCase{"KindChosenAfreshEachClick", 2, {"10", "-5", "9"}, {"-5", "10", "9"}, {"10", "9", "-5"}}),
    [](const ::testing::TestParamInfo<SortCase>& tested) { return std::string(tested.param.name); });

TEST(SortListCtrl, ComparisonKindComesFromTheSample)
{
    using K = CSortListCtrl::CompareKind;
    const struct
    {
        // The column is looked at before the sample: in column 1 even "123" and "9.5" are text,
        // whereas column 0 does recognise whole numbers.
        int column;
        const char* sample;
        // A point decides for Decimal before the date signs are considered, as "1.5年2月3日" shows. A
        // date needs its day as well as year and month. WholeNumber takes plain ASCII digits, so a
        // minus sign, a letter or full-width digits make the sample text.
        K kind;
    } cases[] = {
        {2, "9.5", K::Decimal}, {2, "2024年3月9日", K::Date}, {2, "2024年3月", K::Text},
        {2, "", K::Text},       {2, "123", K::WholeNumber},   {2, "-5", K::Text},
        {2, "12a", K::Text},    {2, "１２", K::Text},         {1, "123", K::Text},
        {1, "9.5", K::Text},    {0, "7", K::WholeNumber},     {2, "1.5年2月3日", K::Decimal},
    };
    // The samples hold Chinese text, so they are decoded as UTF-8.
    for (const auto& c : cases)
        EXPECT_EQ(CSortListCtrl::KindFromSample(c.column, QString::fromUtf8(c.sample)), c.kind)
            << c.column << " " << c.sample;
}

TEST(SortListCtrl, FewerThanTwoRowsSortAsText)
{
    // With one row the sample is empty, so even a column of numbers is text; nothing moves.
    CSortListCtrl list;
    Fill(list, 2, {"5"});
    list.SortColumn(2);
    EXPECT_EQ(Column(list, 2), QStringList{"5"});
    // With no rows at all there is no sample to read and nothing to move, and the sort must cope
    // with both.
    CSortListCtrl empty;
    empty.InsertColumn(0, QStringLiteral("a"));
    empty.SortColumn(0);
    EXPECT_EQ(empty.GetItemCount(), 0);
}

TEST(SortListCtrl, HeadingClicksSortAndMoveTheArrow)
{
    CSortListCtrl list;
    Fill(list, 2, {"3", "1", "2"});
    // The headings need a real layout on screen, because the clicks are aimed at positions taken
    // from the header.
    list.resize(400, 200);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    QHeaderView* header = list.horizontalHeader();
    auto clickHeading = [&](int column) {
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        // A header view receives its mouse events on its viewport, so the click is sent there and
        // not to the header itself.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    };

    clickHeading(2);
    EXPECT_EQ(Column(list, 2), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(list.GetHeaderCtrl()->SortColumn(), 2);
    EXPECT_TRUE(list.GetHeaderCtrl()->SortAscending());

    clickHeading(2);
    EXPECT_EQ(Column(list, 2), (QStringList{"3", "2", "1"}));
    EXPECT_FALSE(list.GetHeaderCtrl()->SortAscending());

    // Another column starts ascending again, and only it shows the arrow.
    clickHeading(0);
    EXPECT_EQ(list.GetHeaderCtrl()->SortColumn(), 0);
    EXPECT_TRUE(list.GetHeaderCtrl()->SortAscending());
    // The last sort left the labels as r0, r2, r1, so this order shows that the rows did move.
    EXPECT_EQ(Column(list, 0), (QStringList{"r0", "r1", "r2"}));
}

TEST(SortListCtrl, SelectionFocusAndMarkFollowTheirRowsThroughASort)
{
    CSortListCtrl list;
    Fill(list, 2, {"30", "10", "20", "40"});
    list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    // The last argument is the mask of bits to change. Row 0 keeps its selection, so two rows are
    // selected and one of them has the focus.
    list.SetItemState(2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    list.SetSelectionMark(2);
    // The search starts after the given index: -1 begins at the top, and -1 comes back when no
    // further row matches.
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 0);
    EXPECT_EQ(list.GetNextItem(0, LVNI_SELECTED), 2);
    EXPECT_EQ(list.GetNextItem(2, LVNI_SELECTED), -1);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_FOCUSED), 2);
    EXPECT_EQ(list.GetSelectedCount(), 2);

    list.SortColumn(2); // 10, 20, 30, 40: row "30" moves to 2, row "20" to 1
    EXPECT_EQ(list.GetItemState(2, LVIS_SELECTED), LVIS_SELECTED);
    EXPECT_EQ(list.GetItemState(1, LVIS_SELECTED | LVIS_FOCUSED), LVIS_SELECTED | LVIS_FOCUSED);
    // Row 0 now holds "10", which was not selected. A selection that stayed with its index would
    // still be found here.
    EXPECT_EQ(list.GetItemState(0, LVIS_SELECTED), 0u);
    EXPECT_EQ(list.GetSelectionMark(), 1);

    // Index -1 addresses all rows. State 0 under the selected mask clears the selection
    // everywhere.
    list.SetItemState(-1, 0, LVIS_SELECTED);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), -1);
}

TEST(SortListCtrl, RowsSharingItemDataStillSortSafely)
{
    // Against the owners' contract every row carries 0: all rows compare equal and stay put.
    CSortListCtrl list;
    list.InsertColumn(0, QStringLiteral("a"));
    QStringList values;
    for (int i = 0; i < 200; ++i) {
        // Gives a scrambled sequence, 0, 37, 74, 10, 47 and so on, that repeats after 101 rows, so
        // a comparison by text would visibly reorder it.
        values << QString::number((i * 37) % 101);
        // No item data is set, so each row keeps the initial 0.
        list.InsertItem(i, values.back());
    }
    list.SortColumn(0);
    EXPECT_EQ(Column(list, 0), values);
    // Among several matches the first row is returned, and -1 when there is none.
    EXPECT_EQ(list.FindItemByData(0), 0);
    EXPECT_EQ(list.FindItemByData(5), -1);
}

TEST(SortListCtrl, RowsColumnsAndMarkKeepTheirIndexes)
{
    CSortListCtrl list;
    // A row needs at least one column, so the insertion is refused with -1.
    EXPECT_EQ(list.InsertItem(0, QStringLiteral("no columns")), -1);
    list.InsertColumn(0, QStringLiteral("品名"));
    list.InsertColumn(1, QStringLiteral("单价"), LVCFMT_RIGHT, 80);
    EXPECT_EQ(list.GetColumnWidth(1), 80);
    EXPECT_EQ(list.InsertItem(5, QStringLiteral("a")), 0); // past the end appends
    EXPECT_EQ(list.InsertItem(0, QStringLiteral("b")), 0);
    EXPECT_EQ(list.GetItemText(1, 0), QStringLiteral("a"));
    // Two rows and two columns exist, so index 2 is just past the end in both directions. Writing
    // there is refused.
    EXPECT_FALSE(list.SetItemText(2, 0, QStringLiteral("none")));
    EXPECT_FALSE(list.SetItemText(0, 2, QStringLiteral("none")));
    // An unset cell and a row that does not exist both read as an empty string, so the text alone
    // cannot tell them apart.
    EXPECT_EQ(list.GetItemText(0, 1), QString());
    EXPECT_EQ(list.GetItemText(7, 0), QString());

    // The mark is on "a". It moves to 2 when "c" goes in above, returns to 1 when "c" is deleted,
    // and becomes -1 when "a" itself goes.
    list.SetSelectionMark(1);
    list.InsertItem(0, QStringLiteral("c")); // c b a
    EXPECT_EQ(list.GetSelectionMark(), 2);
    list.DeleteItem(0); // b a
    EXPECT_EQ(list.GetSelectionMark(), 1);
    list.DeleteItem(1);
    EXPECT_EQ(list.GetSelectionMark(), -1);
    list.DeleteAllItems();
    EXPECT_EQ(list.GetItemCount(), 0);
}

namespace {

// A window recording the commands it gets, as the sale-entry window's delete-line button would.
class CommandRecorder : public CDialog
{
public:
    explicit CommandRecorder(QWidget* parent = nullptr) : CDialog(parent)
    {
        auto* layout = new QVBoxLayout(this);
        list = new CSortListCtrl(this);
        layout->addWidget(list);
        list->InsertColumn(0, QStringLiteral("品名"));
        list->InsertItem(0, QStringLiteral("可乐"));
    }
    // Owned by the window as a Qt child, so this pointer is for access only.
    CSortListCtrl* list;
    QList<int> commands;

protected:
    // The id is logged before the base class handles it, so commands that nobody acts on are
    // recorded too.
    bool OnCommand(int id) override
    {
        commands << id;
        return CDialog::OnCommand(id);
    }
};

} // namespace

TEST(SortListCtrl, DeleteKeySendsTheDeleteLineCommandToItsWindow)
{
    // The outer window must be declared before the page. Locals are destroyed in reverse, so the
    // page leaves its parent first. The other way round, the parent would delete an object that
    // lives on the stack.
    CommandRecorder outer;
    CommandRecorder page(&outer);
    // A dialog is a window of its own even when it has a parent. Plain widget flags turn it into
    // an embedded page.
    page.setWindowFlags(Qt::Widget);

    QTest::keyClick(outer.list, Qt::Key_Delete);
    EXPECT_EQ(outer.commands, QList<int>{1008});

    // In a page the page is the parent window that gets it.
    QTest::keyClick(page.list, Qt::Key_Delete);
    EXPECT_EQ(page.commands, QList<int>{1008});
    // The page's command is not passed on, so the outer window still has just the one from its own
    // list.
    EXPECT_EQ(outer.commands, QList<int>{1008});

    // A window without that command ignores it; the list keeps its rows.
    EXPECT_EQ(outer.list->GetItemCount(), 1);
    // Other keys send no command.
    QTest::keyClick(outer.list, Qt::Key_A);
    EXPECT_EQ(outer.commands, QList<int>{1008});
}

TEST(SortListCtrl, ClickReportsRowAndColumnAndSetsTheMark)
{
    CSortListCtrl list;
    Fill(list, 2, {"3", "1", "2"});
    list.resize(400, 200);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    // The spies have to be connected before the click, since they record only what is emitted
    // afterwards.
    QSignalSpy clicks(&list, &CSortListCtrl::ItemClicked);
    QSignalSpy selection(&list, &CSortListCtrl::ItemSelectionChanged);
    // The rectangle is in viewport coordinates, which is why the click goes to the viewport.
    const QRect cell = list.visualItemRect(list.item(1, 2));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks[0][0].toInt(), 1);
    EXPECT_EQ(clicks[0][1].toInt(), 2);
    // One click may change the selection in several steps, so the number of signals is left open.
    EXPECT_GE(selection.count(), 1);
    EXPECT_EQ(list.GetSelectionMark(), 1);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
}

TEST(SortListCtrl, AppendedRowsKeepTheirTextsIndexesAndColumns)
{
    CSortListCtrl list;
    list.InsertColumn(0, QStringLiteral("序号"));
    list.InsertColumn(1, QStringLiteral("单号"), LVCFMT_RIGHT);
    // Takes index 0, so the appended rows have to continue at 1.
    list.InsertItem(0, QStringLiteral("first"));
    // A short row, an empty one and one wider than the list.
    list.AppendRows({{QStringLiteral("a")}, {}, {QStringLiteral("c"), QStringLiteral("c1"), QStringLiteral("extra")}});
    ASSERT_EQ(list.GetItemCount(), 4);
    // Missing texts become empty cells, and an empty row still counts as a row.
    EXPECT_EQ(Column(list, 0), (QStringList{"first", "a", "", "c"}));
    EXPECT_EQ(Column(list, 1), (QStringList{"", "", "", "c1"}));
    // AppendRows numbers the item data by row index, here 1 to 3. Row 0 came from InsertItem and
    // is left out of the check.
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(list.GetItemData(i), static_cast<quintptr>(i));
    EXPECT_EQ(list.FindItemByData(3), 3);

    // A column added later starts empty in every row; the texts after it move along.
    list.InsertColumn(2, QStringLiteral("日期"));
    // The surplus text "extra" was dropped when its row was appended, so it must not turn up now
    // that a third column exists.
    EXPECT_EQ(Column(list, 2), (QStringList{"", "", "", ""}));
    // The new column pushes the old columns 1 and 2 to 2 and 3, so "c1" is now read from column 2
    // and "b3" goes into column 3.
    list.InsertColumn(1, QStringLiteral("品名"));
    EXPECT_EQ(Column(list, 2), (QStringList{"", "", "", "c1"}));
    EXPECT_TRUE(list.SetItemText(2, 3, QStringLiteral("b3")));
    EXPECT_EQ(list.GetItemText(2, 3), QStringLiteral("b3"));
    EXPECT_EQ(list.GetItemText(2, 1), QString());
    // Deleting it shifts both back, so "c1" is in column 1 again and "b3" in column 2.
    EXPECT_TRUE(list.DeleteColumn(1));
    EXPECT_EQ(Column(list, 1), (QStringList{"", "", "", "c1"}));
    EXPECT_EQ(list.GetItemText(2, 2), QStringLiteral("b3"));

    EXPECT_TRUE(list.SetColumnHeading(1, QStringLiteral("No.")));
    EXPECT_EQ(list.GetColumnHeading(1), QStringLiteral("No."));
    // The column was created right-aligned. The mask drops the vertical bits, so only the
    // horizontal alignment is compared.
    EXPECT_EQ(list.model()->headerData(1, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() &
                  Qt::AlignHorizontal_Mask,
              Qt::AlignRight)
        << "a new heading keeps its column's alignment";
    // Three columns are left, 0 to 2, so index 3 is refused.
    EXPECT_FALSE(list.SetColumnHeading(3, QStringLiteral("none")));

    list.DeleteAllItems();
    EXPECT_EQ(list.GetItemCount(), 0);
    // Reading after the rows are gone must give an empty string and not a text left over from
    // before.
    EXPECT_EQ(list.GetItemText(0, 0), QString());
}
