// The records window's lists on many sales: rows read as they are shown, sorting as the query's
// order, totals from the query's aggregate, the detail view, the export, and a long query that
// says it is working and can be stopped.
#include "app/AppSettings.h"
#include "controls/SortListCtrl.h"
#include "platform/text/Text.h"
#include "platform/window/FileDialog.h"
#include "records/QueryStatDialog.h"
#include "records/SalesList.h"
#include "spreadsheet/ListExport.h"
#include "tests/receipt/ReceiptFixtures.h"
#include "tests/records/RecordsFixtures.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <thread>

using receipt_testing::FakeWindow;
using records_testing::Today;
using testing_support::MessageBoxes;
using testing_support::ModalDriver;
using testing_support::TestFolder;

namespace {

// Tests of the filled lists wait for every fill; the test of a long query sets its own wait.
struct WaitForFills : ::testing::Environment
{
    void SetUp() override { records::SalesList::SetFillWaitMilliseconds(20000); }
};
const auto* const g_waitForFills = ::testing::AddGlobalTestEnvironment(new WaitForFills);

struct StreamedList : ::testing::Test
{
    TestFolder folder;
    MessageBoxes boxes;
    FakeWindow sale;
    std::unique_ptr<CQueryStatDialog> dlg;

    StreamedList()
    {
        LoadSettings();
        Settings().currentUserName = QStringLiteral("admin");
        Settings().currentUserPower = QStringLiteral("管理员");
    }
    ~StreamedList() override { records::SalesList::SetFillWaitMilliseconds(20000); }

    // n sales today: receipt numbers 0000001.., amounts 0.01 to 0.99 going round, quantity 1, a
    // cashier of three, two lines each.
    void StoreToday(int n)
    {
        const QString day = Today(QStringLiteral("00:00:00")).left(10);
        TestFolder::Exec(folder.RecordsFile(),
                         QStringLiteral("with recursive k(i) as (select 1 union all select i + 1 from k where i < %1) "
                                        "insert into POS_RECORD (NO, date, money, saler, number, standby1) "
                                        "select printf('%07d', i), '%2 ' || printf('%02d:%02d:%02d', (i / 3600) % 24, "
                                        "(i / 60) % 60, i % 60), ((i * 37) % 99 + 1) / 100.0, "
                                        "case i % 3 when 0 then '张三' when 1 then '李四' else '王五' end, 1, "
                                        "'备注' || i from k")
                             .arg(n)
                             .arg(day));
        TestFolder::Exec(folder.RecordsFile(),
                         QStringLiteral("insert into POS_RECORD_DETAIL (NO, name, num, price, money, standby1) "
                                        "select NO, '可乐', 1, money, money, money from POS_RECORD union all "
                                        "select NO, '面包', 0, 0, 0, 0 from POS_RECORD order by 1"));
    }
    void Open()
    {
        dlg = std::make_unique<CQueryStatDialog>(&sale);
        dlg->Create();
    }
    CSortListCtrl* Head() const { return dlg->HeaderView(); }
    QString Stats() const { return dlg->GetDlgItemText(CQueryStatDialog::IDC_STATS); }
};

} // namespace

TEST_F(StreamedList, ManySalesAreListedAsTheyAreShownWithTotalsOfTheQuery)
{
    StoreToday(20000);
    Open();
    CSortListCtrl* head = Head();
    ASSERT_EQ(head->GetItemCount(), 20000);
    ASSERT_NE(dlg->Sales(), nullptr);
    // Texts of rows far apart, each as stored, with its running number and item data.
    for (int r : {0, 9999, 19999}) {
        SCOPED_TRACE(r);
        EXPECT_EQ(head->GetItemText(r, 0), QString::number(r + 1));
        EXPECT_EQ(head->GetItemText(r, 1), QString::asprintf("%07d", r + 1));
        EXPECT_EQ(head->GetItemText(r, 7), QStringLiteral("备注%1").arg(r + 1));
        EXPECT_EQ(head->GetItemData(r), static_cast<quintptr>(r));
    }
    // Only a few screens of texts are held, whatever was looked at.
    EXPECT_LE(dlg->Sales()->HeldRows(), 3000);
    // The totals, exact to the fen: 20000 amounts of 0.01..0.99.
    const QStringList fen = TestFolder::Query(
        folder.RecordsFile(), QStringLiteral("select sum(cast(round(money * 100) as integer)) from POS_RECORD"));
    ASSERT_EQ(fen.size(), 1);
    const double amount = fen[0].toLongLong() / 100.0;
    EXPECT_EQ(Stats(), QStringLiteral("查询结果统计：销售数量：20000   销售金额：%1").arg(text::FormatG(amount)));

    // A smaller list lets the larger one go.
    dlg->SetDlgItemText(CQueryStatDialog::IDC_QUICK_TEXT, QStringLiteral("0000123"));
    dlg->Dispatch(CQueryStatDialog::IDC_SEARCH);
    EXPECT_EQ(head->GetItemCount(), 1);
    EXPECT_LE(dlg->Sales()->HeldRows(), 1);
}

