// The query and statistics window on a real records file: the day query at opening, the fills,
// the criteria dialog behind it, deleting, reprinting and the menus.
#include "admin/MasterList.h"
#include "app/AppSettings.h"
#include "controls/SortListCtrl.h"
#include "platform/text/Text.h"
#include "platform/window/FileDialog.h"
#include "platform/window/Menu.h"
#include "receipt/ReceiptContent.h"
#include "records/QueryDialog.h"
#include "records/QueryStatDialog.h"
#include "records/RecordDetailDialog.h"
#include "sale/SaleDialog.h"
#include "spreadsheet/ExcelSheet.h"
#include "tests/receipt/ReceiptFixtures.h"
#include "tests/records/RecordsFixtures.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using receipt_testing::FakeSpooler;
using receipt_testing::FakeWindow;
using records_testing::StoredSale;
using records_testing::Today;
using testing_support::MessageBoxes;
using testing_support::ModalDriver;
using testing_support::TestFolder;

namespace {

// A popup menu as the window asked for it, answered with a chosen command.
struct Menus
{
    // Holds a copy of the menu, so its title, entries and greyed state can still be read after the
    // popup call has returned.
    struct Shown
    {
        CMenu menu;
        QPoint at;
    };
    // Popups in the order they were asked for. Nothing here empties the list, so a test that opens
    // a second menu must count on from the first.
    QList<Shown> shown;
    // The hook reads this when a popup opens, so a test sets it before sending the click. 0 stands
    // for closing the menu without a command.
    int choose = 0;

    // The hook captures this object's address and answers at once, without a menu appearing on
    // screen. The object must therefore stay where it is for as long as the hook is installed.
    Menus()
    {
        SetPopupMenuHook([this](const CMenu& m, const QPoint& at) {
            shown << Shown{m, at};
            return choose;
        });
    }
    // Puts an empty hook in place, because the installed one would otherwise keep pointing at a
    // destroyed object when the next test opens a menu.
    ~Menus() { SetPopupMenuHook({}); }
};

// A spooler that notes which receipt each job printed.
struct RecordingSpooler : FakeSpooler
{
    // Receipt numbers in the order of submission, which is how a test can tell the printing order.
    QStringList receipts;
    // The receipt content is shared and the next job fills it anew, so the number has to be noted
    // at the moment of submission. The job then goes on to the base class, which keeps its own
    // record of printers.
    int Submit(const QString& printer, const QByteArray& pdf, const QString& title, QString* error) override
    {
        receipts << Receipt().values[ValueReceiptNo];
        return FakeSpooler::Submit(printer, pdf, title, error);
    }
};

// Gives each test its own folder, message box recorder, menu hook and parent window, with an
// administrator signed in. The order of the members matters: the dialog is declared last and so is
// destroyed first, while the folder and the hooks it may use still exist. A test stores its sales
// and changes settings first, then calls Open, then compares the window with the database file.
struct QueryWindow : ::testing::Test
{
    TestFolder folder;
    MessageBoxes boxes;
    Menus menus;
    FakeWindow sale;
    // Null until Open is called; Head, Stats and the other helpers that read the window need it
    // set.
    std::unique_ptr<CQueryStatDialog> dlg;

    // The folder member already exists when this body runs, so the settings are loaded with it in
    // place. User and power are set after the load and hold whatever it brought; a test for an
    // ordinary user overrides the power before Open.
    QueryWindow()
    {
        LoadSettings();
        Settings().currentUserName = QStringLiteral("admin");
        Settings().currentUserPower = QStringLiteral("管理员");
    }

    // The sale's money and number are stored as given and need not agree with its lines: a sale of
    // 99 with 9 pieces still gets the one default line of 可乐 at 3. The remark ends in the last
    // digit of the number, so 0000003 carries 备注3.
    void Store(const QString& no, const QString& date, double money, double number,
               const QList<StoredSale::Line>& lines = {{QStringLiteral("可乐"), 1, 3}})
    {
        StoredSale s;
        s.no = no;
        s.date = date;
        s.money = money;
        s.number = number;
        s.remark = QStringLiteral("备注") + no.right(1);
        s.lines = lines;
        records_testing::Store(folder.RecordsFile(), s);
    }
    // Three sales today, one yesterday.
    void StoreDay()
    {
        // Today's three sales add up to 2 + 1 + 3 = 6 pieces and 10 + 5.5 + 7 = 22.5, the totals
        // that many tests below expect.
        Store(QStringLiteral("0000001"), Today(QStringLiteral("09:00:00")), 10, 2,
              {{QStringLiteral("可乐"), 2, 3}, {QStringLiteral("面包"), 1, 4}});
        Store(QStringLiteral("0000002"), Today(QStringLiteral("10:00:00")), 5.5, 1, {{QStringLiteral("雪碧"), 1, 5.5}});
        // The price 7/3 has no finite decimal form, yet three pieces of it must still show as a
        // line amount of 7.
        Store(QStringLiteral("0000003"), Today(QStringLiteral("11:00:00")), 7, 3,
              {{QStringLiteral("牛奶"), 3, 7.0 / 3}});
        // One second before today begins, so a day query with a loose lower bound would pick it
        // up. It is stored last in spite of its low number, and its default line makes it a match
        // for a search for 可乐.
        Store(QStringLiteral("0000000"),
              QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 23:59:59"), 99,
              9);
    }
    // The day query runs while the window is being created, so sales, user power and a damaged
    // file have to be in place before this call. No modal loop is started; the test keeps control
    // and dispatches commands itself.
    void Open()
    {
        dlg = std::make_unique<CQueryStatDialog>(&sale);
        dlg->Create();
    }
    // The list with one row per sale. The view with the lines beneath each sale is a separate
    // control, reached through DetailView.
    CSortListCtrl* Head() const { return dlg->HeaderView(); }
    // Reads the cells from top to bottom as they are shown now, so the result also reveals the
    // sort order, and blank cells stay in it as empty strings.
    QStringList Column(CSortListCtrl* list, int column) const
    {
        QStringList texts;
        for (int r = 0; r < list->GetItemCount(); ++r)
            texts << list->GetItemText(r, column);
        return texts;
    }
    QString Stats() const { return dlg->GetDlgItemText(CQueryStatDialog::IDC_STATS); }
    // Asks the database file and not the window, so a row that vanished from the list but not from
    // the file is noticed. The order is that of storing, which puts yesterday's 0000000 last after
    // StoreDay.
    QStringList StoredNumbers() const
    {
        return TestFolder::Query(folder.RecordsFile(), QStringLiteral("select NO from POS_RECORD order by recordId"));
    }
    // One entry per stored line, so a sale with two lines appears twice. StoreDay leaves 2 + 1 + 1
    // + 1 = 5 entries.
    QStringList StoredLineNumbers() const
    {
        return TestFolder::Query(folder.RecordsFile(),
                                 QStringLiteral("select NO from POS_RECORD_DETAIL order by rowid"));
    }
};

} // namespace