// The totals as the engine sums them in whole units and as the exact sum of the stored texts
// (which takes over for texts and figures out of range) agree to the fen, on a day's list read
// on the window's connection and on a long one read beside it.
TEST_F(StreamedList, TotalsOfOddFiguresAreExactOnEitherPath)
{
    struct Case
    {
        const char* name;
        const char* money; // of the three sales
        const char* number;
        const char* stats;
    };
    const Case cases[] = {
        {"signs and halves", "-1.5, 2.25, 0.005", "1, -0.5, 2", "查询结果统计：销售数量：2.5   销售金额：0.76"},
        {"no figure", "null, 3.1, 0.1", "null, 1, 1", "查询结果统计：销售数量：2   销售金额：3.2"},
        {"a text", "'12.5元', 0.3, 0.2", "'2件', 1, 1", "查询结果统计：销售数量：4   销售金额：13"},
        {"out of range", "1e999, 1, 1", "1, 1, 1", "查询结果统计：销售数量：3   销售金额：超出范围"},
    };
    StoreToday(3);
    for (const bool beside : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (beside ? " beside" : " at once"));
            const QStringList money = QString::fromUtf8(c.money).split(QStringLiteral(", "));
            const QStringList number = QString::fromUtf8(c.number).split(QStringLiteral(", "));
            for (int i = 0; i < 3; ++i)
                TestFolder::Exec(folder.RecordsFile(), QStringLiteral("update POS_RECORD set money = %1, number = %2 "
                                                                      "where NO = '%3'")
                                                           .arg(money[i], number[i], QString::asprintf("%07d", i + 1)));
            records::SalesList::SetFillWaitMilliseconds(20000);
            Open();
            // Another program holding the ledger for a moment sends the totals to their thread.
            std::thread holder;
            if (beside) {
                sqlite3* other = nullptr;
                ASSERT_EQ(sqlite3_open(folder.RecordsFile().toUtf8().constData(), &other), SQLITE_OK);
                ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
                holder = std::thread([other] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
                    sqlite3_close(other);
                });
            }
            dlg->Dispatch(CQueryStatDialog::IDC_SEARCH);
            if (holder.joinable())
                holder.join();
            EXPECT_EQ(Head()->GetItemCount(), 3);
            EXPECT_EQ(Stats(), QString::fromUtf8(c.stats));
            dlg.reset();
        }
    }
}