TEST_F(QueryWindow, OpensOnTodaysSalesWithTheirTotals)
{
    StoreDay();
    Open();
    CSortListCtrl* head = Head();
    // isVisibleTo asks whether the list would show if the dialog did, so the check does not depend
    // on the dialog being on screen.
    EXPECT_TRUE(head->isVisibleTo(dlg.get()));
    EXPECT_FALSE(dlg->DetailView()->isVisibleTo(dlg.get()));
    const QStringList headings = {"序",     "销售票号", "销售时间", "数量", "金额",    "实收金额",
                                  "收银员", "备注",     "客户",     "电话", "付款方式"};
    // The paid amount in column 5 has width 0: it is out of sight but still a column with
    // contents, which the export relies on.
    const QList<int> widths = {29, 93, 133, 57, 78, 0, 67, 100, 67, 90, 70};
    ASSERT_EQ(head->GetColumnCount(), 11);
    for (int c = 0; c < 11; ++c) {
        EXPECT_EQ(head->GetColumnHeading(c), headings[c]);
        EXPECT_EQ(head->GetColumnWidth(c), widths[c]);
    }
    // Yesterday's sale stays out, although it is in the same file.
    EXPECT_EQ(Column(head, 1), (QStringList{"0000001", "0000002", "0000003"}));
    EXPECT_EQ(Column(head, 0), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(Column(head, 4), (QStringList{"10", "5.5", "7"}));
    EXPECT_EQ(Column(head, 5), Column(head, 4));
    EXPECT_EQ(head->GetItemText(1, 2), Today(QStringLiteral("10:00:00")));
    EXPECT_EQ(head->GetItemText(2, 7), QStringLiteral("备注3"));
    // After a fill the item data of a row equals its index, counted from 0, while the visible
    // number in column 0 counts from 1.
    for (int r = 0; r < head->GetItemCount(); ++r)
        EXPECT_EQ(head->GetItemData(r), static_cast<quintptr>(r));
    EXPECT_EQ(Stats(), QStringLiteral("查询结果统计：销售数量：6   销售金额：22.5"));
    EXPECT_EQ(head->GetRowHeight(), 18);
    EXPECT_EQ(head->GetBkColor(), QColor(135, 215, 215));
    // Asks the dialog for its own focus widget, which is known even when the dialog is not the
    // active window.
    EXPECT_EQ(dlg->focusWidget(), dlg->GetDlgItem(CQueryStatDialog::IDC_QUICK_TEXT));
    EXPECT_FALSE(dlg->GetDlgItem(CQueryStatDialog::IDC_DETAILS)->isEnabled());
    EXPECT_TRUE(boxes.Calls().isEmpty());
    // Takes the larger of the layout's hint and the explicitly set minimum, separately for width
    // and height, since either can keep a window from shrinking.
    const QSize minimum = dlg->minimumSizeHint().expandedTo(dlg->minimumSize());
    EXPECT_LE(minimum.width(), 1000);
    EXPECT_LE(minimum.height(), 700);
}

TEST_F(QueryWindow, ADayWithoutSalesOpensEmptyWithZeroTotals)
{
    // The only sale lies outside today, so the query succeeds and finds nothing. That is a
    // different case from a file that cannot be opened.
    Store(QStringLiteral("0000009"),
          QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 12:00:00"), 9, 1);
    Open();
    EXPECT_EQ(Head()->GetItemCount(), 0);
    // A query without results still writes its totals, as 0 and 0.
    EXPECT_EQ(Stats(), QStringLiteral("查询结果统计：销售数量：0   销售金额：0"));
}

TEST_F(QueryWindow, TotalsAboveAMillionAreWrittenInFull)
{
    // The sums are 1000000 + 2500000 = 3500000 and 1234567.5 + 1000000.25 = 2234567.75. A default
    // six-digit float format would turn the second into 2.23457e+06.
    Store(QStringLiteral("0000001"), Today(QStringLiteral("09:00:00")), 1234567.5, 1000000);
    Store(QStringLiteral("0000002"), Today(QStringLiteral("09:30:00")), 1000000.25, 2500000);
    Open();
    EXPECT_EQ(Stats(), QStringLiteral("查询结果统计：销售数量：3500000   销售金额：2234567.75"));
}

TEST_F(QueryWindow, ARecordsFileThatCannotBeOpenedLeavesTheWindowEmpty)
{
    // Set before Open, because the buttons are enabled or greyed while the window is created.
    Settings().currentUserPower = QStringLiteral("普通用户");
    QFile file(folder.RecordsFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // An SQLite file has to begin with a fixed header, so a file filled with the letter x is
    // refused as a database.
    file.write(QByteArray(4096, 'x'));
    file.close();
    Open();
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("不能打开数据库")});
    EXPECT_EQ(Head()->GetItemCount(), 0);
    // The label keeps this neutral text because no query ran. Zero totals here would claim a day
    // without sales.
    EXPECT_EQ(Stats(), QStringLiteral("统计信息"));
    EXPECT_FALSE(dlg->GetDlgItem(CQueryStatDialog::IDC_MANAGE)->isEnabled());
    EXPECT_FALSE(dlg->GetDlgItem(CQueryStatDialog::IDC_EXPORT)->isEnabled());
    // A search then says the same and changes nothing.
    boxes.Clear();
    dlg->Dispatch(CQueryStatDialog::IDC_SEARCH);
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("不能打开数据库")});
}