TEST_F(StreamedList, SortingIsTheQuerysOrderAndTheSelectionGoesWithItsRow)
{
    StoreToday(3000);
    Open();
    CSortListCtrl* head = Head();
    ASSERT_EQ(head->GetItemCount(), 3000);
    head->SetItemState(10, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    head->SetSelectionMark(10);
    const QString chosen = head->GetItemText(10, 1);

    // 金额 up: amounts never fall, and equal amounts keep the stored order.
    head->SortColumn(4);
    ASSERT_EQ(head->GetItemCount(), 3000);
    for (int r = 1; r < 3000; ++r) {
        const double a = head->GetItemText(r - 1, 4).toDouble();
        const double b = head->GetItemText(r, 4).toDouble();
        ASSERT_LE(a, b) << r;
        if (a == b) {
            ASSERT_LT(head->GetItemText(r - 1, 1), head->GetItemText(r, 1)) << r;
        }
    }
    ASSERT_EQ(head->GetSelectedCount(), 1);
    EXPECT_EQ(head->GetItemText(head->GetSelectionMark(), 1), chosen);
    EXPECT_TRUE(head->GetItemState(head->GetSelectionMark(), LVIS_SELECTED));
    // A running number stays with its sale.
    EXPECT_EQ(head->GetItemText(head->GetSelectionMark(), 0), QStringLiteral("11"));
    // And down.
    head->SortColumn(4);
    EXPECT_GE(head->GetItemText(0, 4).toDouble(), head->GetItemText(2999, 4).toDouble());
    EXPECT_EQ(head->GetItemText(head->GetSelectionMark(), 1), chosen);

    // Cashiers as texts in the shop's code page: 李 before 王 before 张 (not their Unicode order).
    head->SortColumn(6);
    EXPECT_EQ(head->GetItemText(0, 6), QStringLiteral("李四"));
    EXPECT_EQ(head->GetItemText(1500, 6), QStringLiteral("王五"));
    EXPECT_EQ(head->GetItemText(2999, 6), QStringLiteral("张三"));

    // Deleting a sorted row deletes that sale.
    const QString first = head->GetItemText(0, 1);
    head->SetItemState(-1, 0, LVIS_SELECTED);
    head->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    head->SetSelectionMark(0);
    boxes.Answer(IDYES);
    dlg->Dispatch(CQueryStatDialog::ID_DELETE_RECORDS);
    EXPECT_EQ(head->GetItemCount(), 2999);
    EXPECT_NE(head->GetItemText(0, 1), first);
    EXPECT_TRUE(
        TestFolder::Query(folder.RecordsFile(), QStringLiteral("select NO from POS_RECORD where NO = '%1'").arg(first))
            .isEmpty());
}

TEST_F(StreamedList, TheDetailViewReadsTheLinesOfTheRowsShown)
{
    StoreToday(5000);
    Open();
    dlg->CheckDlgButton(CQueryStatDialog::IDC_SHOW_DETAILS, true);
    dlg->Dispatch(CQueryStatDialog::IDC_SHOW_DETAILS);
    CSortListCtrl* detail = dlg->DetailView();
    ASSERT_EQ(detail->GetItemCount(), 15000);
    EXPECT_EQ(detail->GetItemText(14997, 1), QStringLiteral("5000").rightJustified(7, QLatin1Char('0')));
    EXPECT_EQ(detail->GetItemText(14998, 2), QStringLiteral("可乐"));
    EXPECT_EQ(detail->GetItemText(14999, 2), QStringLiteral("面包"));
    EXPECT_EQ(detail->GetItemText(14999, 0), QStringLiteral("15000"));
    EXPECT_EQ(detail->GetItemText(14999, 1), QString());
    EXPECT_LE(dlg->Sales()->HeldRows(), 3000);
    EXPECT_TRUE(Stats().startsWith(QStringLiteral("查询结果统计：销售数量：5000   销售金额：")));
    // The export walks the sales and their lines once, in the rows' order.
    const QStringList lines =
        text::FromGbk(spreadsheet::ListAsText(detail)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 15001);
    EXPECT_EQ(lines[1].section(QLatin1Char('\t'), 1, 1), QStringLiteral("'0000001"));
    EXPECT_EQ(lines[15000].section(QLatin1Char('\t'), 0, 2), QStringLiteral("15000\t'\t面包"));
}

TEST_F(StreamedList, TheTextExportWalksTheListInItsOrder)
{
    StoreToday(2000);
    Open();
    CSortListCtrl* head = Head();
    head->SortColumn(4);
    const QByteArray text = spreadsheet::ListAsText(head);
    const QStringList lines = text::FromGbk(text).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2001);
    for (int r = 0; r < 2000; r += 250)
        EXPECT_EQ(lines[r + 1].section(QLatin1Char('\t'), 1, 1), QLatin1Char('\'') + head->GetItemText(r, 1)) << r;
}

// A query that keeps the window waiting says so after a second; the window answers meanwhile
// and the query can be stopped.
TEST_F(StreamedList, ALongQueryShowsItIsWorkingAndCanBeCancelled)
{
    StoreToday(100);
    Open();
    // Another program holds the ledger, so the reads of the next fill wait.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(folder.RecordsFile().toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    records::SalesList::SetFillWaitMilliseconds(50);
    QElapsedTimer filling;
    filling.start();
    dlg->Dispatch(CQueryStatDialog::IDC_SEARCH);
    EXPECT_LT(filling.elapsed(), 1000);
    EXPECT_EQ(Stats(), QStringLiteral("查询结果统计：正在统计……"));
    QProgressDialog* working = nullptr;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 2500 && !(working && working->isVisible())) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        working = dlg->findChild<QProgressDialog*>();
    }
    ASSERT_TRUE(working && working->isVisible());
    EXPECT_TRUE(working->labelText().startsWith(QStringLiteral("正在查询")));
    QElapsedTimer cancelling;
    cancelling.start();
    auto* cancel = working->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), QStringLiteral("取消"));
    cancel->click();
    EXPECT_LT(cancelling.elapsed(), 500);
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dlg->Sales()->Cancelled());
    EXPECT_TRUE(Stats().startsWith(QStringLiteral("查询结果统计：查询已取消"))) << Stats().toStdString();
    EXPECT_EQ(dlg->findChild<QProgressDialog*>(), nullptr);
    EXPECT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join(QLatin1Char('/')).toStdString();

    // Once the ledger is free the same window lists it again.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    records::SalesList::SetFillWaitMilliseconds(20000);
    dlg->Dispatch(CQueryStatDialog::IDC_SEARCH);
    EXPECT_EQ(Head()->GetItemCount(), 100);
}