TEST_F(QueryWindow, AnOrdinaryUserFindsAndOpensButNeitherDeletesPrintsExportsNorManages)
{
    StoreDay();
    Settings().currentUserPower = QStringLiteral("普通用户");
    Open();
    EXPECT_FALSE(dlg->GetDlgItem(CQueryStatDialog::IDC_MANAGE)->isEnabled());
    EXPECT_FALSE(dlg->GetDlgItem(CQueryStatDialog::IDC_EXPORT)->isEnabled());
    EXPECT_TRUE(dlg->GetDlgItem(CQueryStatDialog::IDC_QUERY)->isEnabled());
    EXPECT_TRUE(dlg->GetDlgItem(CQueryStatDialog::IDC_SEARCH)->isEnabled());
    // The context menu appears only when a row is selected, so the selection comes first.
    SelectListRow(Head(), 0);
    // The hook returns this id whether or not the entry is greyed, so the code that asked for the
    // menu has to discard a disabled choice.
    menus.choose = CQueryStatDialog::ID_DELETE_RECORDS;
    const QPoint at = Head()->visualItemRect(Head()->item(0, 1)).center();
    // The event goes to the viewport, in whose coordinates the item rectangle is given. The global
    // position travels along and is where the menu is expected to open.
    QContextMenuEvent right(QContextMenuEvent::Mouse, at, Head()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(Head()->viewport(), &right);
    ASSERT_EQ(menus.shown.size(), 1);
    const CMenu& menu = menus.shown[0].menu;
    EXPECT_EQ(menu.title, QStringLiteral("查询时的右键菜单"));
    ASSERT_EQ(menu.entries.size(), 5);
    EXPECT_EQ(menu.entries[0].text, QStringLiteral("查看记录详情(&T)..."));
    EXPECT_TRUE(menu.entries[0].enabled);
    // An entry with id 0 carries no command but counts among the five, so positions in the list
    // are not command numbers.
    EXPECT_EQ(menu.entries[1].id, 0);
    EXPECT_FALSE(menu.Find(CQueryStatDialog::ID_DELETE_RECORDS)->enabled);
    EXPECT_FALSE(menu.Find(CQueryStatDialog::ID_PRINT_RECORDS)->enabled);
    EXPECT_EQ(menus.shown[0].at, Head()->viewport()->mapToGlobal(at));
    // The greyed command cannot be chosen: nothing was asked and nothing deleted.
    EXPECT_TRUE(boxes.Calls().isEmpty());
    EXPECT_EQ(StoredNumbers().size(), 4);

    // Nor do the commands run when they arrive without their button or menu.
    RecordingSpooler spooler;
    // A working printer is set up on purpose: if nothing prints below, the want of a printer
    // cannot be the reason.
    spooler.Add(QStringLiteral("收银台"), true);
    Settings().printerName = QStringLiteral("收银台");
    menus.choose = 0;
    int opened = 0;
    // Counts whatever dialog a command might open and cancels it, so a command that does run shows
    // up as a failed count and not as a test that hangs.
    ModalDriver driver([&](CDialog&) {
        ++opened;
        return static_cast<int>(IDCANCEL);
    });
    // Dispatch goes straight to the handlers, past greyed buttons and menu entries. Each of these
    // commands therefore has to check the user's power itself.
    for (int id : {CQueryStatDialog::ID_DELETE_RECORDS, CQueryStatDialog::ID_PRINT_RECORDS,
                   CQueryStatDialog::IDC_EXPORT, CQueryStatDialog::IDC_MANAGE, CQueryStatDialog::ID_RESTORE_DATABASE,
                   CQueryStatDialog::ID_BACKUP_DATABASE, CQueryStatDialog::ID_NEW_LEDGER})
        dlg->Dispatch(id);
    EXPECT_EQ(opened, 0);
    // Still the one menu from the right-click above, so the manage command did not drop its own.
    EXPECT_EQ(menus.shown.size(), 1);
    EXPECT_TRUE(boxes.Calls().isEmpty());
    EXPECT_TRUE(spooler.receipts.isEmpty());
    EXPECT_EQ(StoredNumbers().size(), 4);
}

TEST_F(QueryWindow, RightClickWithoutASelectionShowsNoMenu)
{
    StoreDay();
    Open();
    // Only the context-menu event is sent, with no mouse press before it, so nothing becomes
    // selected on the way.
    const QPoint at(5, 5);
    QContextMenuEvent right(QContextMenuEvent::Mouse, at, Head()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(Head()->viewport(), &right);
    EXPECT_TRUE(menus.shown.isEmpty());
}

TEST_F(QueryWindow, ALeftClickEnablesDetailsOnlyOnARow)
{
    StoreDay();
    Open();
    CSortListCtrl* head = Head();
    QWidget* details = dlg->GetDlgItem(CQueryStatDialog::IDC_DETAILS);
    // A real click on the viewport is needed here, since setting the selection from code would
    // bypass the mouse handling under test.
    QTest::mouseClick(head->viewport(), Qt::LeftButton, {}, head->visualItemRect(head->item(1, 1)).center());
    EXPECT_TRUE(details->isEnabled());
    EXPECT_EQ(head->GetSelectionMark(), 1);
    // A click below the last row selects nothing.
    QTest::mouseClick(head->viewport(), Qt::LeftButton, {}, QPoint(10, head->viewport()->height() - 3));
    // Stops the test if the click hit a row after all, as the two checks that follow would then
    // mean nothing.
    ASSERT_EQ(head->GetSelectedCount(), 0);
    EXPECT_FALSE(details->isEnabled());
    EXPECT_EQ(head->GetSelectionMark(), -1);
}

TEST_F(QueryWindow, TheCriteriaDialogRefillsTheListAndStaysOpen)
{
    StoreDay();
    Open();
    int queries = 0;
    bool stayedOpen = false;
    {
        // The dialog runs modally inside the Dispatch below, so everything that needs it open has
        // to happen in this callback. The value returned at the end is what closes it.
        ModalDriver driver([&](CDialog& d) {
            auto* q = qobject_cast<CQueryDialog*>(&d);
            if (!q)
                return static_cast<int>(IDCANCEL);
            EXPECT_EQ(q->windowTitle(), QStringLiteral("查询"));
            // 无限 stands for a bound that is not set.
            EXPECT_EQ(q->GetDlgItemText(CQueryDialog::IDC_LOWER), QStringLiteral("无限"));
            EXPECT_FALSE(q->GetDlgItem(CQueryDialog::IDC_START)->isEnabled());
            EXPECT_TRUE(q->IsDlgButtonChecked(CQueryDialog::IDC_FUZZY));
            EXPECT_LE(q->minimumSizeHint().width(), 1000);
            EXPECT_LE(q->minimumSizeHint().height(), 700);
            q->SetDlgItemText(CQueryDialog::IDC_PRODUCT, QStringLiteral("可乐"));
            q->Dispatch(IDOK);
            ++queries;
            // A product is looked for in the lines of a sale, and the criteria are not tied to
            // today: 0000001 and yesterday's 0000000 both contain 可乐. The list behind is already
            // refilled while the dialog is still open.
            EXPECT_EQ(Column(Head(), 1), (QStringList{"0000001", "0000000"}));
            q->Dispatch(IDOK);
            ++queries;
            // Noted here because the dialog ends as soon as the callback returns.
            stayedOpen = !q->IsEnded();
            // The product is emptied so that the bounds alone decide. Of the amounts 10, 5.5, 7
            // and 99, the range 6 to 10 keeps 10 and 7, which shows that the upper bound itself is
            // included.
            q->SetDlgItemText(CQueryDialog::IDC_PRODUCT, QString());
            q->SetDlgItemText(CQueryDialog::IDC_LOWER, QStringLiteral("6"));
            q->SetDlgItemText(CQueryDialog::IDC_UPPER, QStringLiteral("10"));
            q->Dispatch(IDOK);
            return static_cast<int>(IDCANCEL);
        });
        dlg->Dispatch(CQueryStatDialog::IDC_QUERY);
    }
    // Counts the first two OKs; the third shows its effect in the list below. A count of 0 would
    // mean that the callback never met the criteria dialog.
    EXPECT_EQ(queries, 2);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(Column(Head(), 1), (QStringList{"0000001", "0000003"}));
    EXPECT_EQ(Stats(), QStringLiteral("查询结果统计：销售数量：5   销售金额：17"));
    // The view box refills with the last criteria, lines under each sale; only sales count.
    dlg->CheckDlgButton(CQueryStatDialog::IDC_SHOW_DETAILS, true);
    // CheckDlgButton merely sets the box, so the command has to be dispatched for the window to
    // switch views and query again.
    dlg->Dispatch(CQueryStatDialog::IDC_SHOW_DETAILS);
    CSortListCtrl* detail = dlg->DetailView();
    EXPECT_TRUE(detail->isVisibleTo(dlg.get()));
    EXPECT_FALSE(Head()->isVisibleTo(dlg.get()));
    // The number stands in the row of the sale, and the rows of its lines leave the cell blank.
    // That is how two sales with three lines make five rows.
    EXPECT_EQ(Column(detail, 1), (QStringList{"0000001", "", "", "0000003", ""}));
    EXPECT_EQ(Column(detail, 2), (QStringList{Today(QStringLiteral("09:00:00")), "可乐", "面包",
                                              Today(QStringLiteral("11:00:00")), "牛奶"}));
    // A sale's row shows its stored amount and a line shows quantity times price: 10, then 2 × 3 =
    // 6 and 1 × 4 = 4; 7, then 3 × 7/3 = 7.
    EXPECT_EQ(Column(detail, 4), (QStringList{"10", "6", "4", "7", "7"}));
    EXPECT_EQ(Column(detail, 0), (QStringList{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(detail->GetColumnHeading(2), QStringLiteral("销售时间（商品名）"));
    // Adding up all five rows would give 34, so the total has to skip the lines.
    EXPECT_EQ(Stats(), QStringLiteral("查询结果统计：销售数量：5   销售金额：17"));
    const int w = dlg->width();
    const int h = dlg->height();
    // The view is placed in proportion to the window with whole-number division, so the order of
    // multiplying and dividing matters. A window of 1000 by 700 gives x 22, y 90, width 961 and
    // height 495.
    EXPECT_EQ(detail->geometry(), QRect(w / 45, h * 9 / 70, w * 50 / 52, h * 198 / 280));
    // A quick search with the box ticked fills the detail view too.
    dlg->SetDlgItemText(CQueryStatDialog::IDC_QUICK_TEXT, QStringLiteral("02"));
    // The quick text matches part of a number, so 02 finds 0000002. This search also replaces the
    // earlier criteria: unticking the box below refills the header view with 0000002 and not with
    // the range 6 to 10.
    dlg->Dispatch(CQueryStatDialog::IDC_SEARCH);
    EXPECT_EQ(Column(detail, 1), (QStringList{"0000002", ""}));
    dlg->CheckDlgButton(CQueryStatDialog::IDC_SHOW_DETAILS, false);
    dlg->Dispatch(CQueryStatDialog::IDC_SHOW_DETAILS);
    EXPECT_EQ(Column(Head(), 1), QStringList{"0000002"});
}

TEST_F(QueryWindow, TheWheelStepsTheBoundsWithinTheirFloors)
{
    Open();
    CQueryDialog q(dlg.get());
    q.Create();
    // Qt reports a focus widget for the application only while a window is active, and the bounds
    // react to gaining and losing the focus.
    QApplication::setActiveWindow(&q);
    auto* lower = qobject_cast<QLineEdit*>(q.GetDlgItem(CQueryDialog::IDC_LOWER));
    auto* upper = qobject_cast<QLineEdit*>(q.GetDlgItem(CQueryDialog::IDC_UPPER));
    quint64 time = 1000;
    // Sends one notch of the wheel, which Qt counts as 120 units, up or down. Each event gets a
    // later time stamp than the one before, so two steps cannot be taken for the same event.
    auto wheel = [&](QWidget* over, bool up) {
        QWheelEvent e(QPointF(2, 2), over->mapToGlobal(QPointF(2, 2)), QPoint(), QPoint(0, up ? 120 : -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        e.setTimestamp(++time);
        QApplication::sendEvent(over, &e);
    };
    lower->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), lower);
    EXPECT_EQ(lower->text(), QString()) << "无限 makes way for a number";
    wheel(lower, false);
    // Compared as a number, because what matters after a step down from an empty box is the value
    // 0.
    EXPECT_EQ(text::LeadingInt(lower->text()), 0);
    wheel(lower, true);
    EXPECT_EQ(lower->text(), QStringLiteral("1"));
    // Two steps down from 1 would reach -1, but the lower bound stops at 0.
    wheel(lower, false);
    wheel(lower, false);
    EXPECT_EQ(lower->text(), QStringLiteral("0"));
    upper->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), upper);
    {
        EXPECT_EQ(lower->text(), QStringLiteral("0"));
        wheel(upper, true);
        wheel(upper, true);
        EXPECT_EQ(upper->text(), QStringLiteral("2"));
        // Two steps down from 2 would reach 0, but the upper bound stops at 1, one above the floor
        // of the lower bound.
        wheel(upper, false);
        wheel(upper, false);
        EXPECT_EQ(upper->text(), QStringLiteral("1"));
        // The lower bound is emptied while it has the focus. Its 无限 comes back when the focus
        // leaves, so the events must be processed before the text is checked.
        lower->setFocus();
        lower->clear();
        upper->setFocus();
        QApplication::processEvents();
        EXPECT_EQ(lower->text(), QStringLiteral("无限")) << "an empty bound shows 无限 again";
        // A bound typed past the highest amount stays as typed; it never wraps round.
        for (const char* typed : {"99999999", "99999999999"}) {
            // The first value fits a 32-bit integer and the second, beyond 2147483647, does not.
            // The step up has to leave both alone.
            upper->setText(QString::fromLatin1(typed));
            wheel(upper, true);
            EXPECT_EQ(upper->text(), QString::fromLatin1(typed));
        }
    }
    // Letters, a point and Chinese committed by the input method never reach a bound.
    lower->setFocus();
    lower->setText(QStringLiteral("5"));
    // Puts the caret behind the 5 with nothing selected, so typed characters are appended. Of a.7
    // the letter and the point are dropped and the 7 stays, which gives 57.
    lower->end(false);
    QTest::keyClicks(lower, QStringLiteral("a.7"));
    // Text committed by an input method does not arrive as key presses, so a filter on keys alone
    // would let it through. It is sent separately for that reason.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("五"));
    QApplication::sendEvent(lower, &commit);
    EXPECT_EQ(lower->text(), QStringLiteral("57"));
}

TEST_F(QueryWindow, DeletingTheLastRowAndAnotherRowSelectsTheRightNeighbour)
{
    StoreDay();
    Open();
    CSortListCtrl* head = Head();
    SelectListRow(head, 2);
    // The answer has to be ready before the command, because the question is asked and answered
    // within Dispatch.
    boxes.Answer(IDYES);
    dlg->Dispatch(CQueryStatDialog::ID_DELETE_RECORDS);
    ASSERT_EQ(boxes.Calls().size(), 1);
    EXPECT_EQ(boxes.Calls()[0].text, QStringLiteral("真的要删除票号为 0000003 的记录吗？"));
    EXPECT_EQ(boxes.Calls()[0].caption, QStringLiteral("注意"));
    EXPECT_EQ(boxes.Calls()[0].type, static_cast<unsigned>(MB_YESNO | MB_ICONWARNING));
    EXPECT_EQ(Column(head, 1), (QStringList{"0000001", "0000002"}));
    // The deleted row was the last, so there is no row left at index 2 and the selection moves up
    // to the new last row, 1.
    EXPECT_EQ(FirstSelectedRow(head), 1);
    EXPECT_EQ(head->GetSelectedCount(), 1);
    EXPECT_EQ(StoredNumbers(), (QStringList{"0000001", "0000002", "0000000"}));
    EXPECT_FALSE(StoredLineNumbers().contains(QStringLiteral("0000003")));

    // Index -1 addresses all rows, as in the Windows list control, and clears the selection the
    // first deletion left behind. Otherwise two rows would be selected and the question for
    // several rows would come.
    head->SetItemState(-1, 0, LVIS_SELECTED);
    SelectListRow(head, 0);
    boxes.Answer(IDYES);
    dlg->Dispatch(CQueryStatDialog::ID_DELETE_RECORDS);
    EXPECT_EQ(Column(head, 1), QStringList{"0000002"});
    // A row other than the last was deleted, so the selection stays at its index, where the next
    // sale has moved up.
    EXPECT_EQ(FirstSelectedRow(head), 0);
    EXPECT_EQ(StoredNumbers(), (QStringList{"0000002", "0000000"}));
    // Both lines of 0000001 went with it, while yesterday's line, which the window never showed,
    // is untouched.
    EXPECT_EQ(StoredLineNumbers(), (QStringList{"0000002", "0000000"}));
    // The totals are those of the query, not recomputed.
    EXPECT_EQ(Stats(), QStringLiteral("查询结果统计：销售数量：6   销售金额：22.5"));

    // No keeps everything.
    boxes.Answer(IDNO);
    dlg->Dispatch(CQueryStatDialog::ID_DELETE_RECORDS);
    EXPECT_EQ(Column(head, 1), QStringList{"0000002"});
    EXPECT_EQ(StoredNumbers().size(), 2);
}

TEST_F(QueryWindow, DeletingSeveralRowsAsksOnceAndTakesThemAll)
{
    StoreDay();
    Open();
    CSortListCtrl* head = Head();
    head->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    // Row 1 between them stays. Removing row 0 first shifts row 2 to index 1, so the deletion must
    // not go on using the old indexes upwards.
    head->SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    boxes.Answer(IDYES);
    dlg->Dispatch(CQueryStatDialog::ID_DELETE_RECORDS);
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("真的要删除所选中的多条记录吗？")});
    EXPECT_EQ(Column(head, 1), QStringList{"0000002"});
    EXPECT_EQ(StoredNumbers(), (QStringList{"0000002", "0000000"}));
    EXPECT_EQ(StoredLineNumbers(), (QStringList{"0000002", "0000000"}));
}

TEST_F(QueryWindow, ADeletionThatFailsHalfWayLeavesTheSalesAsTheyWere)
{
    StoreDay();
    Open();
    // The lines refuse to go after the sale rows went.
    TestFolder::Exec(folder.RecordsFile(),
                     QStringLiteral("create trigger refuse before delete on POS_RECORD_DETAIL when old.NO = '0000003' "
                                    "begin select raise(abort, 'injected failure'); end"));
    // The trigger refuses only the lines of 0000003. The other selected sale, 0000001, could be
    // deleted on its own, so the file stays whole only if both go in one transaction.
    CSortListCtrl* head = Head();
    head->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    head->SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    boxes.Answer(IDYES);
    dlg->Dispatch(CQueryStatDialog::ID_DELETE_RECORDS);
    // The question comes first and the error second, and the error passes on the text the database
    // gave.
    ASSERT_EQ(boxes.Calls().size(), 2);
    EXPECT_TRUE(boxes.Calls()[1].text.contains(QStringLiteral("injected failure")));
    EXPECT_EQ(StoredNumbers(), (QStringList{"0000001", "0000002", "0000003", "0000000"}));
    EXPECT_EQ(StoredLineNumbers().size(), 5);
    // The rows stay in the list as well, so the window goes on showing what the file holds.
    EXPECT_EQ(Column(head, 1), (QStringList{"0000001", "0000002", "0000003"}));

    // The same once more with the refused sale alone, since a single selected row is asked about
    // in its own way and must be kept whole too.
    SelectListRow(head, 2);
    head->SetItemState(0, 0, LVIS_SELECTED);
    boxes.Answer(IDYES);
    dlg->Dispatch(CQueryStatDialog::ID_DELETE_RECORDS);
    EXPECT_EQ(StoredNumbers(), (QStringList{"0000001", "0000002", "0000003", "0000000"}));
    EXPECT_EQ(head->GetItemCount(), 3);
}

TEST_F(QueryWindow, ReprintingPrintsTheSelectedSalesBottomFirstFromTheirStoredLines)
{
    RecordingSpooler spooler;
    spooler.Add(QStringLiteral("收银台"), true);
    StoreDay();
    Settings().printerName = QStringLiteral("收银台");
    Settings().showPrintDone = false;
    // Asking for another copy and the second printer are both switched on, so their absence below
    // is due to the reprint and not to the settings. The message after printing is off, which
    // leaves the message boxes empty unless something else speaks up.
    Settings().askPrintAgain = true;
    Settings().secondPrinterOn = true;
    Open();
    CSortListCtrl* head = Head();
    head->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    head->SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    // Chosen before the event is sent, because the hook answers while the event is being handled.
    menus.choose = CQueryStatDialog::ID_PRINT_RECORDS;
    const QPoint at = head->visualItemRect(head->item(1, 1)).center();
    QContextMenuEvent right(QContextMenuEvent::Mouse, at, head->viewport()->mapToGlobal(at));
    QApplication::sendEvent(head->viewport(), &right);
    // One copy each on the current printer: no question, no second printer.
    EXPECT_EQ(spooler.receipts, (QStringList{"0000002", "0000001"}));
    EXPECT_EQ(spooler.JobPrinters(), (QStringList{"收银台", "收银台"}));
    EXPECT_TRUE(boxes.Calls().isEmpty());
    // The shared content still holds the last job. The lower row, 0000002, printed first, so this
    // is 0000001 with its two lines.
    const ReceiptContent& r = Receipt();
    EXPECT_EQ(r.values[ValueItemCount], QStringLiteral("2"));
    // Goods start at index 1 of the items, so index 2 is the second line of the sale.
    EXPECT_EQ(r.items[1][0], QStringLiteral("可乐"));
    EXPECT_EQ(r.items[2][0], QStringLiteral("面包"));
    EXPECT_EQ(r.values[ValueAmountTotal], QStringLiteral("10"));
    EXPECT_EQ(r.values[ValueChange], QStringLiteral("0"));
}

// A spooler that takes the connection and never answers costs the sale its print, not its record:
// the sale is stored once, under the number it showed, and prints from the records once the
// spooler answers again.
TEST_F(QueryWindow, ASaleWhoseSpoolerNeverAnsweredIsStoredOnceAndPrintsFromTheRecords)
{
    // Written to the settings file first and then loaded again, since the fixture loaded the
    // settings before this change. The user is set again after the load for the same reason as in
    // the fixture.
    TestFolder::Exec(folder.SettingsFile(), QStringLiteral("update INFO set ifSave='1', remark2='0'"));
    LoadSettings();
    Settings().currentUserName = QStringLiteral("admin");
    Settings().currentUserPower = QStringLiteral("管理员");
    {
        // Takes out any test spooler, so that printing takes the ordinary way and meets the silent
        // scheduler created next. The scheduler and the till live in this block and are gone
        // before the query window opens.
        print::SetSpoolerForTests(nullptr);
        testing_support::SilentScheduler scheduler;
        CSaleDialog till;
        till.Create();
        till.m_productName = QStringLiteral("可乐");
        till.m_price = QStringLiteral("3.35");
        till.m_amount = QStringLiteral("3.35");
        // Moves the member values into the controls, as UpdateData(false) does in MFC. The OK that
        // follows turns them into a line of the sale.
        till.UpdateData(false);
        till.Dispatch(IDOK);
        ASSERT_EQ(till.Lines()->GetItemCount(), 1);
        // F5 in the product box finishes the sale: it stores and prints it. The failed print shows
        // up as the one message below.
        QTest::keyClick(till.GetDlgItem(CSaleDialog::IDC_PRODUCT), Qt::Key_F5);
        EXPECT_EQ(boxes.Texts(),
                  QStringList{QStringLiteral("获取打印机失败，请确认打印机硬件及驱动程序是否已安装好！")});
        EXPECT_EQ(till.Lines()->GetItemCount(), 0) << "the sale is done with";
        // The sale took 0000000, so the till has moved on to the next number even though nothing
        // was printed.
        EXPECT_EQ(till.GetDlgItemText(CSaleDialog::IDC_RECEIPT_NO), QStringLiteral("0000001"));
    }
    // Exactly one sale and one line: a failed print must neither drop the record nor store it a
    // second time.
    EXPECT_EQ(StoredNumbers(), QStringList{QStringLiteral("0000000")});
    EXPECT_EQ(StoredLineNumbers(), QStringList{QStringLiteral("0000000")});

    // Forgets the till's printer message, so that the check for an empty list at the end speaks
    // for the reprint alone.
    boxes.Clear();
    RecordingSpooler spooler;
    spooler.Add(QStringLiteral("收银台"), true);
    Settings().printerName = QStringLiteral("收银台");
    Settings().showPrintDone = false;
    Open();
    CSortListCtrl* head = Head();
    ASSERT_EQ(Column(head, 1), QStringList{QStringLiteral("0000000")});
    head->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    menus.choose = CQueryStatDialog::ID_PRINT_RECORDS;
    const QPoint at = head->visualItemRect(head->item(0, 1)).center();
    QContextMenuEvent right(QContextMenuEvent::Mouse, at, head->viewport()->mapToGlobal(at));
    QApplication::sendEvent(head->viewport(), &right);
    EXPECT_EQ(spooler.receipts, QStringList{QStringLiteral("0000000")});
    EXPECT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join(QLatin1Char('/')).toStdString();
    // Name and amount come from the stored record, as the till that took the sale no longer
    // exists.
    EXPECT_EQ(Receipt().items[1][0], QStringLiteral("可乐"));
    EXPECT_EQ(Receipt().values[ValueAmountTotal], QStringLiteral("3.35"));
}

TEST_F(QueryWindow, DetailsOpenTheSelectedSaleAndTheSavedValuesComeBack)
{
    StoreDay();
    Open();
    CSortListCtrl* head = Head();
    SelectListRow(head, 1);
    bool opened = false;
    {
        // Runs while the detail window is open. It checks what was handed over from the selected
        // row, changes two fields and saves.
        ModalDriver driver([&](CDialog& d) {
            auto* e = qobject_cast<CRecordDetailDialog*>(&d);
            if (!e)
                return static_cast<int>(IDCANCEL);
            opened = true;
            EXPECT_EQ(e->m_receiptNo, QStringLiteral("0000002"));
            EXPECT_EQ(e->m_timeText, Today(QStringLiteral("10:00:00")));
            EXPECT_EQ(e->GetDlgItemText(CRecordDetailDialog::IDC_TOTAL), QStringLiteral("5.5"));
            e->SetDlgItemText(CRecordDetailDialog::IDC_REMARK, QStringLiteral("改过"));
            e->SetDlgItemText(CRecordDetailDialog::IDC_TOTAL, QStringLiteral("5"));
            e->Dispatch(CRecordDetailDialog::IDC_SAVE);
            // The window ends with Cancel after saving, so the list must take over saved values
            // whatever the way the window was closed.
            return static_cast<int>(IDCANCEL);
        });
        // A double-click on the row opens the details without the button.
        QTest::mouseDClick(head->viewport(), Qt::LeftButton, {}, head->visualItemRect(head->item(1, 1)).center());
    }
    ASSERT_TRUE(opened);
    EXPECT_EQ(head->GetItemText(1, 4), QStringLiteral("5"));
    // The hidden paid amount follows the changed total, which keeps columns 4 and 5 equal as they
    // were after the fill.
    EXPECT_EQ(head->GetItemText(1, 5), QStringLiteral("5"));
    EXPECT_EQ(head->GetItemText(1, 7), QStringLiteral("改过"));
    EXPECT_EQ(head->GetItemText(1, 3), QStringLiteral("1"));
    // The change from 5.5 to 5 does not reach the totals, which still give 22.5 from the last
    // query and not 22.
    EXPECT_EQ(Stats(), QStringLiteral("查询结果统计：销售数量：6   销售金额：22.5"));
}

TEST_F(QueryWindow, TheMaintenanceMenuDropsDownUnderItsButton)
{
    Open();
    menus.choose = CQueryStatDialog::ID_BACKUP_DATABASE;
    // The backup command is the chosen one, so the dialog it opens is cancelled and nothing is
    // written.
    ModalDriver cancel([](CDialog&) { return IDCANCEL; });
    dlg->Dispatch(CQueryStatDialog::IDC_MANAGE);
    ASSERT_EQ(menus.shown.size(), 1);
    const CMenu& menu = menus.shown[0].menu;
    EXPECT_EQ(menu.title, QStringLiteral("管理数据库"));
    QList<int> ids;
    QStringList texts;
    for (const CMenu::Entry& e : menu.entries) {
        ids << e.id;
        texts << e.text;
    }
    // The numbers are written out so that a changed command id is noticed; the zeros are the
    // entries between the commands.
    EXPECT_EQ(ids, (QList<int>{32773, 0, 32774, 0, 32776}));
    EXPECT_EQ(texts[0], QStringLiteral("导入恢复数据库(&I)..."));
    EXPECT_EQ(texts[2], QStringLiteral("导出备份数据库(&O)..."));
    EXPECT_EQ(texts[4], QStringLiteral("重新记账(&R)"));
    QWidget* button = dlg->GetDlgItem(CQueryStatDialog::IDC_MANAGE);
    // The lower left corner of the button in screen coordinates.
    EXPECT_EQ(menus.shown[0].at, button->mapToGlobal(QPoint(0, button->height())));
    EXPECT_TRUE(boxes.Calls().isEmpty());
}

TEST_F(QueryWindow, ClosingLetsTheRecordsConnectionGo)
{
    Open();
    ASSERT_TRUE(dlg->m_records.IsOpen());
    // The dialog object lives on after closing, so the connection has to be let go by the closing
    // itself and cannot wait for the destructor.
    dlg->close();
    EXPECT_TRUE(dlg->IsEnded());
    EXPECT_FALSE(dlg->m_records.IsOpen());
}

// Uses the real sale window and not the fixture's fake one, because the point is how the two
// windows hand the records file to each other: the sale window closes its connection, the query
// window opens its own, and the sale window reopens afterwards.
TEST(SaleWindowQuery, TheSaleWindowLetsGoOfItsRecordsWhileTheQueryWindowRuns)
{
    TestFolder folder;
    MessageBoxes boxes;
    LoadSettings();
    Settings().currentUserName = QStringLiteral("admin");
    Settings().currentUserPower = QStringLiteral("管理员");
    CSaleDialog sale;
    sale.Create();
    ASSERT_TRUE(sale.m_records.IsOpen());
    bool ran = false;
    {
        ModalDriver driver([&](CDialog& d) {
            if (auto* q = qobject_cast<CQueryStatDialog*>(&d)) {
                ran = true;
                EXPECT_FALSE(sale.m_records.IsOpen());
                EXPECT_TRUE(q->m_records.IsOpen());
                // Ends the modal run, so that the Dispatch below can return and the sale window
                // can open its records again.
                q->close();
            }
            return static_cast<int>(IDCANCEL);
        });
        sale.Dispatch(CSaleDialog::IDC_QUERY);
    }
    // Without this check the test would pass if the query window never opened, as the checks in
    // the callback would not have run.
    EXPECT_TRUE(ran);
    EXPECT_TRUE(sale.m_records.IsOpen());
    EXPECT_TRUE(boxes.Calls().isEmpty());
}

TEST_F(QueryWindow, ClickingTheQuantityHeadingSortsUpThenDownAndKeepsRowsWhole)
{
    StoreDay();
    // A quantity of 12 tells numbers from text: sorted as text it would stand between 1 and 2. Its
    // amount 12.5 is used below to see that the rest of the row moved along.
    Store(QStringLiteral("0000004"), Today(QStringLiteral("12:00:00")), 12.5, 12);
    Open();
    CSortListCtrl* head = Head();
    SelectListRow(head, 1); // 0000002
    // Finds a sale by its number, since its row index changes with each sort. It gives -1 when the
    // number is not in the list.
    const auto rowOf = [&](const QString& no) {
        for (int r = 0; r < head->GetItemCount(); ++r) {
            if (head->GetItemText(r, 1) == no)
                return r;
        }
        return -1;
    };
    // Clicks a little to the right of where heading 3 begins. The position is asked for, so it
    // stays right if widths change or the header scrolls.
    QTest::mouseClick(head->horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(head->horizontalHeader()->sectionViewportPosition(3) + 5, 5));
    EXPECT_EQ(Column(head, 3), (QStringList{"1", "2", "3", "12"}));
    EXPECT_EQ(Column(head, 1), (QStringList{"0000002", "0000001", "0000003", "0000004"}));
    // The selection belongs to the sale and not to the row index: 0000002 was selected at row 1
    // and is now at row 0.
    EXPECT_EQ(FirstSelectedRow(head), rowOf(QStringLiteral("0000002")));
    EXPECT_EQ(head->GetItemText(rowOf(QStringLiteral("0000004")), 4), QStringLiteral("12.5"));
    QTest::mouseClick(head->horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(head->horizontalHeader()->sectionViewportPosition(3) + 5, 5));
    EXPECT_EQ(Column(head, 3), (QStringList{"12", "3", "2", "1"}));
    // After the second click the order is reversed, and the selection mark has moved with 0000002
    // to the last row.
    EXPECT_EQ(head->GetSelectionMark(), 3);
    EXPECT_EQ(head->GetItemText(head->GetSelectionMark(), 1), QStringLiteral("0000002"));
}

TEST_F(QueryWindow, LongStoredTextsNeverWidenTheRecordsWindows)
{
    const QString longName(253, QChar(0x5E97)); // 店
    const QString longPayment(153, QLatin1Char('W'));
    // The long texts are stored before the windows are created, so whatever these read from the
    // tables is already long. One call fills in both values, and the name goes to each %1.
    TestFolder::Exec(folder.SettingsFile(),
                     QStringLiteral("insert into USER (name, code, power) values ('%1', '', '普通用户');"
                                    "insert into AUTO_NUM (num, standby1) values ('1', '%2');"
                                    "insert into SALER (items, standby) values ('%1', '%1');"
                                    "insert into PRODUCT_NAME (items, price) values ('%1', '1')")
                         .arg(longName, longPayment));
    StoredSale s;
    s.no = QStringLiteral("0000001");
    s.date = Today(QStringLiteral("09:00:00"));
    // A large amount as well, so a wide figure cannot stretch a window either.
    s.money = 123456789012.5;
    s.remark = s.customer = longName;
    s.payment = longPayment;
    s.lines = {{longName, 1, 1}};
    records_testing::Store(folder.RecordsFile(), s);
    Open();
    CQueryDialog query(dlg.get());
    query.Create();
    CRecordDetailDialog detail(dlg.get());
    detail.m_receiptNo = s.no;
    detail.m_timeText = s.date;
    detail.m_remark = detail.m_customer = longName;
    detail.m_payment = longPayment;
    detail.Create();
    // The limits are those the query window met with short texts, 1000 by 700, now for all three
    // windows with contents far wider than that.
    for (QWidget* w :
         {static_cast<QWidget*>(dlg.get()), static_cast<QWidget*>(&query), static_cast<QWidget*>(&detail)}) {
        const QSize minimum = w->minimumSizeHint().expandedTo(w->minimumSize());
        EXPECT_LE(minimum.width(), 1000) << w->windowTitle().left(20).toStdString();
        EXPECT_LE(minimum.height(), 700) << w->windowTitle().left(20).toStdString();
    }
}

// The export button hands the visible list to the list export: the header view, all eleven
// columns, under its sheet name.
TEST_F(QueryWindow, ExportWritesTheHeaderViewToAWorkbook)
{
    StoreDay();
    Open();
    const QString file = QDir(folder.StartFolder()).filePath(QStringLiteral("day.xls"));
    // The file dialog opens within the export command, so the name is typed and confirmed from
    // this callback.
    ModalDriver driver([&](CDialog& d) {
        d.SetDlgItemText(CFileDialog::IDC_NAME, file);
        d.Dispatch(IDOK);
        return IDCANCEL;
    });
    dlg->Dispatch(CQueryStatDialog::IDC_EXPORT);
    ASSERT_EQ(boxes.Texts(), QStringList{QStringLiteral("导出文件保存于day.xls!")});
    CExcelSheet sheet(file, QStringLiteral("销售总列表"), false);
    // One row more than the list has, for the headings.
    ASSERT_EQ(sheet.GetTotalRows(), Head()->GetItemCount() + 1);
    EXPECT_EQ(sheet.GetTotalColumns(), 11);
    QStringList header, first;
    // Rows of the sheet count from 1: row 1 holds the headings and row 2 the first sale, while the
    // list counts from 0.
    sheet.ReadRow(header, 1);
    sheet.ReadRow(first, 2);
    // The paid amount is exported although its column has no width on screen.
    EXPECT_EQ(header.value(5), QStringLiteral("实收金额"));
    for (int c = 0; c < 11; ++c)
        EXPECT_EQ(first.value(c), Head()->GetItemText(0, c)) << c;
}

// Enter is the dialog's OK, the criteria window, never a search of everything; in the quick-search
// box it searches by number.
TEST_F(QueryWindow, EnterOpensTheCriteriaAndSearchesOnlyFromTheQuickSearchBox)
{
    StoreDay();
    Open();
    dlg->show();
    // Key presses and the default button depend on the focus, which needs an active window.
    QApplication::setActiveWindow(dlg.get());
    auto* query = qobject_cast<QPushButton*>(dlg->GetDlgItem(CQueryStatDialog::IDC_QUERY));
    auto* search = qobject_cast<QPushButton*>(dlg->GetDlgItem(CQueryStatDialog::IDC_SEARCH));
    ASSERT_TRUE(query && search);
    EXPECT_TRUE(query->isDefault());
    EXPECT_FALSE(search->isDefault());
    // Because the query button carries the id of OK, Enter anywhere but in the quick-search box
    // leads to the criteria window.
    EXPECT_EQ(CQueryStatDialog::IDC_QUERY, IDOK);

    int criteria = 0;
    // Counts the criteria windows and cancels them, so Enter on the list cannot change what it
    // shows.
    ModalDriver driver([&](CDialog& d) {
        if (qobject_cast<CQueryDialog*>(&d))
            ++criteria;
        return static_cast<int>(IDCANCEL);
    });
    // Enter after clicking a row: the criteria window, today's list left as it was.
    CSortListCtrl* head = Head();
    QTest::mouseClick(head->viewport(), Qt::LeftButton, {}, head->visualItemRect(head->item(1, 1)).center());
    head->setFocus();
    QTest::keyClick(head, Qt::Key_Return);
    EXPECT_EQ(criteria, 1);
    EXPECT_EQ(Column(head, 1), (QStringList{"0000001", "0000002", "0000003"}));

    // Enter in the quick-search box runs the quick search, and only that.
    auto* quick = dlg->GetDlgItem(CQueryStatDialog::IDC_QUICK_TEXT);
    quick->setFocus();
    QTest::keyClicks(quick, QStringLiteral("02"));
    // Key_Enter is the key on the number pad and Key_Return the main one. Qt reports them as
    // different keys, so both are tried.
    QTest::keyClick(quick, Qt::Key_Enter);
    EXPECT_EQ(criteria, 1);
    EXPECT_EQ(Column(head, 1), QStringList{"0000002"});
    QTest::keyClick(quick, Qt::Key_Return);
    // Still 1 from the list above: the quick-search box has to keep the key to itself, or the
    // default button would open the criteria as well.
    EXPECT_EQ(criteria, 1);
    EXPECT_EQ(Column(head, 1), QStringList{"0000002"});
}

TEST_F(QueryWindow, LedgerTotalsKeepEveryFenAndNeverHideANumberThatIsNone)
{
    // Beyond one sale's ten billion, a day's total still adds up to the fen.
    for (int i = 1; i <= 3; ++i)
        Store(QStringLiteral("000000%1").arg(i), Today(QStringLiteral("09:0%1:00").arg(i)), 9999999999.99, 1);
    // Three times 9999999999.99 is 29999999999.97; a sum that lost a few digits would show in the
    // last two places.
    Open();
    EXPECT_EQ(Column(Head(), 4), (QStringList{"9999999999.99", "9999999999.99", "9999999999.99"}));
    EXPECT_EQ(Stats(), QStringLiteral("查询结果统计：销售数量：3   销售金额：29999999999.97"));
    // The same in the view with the lines under each sale.
    dlg->CheckDlgButton(CQueryStatDialog::IDC_SHOW_DETAILS, true);
    dlg->Dispatch(CQueryStatDialog::IDC_SHOW_DETAILS);
    EXPECT_EQ(Stats(), QStringLiteral("查询结果统计：销售数量：3   销售金额：29999999999.97"));
    // Closes the window before the file is changed from outside, and makes the next Open query
    // afresh.
    dlg.reset();

    // A sale stored as infinite by an earlier version shows so, and so do the totals: never 0.
    TestFolder::Exec(folder.RecordsFile(), QStringLiteral("update POS_RECORD set money = 1e999 where NO = '0000002'"));
    Open();
    // 1e999 is beyond the range of a double, so SQLite stores it as infinity. The list gives words
    // in place of a figure.
    EXPECT_EQ(Head()->GetItemText(1, 4), QStringLiteral("超出范围"));
    // The infinite sale spoils the sum of money but not the count, which is still 3.
    EXPECT_EQ(Stats(), QStringLiteral("查询结果统计：销售数量：3   销售金额：超出范围"));
}