// Closing the records window while its reading waits for a ledger another program holds: the window
// goes at once and its reading threads with it; nothing of theirs arrives afterwards, and the ledger
// is not left held.
TEST_F(StreamedList, ClosingTheWindowWhileItReadsEndsTheReading)
{
    StoreToday(100);
    Open();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(folder.RecordsFile().toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    records::SalesList::SetFillWaitMilliseconds(50);
    dlg->Dispatch(CQueryStatDialog::IDC_SEARCH);
    ASSERT_NE(dlg->Sales(), nullptr);
    EXPECT_FALSE(dlg->Sales()->Done());
    dlg->close();
    dlg.reset();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join(QLatin1Char('/')).toStdString();
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    records::SalesList::SetFillWaitMilliseconds(20000);
    Open();
    dlg->Dispatch(CQueryStatDialog::IDC_SEARCH);
    EXPECT_EQ(Head()->GetItemCount(), 100);
}

// Sorting by a number orders the sales the way the engine would, also when a stored amount is
// no number at all (a text from an old version goes last, an empty one first).
TEST_F(StreamedList, SortingByANumberColumnOrdersOddValuesAsTheEngineDoes)
{
    StoreToday(300);
    TestFolder::Exec(folder.RecordsFile(), QStringLiteral("update POS_RECORD set money = null where NO = '0000007'"));
    Open();
    CSortListCtrl* head = Head();
    head->SortColumn(4);
    EXPECT_EQ(head->GetItemText(0, 1), QStringLiteral("0000007"));
    EXPECT_EQ(head->GetItemText(0, 4), QString());
    head->SortColumn(4);
    EXPECT_EQ(head->GetItemText(299, 1), QStringLiteral("0000007"));

    TestFolder::Exec(folder.RecordsFile(), QStringLiteral("update POS_RECORD set money = 'abc' where NO = '0000005'"));
    dlg->Dispatch(CQueryStatDialog::IDC_SEARCH);
    head->SortColumn(4);
    ASSERT_EQ(head->GetItemCount(), 300);
    EXPECT_EQ(head->GetItemText(0, 1), QStringLiteral("0000007"));
    EXPECT_EQ(head->GetItemText(299, 1), QStringLiteral("0000005"));
    for (int r = 2; r < 299; ++r)
        ASSERT_LE(head->GetItemText(r - 1, 4).toDouble(), head->GetItemText(r, 4).toDouble()) << r;
}

// A sort the ledger cannot give (another program holds it past the wait) leaves every row where
// it was and says why; a sort that is stopped does the same, silently.
TEST_F(StreamedList, ASortThatCannotBeReadWholeLeavesTheRowsAsTheyWere)
{
    StoreToday(3000);
    Open();
    CSortListCtrl* head = Head();
    ASSERT_EQ(head->GetItemCount(), 3000);
    const QString last = head->GetItemText(2999, 1);
    for (const int column : {4, 6}) { // by a number (read and ordered here), by a text (the engine orders)
        SCOPED_TRACE(column);
        boxes.Clear();
        // The rows on screen are read before the ledger is held, so painting them waits for nothing.
        ASSERT_EQ(head->GetItemText(0, 1), QStringLiteral("0000001"));
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(folder.RecordsFile().toUtf8().constData(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        records::SalesList::SetFillWaitMilliseconds(50);
        head->SortColumn(column);
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 8000 && boxes.Calls().isEmpty())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        ASSERT_EQ(boxes.Calls().size(), 1);
        EXPECT_EQ(head->GetItemCount(), 3000);
        EXPECT_EQ(head->GetItemText(2999, 1), last);
        // The list stays as it was; a new search lists and sorts again.
        records::SalesList::SetFillWaitMilliseconds(20000);
        dlg->Dispatch(CQueryStatDialog::IDC_SEARCH);
        ASSERT_EQ(head->GetItemCount(), 3000);
    }

    ASSERT_EQ(head->GetItemText(0, 1), QStringLiteral("0000001"));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(folder.RecordsFile().toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    records::SalesList::SetFillWaitMilliseconds(50);
    boxes.Clear();
    head->SortColumn(4);
    dlg->Sales()->Cancel();
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    QApplication::processEvents();
    EXPECT_EQ(head->GetItemCount(), 3000);
    EXPECT_EQ(head->GetItemText(2999, 1), last);
    EXPECT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join(QLatin1Char('/')).toStdString();
}
