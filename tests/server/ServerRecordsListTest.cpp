// The records window's lists on a ledger on the server: read as they are shown through a cursor
// of the list's own, sorted by the query, totalled by one aggregate, deleted from, exported, and
// a server that stops answering mid-list while the window goes on answering.
#include "app/AppSettings.h"
#include "controls/SortListCtrl.h"
#include "data/DataSources.h"
#include "platform/db/Database.h"
#include "platform/db/ServerDriver.h"
#include "platform/text/Text.h"
#include "records/QueryStatDialog.h"
#include "records/SalesList.h"
#include "spreadsheet/ListExport.h"
#include "tests/receipt/ReceiptFixtures.h"
#include "tests/records/RecordsFixtures.h"
#include "tests/support/PgServer.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

using receipt_testing::FakeWindow;
using records_testing::Today;
using testing_support::MessageBoxes;
using testing_support::PgServer;
using testing_support::TestFolder;

namespace {

struct ServerList : ::testing::Test
{
    TestFolder folder;
    MessageBoxes boxes;
    FakeWindow sale;
    std::unique_ptr<CQueryStatDialog> dlg;
    QString conninfo;
    const int fillWait = records::SalesList::FillWaitMilliseconds();

    ServerList()
    {
        LoadSettings();
        Settings().currentUserName = QStringLiteral("admin");
        Settings().currentUserPower = QStringLiteral("管理员");
    }
    ~ServerList() override
    {
        dlg.reset();
        records::SalesList::SetFillWaitMilliseconds(fillWait);
        db::SetServerDeadlinesForTests(db::ServerDeadlines());
    }

    // The ledger of data/PosRecord.server on server, with n sales today: receipt numbers
    // 0000001.., amounts 0.01 to 0.99 going round, quantity 1, a cashier of three, two lines each.
    bool UseServer(PgServer& server, int n)
    {
        conninfo = server.NewLedger();
        QFile file(QDir(folder.Path()).filePath(QStringLiteral("data/PosRecord.server")));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(conninfo.toUtf8() + "\n");
        file.close();
        db::ServerConnection c;
        c.Connect(conninfo);
        c.ExecuteNative(
            QStringLiteral("insert into pos_record (no, date, money, saler, number, standby1) "
                           "select lpad(i::text, 7, '0'), cast($1 as date) + make_interval(secs => i % 86400), "
                           "((i * 37) % 99 + 1) / 100.0, "
                           "case i % 3 when 0 then '张三' when 1 then '李四' else '王五' end, 1, '备注' || i "
                           "from generate_series(1, $2) i"),
            {Today(QStringLiteral("00:00:00")).left(10), n});
        c.ExecuteNative(QStringLiteral("insert into pos_record_detail (no, name, num, price, money, standby1) "
                                       "select no, '可乐', 1, money, money, money from pos_record order by recordid"));
        c.ExecuteNative(QStringLiteral("insert into pos_record_detail (no, name, num, price, money, standby1) "
                                       "select no, '面包', 0, 0, 0, 0 from pos_record order by recordid"));
        c.ExecuteNative(QStringLiteral("analyze"));
        return true;
    }
    QString Scalar(const QString& sql)
    {
        db::ServerConnection c;
        c.Connect(conninfo);
        QStringList names;
        QVector<QStringList> rows;
        c.QueryNative(sql, {}, names, rows);
        return rows.value(0).value(0);
    }
    void Open()
    {
        dlg = std::make_unique<CQueryStatDialog>(&sale);
        dlg->Create();
    }
    CSortListCtrl* Head() const { return dlg->HeaderView(); }
    QString Stats() const { return dlg->GetDlgItemText(CQueryStatDialog::IDC_STATS); }
};

// One sale as the program stores it; an empty text in a figure stands for no value.
struct Sale
{
    const char* no;
    const char* time;
    const char* money;
    const char* saler; // nullptr: no value
    const char* number;
    const char* remark;
    const char* customer;
    const char* phone;
    const char* payment;
};

QVariant Text(const char* t)
{
    return t ? QVariant(QString::fromUtf8(t)) : QVariant();
}

QVariant Figure(const char* t)
{
    return *t ? QVariant(QByteArray(t).toDouble()) : QVariant();
}

// Stores the sales today on whichever engine the records source is on now.
void Store(const std::vector<Sale>& sales)
{
    CDatabase records;
    ASSERT_TRUE(data::OpenRecords(records)) << records.OpenError().toStdString();
    const QString day = Today(QStringLiteral("00:00:00")).left(10);
    for (const Sale& s : sales) {
        records.ExecuteSQL(QStringLiteral("insert into POS_RECORD ([NO],[date],[money],[saler],[number],[standby1],"
                                          "[standby2],[standby3],[standby4]) values (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                           {Text(s.no), day + QLatin1Char(' ') + QString::fromLatin1(s.time), Figure(s.money),
                            Text(s.saler), Figure(s.number), Text(s.remark), Text(s.customer), Text(s.phone),
                            Text(s.payment)});
    }
}

QStringList ExportLines(CSortListCtrl* list)
{
    return text::FromGbk(spreadsheet::ListAsText(list)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

} // namespace

TEST_F(ServerList, ShowsTheFirstRowsFillsInAndTotalsToTheFen)
{
    PgServer* server = PgServer::Shared();
    if (!server)
        GTEST_SKIP() << "no PostgreSQL server: " << PgServer::SharedWhy().toStdString();
    const int n = 60000;
    ASSERT_TRUE(UseServer(*server, n));
    // The window comes up at once; the rows arrive beside it.
    records::SalesList::SetFillWaitMilliseconds(1);
    Open();
    ASSERT_NE(dlg->Sales(), nullptr) << "a server ledger streams too";
    CSortListCtrl* head = Head();
    QElapsedTimer waited;
    waited.start();
    int firstSeen = 0;
    while (waited.elapsed() < 20000 && !dlg->Sales()->Done()) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!firstSeen && head->GetItemCount() > 0) {
            firstSeen = head->GetItemCount();
            EXPECT_EQ(head->GetItemText(0, 1), QStringLiteral("0000001"));
        }
    }
    QApplication::processEvents();
    ASSERT_TRUE(dlg->Sales()->Done());
    EXPECT_GT(firstSeen, 0);
    EXPECT_LT(firstSeen, n) << "the first screen shows before the whole list is read";
    ASSERT_EQ(head->GetItemCount(), n);
    for (int r : {0, n / 2, n - 1}) {
        SCOPED_TRACE(r);
        EXPECT_EQ(head->GetItemText(r, 0), QString::number(r + 1));
        EXPECT_EQ(head->GetItemText(r, 1), QString::asprintf("%07d", r + 1));
        EXPECT_EQ(head->GetItemText(r, 7), QStringLiteral("备注%1").arg(r + 1));
        EXPECT_EQ(head->GetItemData(r), static_cast<quintptr>(r));
    }
    EXPECT_LE(dlg->Sales()->HeldRows(), 3000);
    const qint64 fen = Scalar(QStringLiteral("select sum(round(money::numeric * 100)) from pos_record")).toLongLong();
    EXPECT_EQ(Stats(), QStringLiteral("查询结果统计：销售数量：%1   销售金额：%2").arg(n).arg(text::FormatFen(fen)));
    EXPECT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join(QLatin1Char('/')).toStdString();
}

// Sorting, the selection, deleting a sorted row, the detail view and the export, as on a file.
TEST_F(ServerList, SortsDeletesShowsDetailsAndExportsAsOnAFile)
{
    PgServer* server = PgServer::Shared();
    if (!server)
        GTEST_SKIP() << "no PostgreSQL server: " << PgServer::SharedWhy().toStdString();
    const int n = 3000;
    ASSERT_TRUE(UseServer(*server, n));
    Open();
    CSortListCtrl* head = Head();
    ASSERT_EQ(head->GetItemCount(), n);
    head->SetItemState(10, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    head->SetSelectionMark(10);
    const QString chosen = head->GetItemText(10, 1);

    // 金额 up, equal amounts in the stored order; the selection and running number go along.
    head->SortColumn(4);
    ASSERT_EQ(head->GetItemCount(), n);
    for (int r = 1; r < n; ++r) {
        const double a = head->GetItemText(r - 1, 4).toDouble();
        const double b = head->GetItemText(r, 4).toDouble();
        ASSERT_LE(a, b) << r;
        if (a == b) {
            ASSERT_LT(head->GetItemText(r - 1, 1), head->GetItemText(r, 1)) << r;
        }
    }
    ASSERT_EQ(head->GetSelectedCount(), 1);
    EXPECT_EQ(head->GetItemText(head->GetSelectionMark(), 1), chosen);
    EXPECT_EQ(head->GetItemText(head->GetSelectionMark(), 0), QStringLiteral("11"));
    head->SortColumn(4);
    EXPECT_GE(head->GetItemText(0, 4).toDouble(), head->GetItemText(n - 1, 4).toDouble());
    EXPECT_EQ(head->GetItemText(head->GetSelectionMark(), 1), chosen);

    // The export walks the list in the order shown.
    const QStringList lines = ExportLines(head);
    ASSERT_EQ(lines.size(), n + 1);
    for (int r = 0; r < n; r += 250)
        EXPECT_EQ(lines[r + 1].section(QLatin1Char('\t'), 1, 1), QLatin1Char('\'') + head->GetItemText(r, 1)) << r;

    // Cashiers in the shop's code page: 李 before 王 before 张 (not their Unicode order).
    head->SortColumn(6);
    EXPECT_EQ(head->GetItemText(0, 6), QStringLiteral("李四"));
    EXPECT_EQ(head->GetItemText(n / 2, 6), QStringLiteral("王五"));
    EXPECT_EQ(head->GetItemText(n - 1, 6), QStringLiteral("张三"));

    // Deleting a sorted row deletes that sale and its lines on the server.
    const QString first = head->GetItemText(0, 1);
    head->SetItemState(-1, 0, LVIS_SELECTED);
    head->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    head->SetSelectionMark(0);
    boxes.Answer(IDYES);
    dlg->Dispatch(CQueryStatDialog::ID_DELETE_RECORDS);
    EXPECT_EQ(head->GetItemCount(), n - 1);
    EXPECT_NE(head->GetItemText(0, 1), first);
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from pos_record where no = '%1'").arg(first)),
              QStringLiteral("0"));
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from pos_record_detail where no = '%1'").arg(first)),
              QStringLiteral("0"));

    // The detail view: each sale and its two lines, read for the rows shown, and its export.
    dlg->CheckDlgButton(CQueryStatDialog::IDC_SHOW_DETAILS, true);
    dlg->Dispatch(CQueryStatDialog::IDC_SHOW_DETAILS);
    CSortListCtrl* detail = dlg->DetailView();
    const int rows = (n - 1) * 3;
    ASSERT_EQ(detail->GetItemCount(), rows);
    EXPECT_EQ(detail->GetItemText(rows - 3, 1), QStringLiteral("0003000"));
    EXPECT_EQ(detail->GetItemText(rows - 2, 2), QStringLiteral("可乐"));
    EXPECT_EQ(detail->GetItemText(rows - 1, 2), QStringLiteral("面包"));
    EXPECT_EQ(detail->GetItemText(rows - 1, 0), QString::number(rows));
    EXPECT_LE(dlg->Sales()->HeldRows(), 3000);
    EXPECT_TRUE(Stats().startsWith(QStringLiteral("查询结果统计：销售数量：%1   销售金额：").arg(n - 1)))
        << Stats().toStdString();
    const QStringList detailLines = ExportLines(detail);
    ASSERT_EQ(detailLines.size(), rows + 1);
    EXPECT_EQ(detailLines[rows].section(QLatin1Char('\t'), 0, 2), QStringLiteral("%1\t'\t面包").arg(rows));
    EXPECT_TRUE(boxes.Texts().filter(QStringLiteral("数据库")).isEmpty())
        << boxes.Texts().join(QLatin1Char('/')).toStdString();
}

// The same sales on the file and on the server sort alike by every column, either way, and total
// alike, whatever odd texts and figures they hold.
TEST_F(ServerList, SortsAndTotalsOddValuesAsTheFileDoes)
{
    PgServer* server = PgServer::Shared();
    if (!server)
        GTEST_SKIP() << "no PostgreSQL server: " << PgServer::SharedWhy().toStdString();
    // The second row is the one a column's kind of comparison is taken from: the receipt number,
    // the amount and the remark compare as whole numbers, the quantity and the customer as
    // decimals, the phone as a date, the rest as texts.
    const std::vector<Sale> sales = {
        {"0000001", "09:00:05", "3.5", "张三", "2", "5", "2.5", "2023-01-03", "现金"},
        {"0000002", "08:10:00", "12", "李四", "-1.5", "12", "3.5", "2023-01-02", "微信"},
        {"0000003", "10:00:00", "", "王五", "", "12abc", "1e1", "2022-12-31", "支付宝"},
        {"0000004", "09:00:05", "-2.7", "", "2", "abc", "x", "", ""},
        {"0000005", "07:59:59", "2.7", "Bob", "0.5", "", "", "2023-01-02", "现金"},
        {"0000006", "12:00:00", "3.5", nullptr, "7", nullptr, nullptr, nullptr, nullptr},
        {"0000007", "11:11:11", "0.01", "李四", "2", "-3", "-0.5", "2023-01-10", "刷卡"},
        {"0000008", "06:00:00", "12", "张三", "1", " 7", ".5", "2023-01-02", "微信"},
        {"0000009", "06:00:00", "-12.5", "Ann", "-2.7", "+4", "2e-1", "2023-01-02 10:00", "现金"},
    };
    // Each column up, then down: the receipt numbers in the order shown.
    const auto orders = [&] {
        Open();
        QStringList seen;
        CSortListCtrl* head = Head();
        for (int column = 1; column < head->GetColumnCount(); ++column) {
            for (const char* way : {"up", "down"}) {
                head->SortColumn(column);
                QStringList numbers;
                for (int r = 0; r < head->GetItemCount(); ++r)
                    numbers << head->GetItemText(r, 1).right(1);
                seen << QStringLiteral("%1 %2: %3").arg(column).arg(QLatin1String(way), numbers.join(QString()));
            }
        }
        dlg.reset();
        return seen;
    };
    Store(sales);
    const QStringList onFile = orders();
    conninfo = server->NewLedger();
    QFile file(QDir(folder.Path()).filePath(QStringLiteral("data/PosRecord.server")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(conninfo.toUtf8() + "\n");
    file.close();
    Store(sales);
    const QStringList onServer = orders();
    ASSERT_EQ(onFile.size(), onServer.size());
    for (qsizetype i = 0; i < onFile.size(); ++i)
        EXPECT_EQ(onServer[i], onFile[i]);

    // The totals of the same figures, exact to the fen on both.
    struct Case
    {
        const char* name;
        const char* money[3];
        const char* number[3];
        const char* stats;
    };
    const Case cases[] = {
        {"signs and halves", {"-1.5", "2.25", "0.005"}, {"1", "-0.5", "2"}, "销售数量：2.5   销售金额：0.76"},
        {"no figure", {"", "3.1", "0.1"}, {"", "1", "1"}, "销售数量：2   销售金额：3.2"},
        {"beyond a double's digits",
         {"9999999999999.99", "9999999999999.99", "0.01"},
         {"0.00000001", "1", "1"},
         "销售数量：2.00000001   销售金额：19999999999999.99"},
        {"out of range", {"1e14", "1", "1"}, {"1", "1", "1"}, "销售数量：3   销售金额：超出范围"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool onServerNow : {false, true}) {
            SCOPED_TRACE(onServerNow ? "server" : "file");
            if (!onServerNow)
                QFile::rename(file.fileName(), file.fileName() + QStringLiteral(".off"));
            {
                CDatabase records;
                ASSERT_TRUE(data::OpenRecords(records));
                records.ExecuteSQL(QStringLiteral("delete from POS_RECORD"));
            }
            std::vector<Sale> three;
            for (int i = 0; i < 3; ++i)
                three.push_back({sales[i].no, "08:00:00", c.money[i], "张三", c.number[i], "", "", "", ""});
            Store(three);
            Open();
            EXPECT_EQ(Head()->GetItemCount(), 3);
            EXPECT_EQ(Stats(), QStringLiteral("查询结果统计：") + QString::fromUtf8(c.stats));
            dlg.reset();
            if (!onServerNow)
                QFile::rename(file.fileName() + QStringLiteral(".off"), file.fileName());
        }
    }
}

// A server that freezes while a list is read: the window keeps answering, says what happened
// within the deadline, and keeps the sales it had listed.
TEST_F(ServerList, AServerThatFreezesMidListGivesItsMessageAndTheWindowAnswers)
{
    PgServer server; // of its own: it is frozen
    if (!server.Running())
        GTEST_SKIP() << "no PostgreSQL server: " << server.Why().toStdString();
    const int n = 300000;
    ASSERT_TRUE(UseServer(server, n));
    db::ServerDeadlines deadlines;
    deadlines.connectSeconds = 2;
    deadlines.statementMs = 2000;
    db::SetServerDeadlinesForTests(deadlines);
    records::SalesList::SetFillWaitMilliseconds(1);
    Open();
    ASSERT_NE(dlg->Sales(), nullptr);
    CSortListCtrl* head = Head();
    QElapsedTimer clock;
    clock.start();
    // More than the first screen, so that some listed rows are not read yet.
    while (clock.elapsed() < 20000 && head->GetItemCount() <= 1000)
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    ASSERT_GT(head->GetItemCount(), 1000);
    const QString firstRow = head->GetItemText(0, 1);
    ASSERT_TRUE(server.Pause());
    const int listed = head->GetItemCount();
    ASSERT_LT(listed, n) << "the list was read before the server froze";

    qint64 longestGap = 0;
    QElapsedTimer gap;
    gap.start();
    clock.restart();
    while (clock.elapsed() < 12000 && boxes.Calls().isEmpty()) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        longestGap = std::max(longestGap, gap.restart());
    }
    const qint64 took = clock.elapsed();
    EXPECT_LT(longestGap, 300) << "the window went on answering";
    ASSERT_EQ(boxes.Calls().size(), 1);
    EXPECT_LT(took, 8000) << "within the server's deadline";
    EXPECT_TRUE(boxes.Texts().first().contains(QStringLiteral("数据库服务器没有回答")))
        << boxes.Texts().first().toStdString();
    EXPECT_GE(head->GetItemCount(), listed) << "the sales found stay listed";
    EXPECT_EQ(head->GetItemText(0, 1), firstRow);
    // Rows not yet read wait a few seconds at most, then show empty without asking again for each.
    QElapsedTimer reading;
    reading.start();
    EXPECT_EQ(head->GetItemText(listed - 1, 1), QString());
    EXPECT_LT(reading.elapsed(), 4500);
    reading.restart();
    EXPECT_EQ(head->GetItemText(listed - 500, 1), QString());
    EXPECT_LT(reading.elapsed(), 100);

    server.Resume();
    // Once it answers again the same window lists it whole.
    boxes.Clear();
    records::SalesList::SetFillWaitMilliseconds(20000);
    dlg->SetDlgItemText(CQueryStatDialog::IDC_QUICK_TEXT, QStringLiteral("0000123"));
    dlg->Dispatch(CQueryStatDialog::IDC_SEARCH);
    EXPECT_EQ(head->GetItemCount(), 1);
    EXPECT_EQ(head->GetItemText(0, 1), QStringLiteral("0000123"));

    // A sort the frozen server cannot give leaves every row where it was, and says so.
    dlg->SetDlgItemText(CQueryStatDialog::IDC_QUICK_TEXT, QStringLiteral("00001"));
    dlg->Dispatch(CQueryStatDialog::IDC_SEARCH);
    const int found = head->GetItemCount();
    ASSERT_GT(found, 10);
    ASSERT_TRUE(dlg->Sales()->Done());
    const QString last = head->GetItemText(found - 1, 1);
    ASSERT_TRUE(server.Pause());
    records::SalesList::SetFillWaitMilliseconds(50);
    head->SortColumn(4);
    longestGap = 0;
    gap.restart();
    clock.restart();
    while (clock.elapsed() < 12000 && boxes.Calls().isEmpty()) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        longestGap = std::max(longestGap, gap.restart());
    }
    server.Resume();
    EXPECT_LT(longestGap, 300);
    ASSERT_EQ(boxes.Calls().size(), 1);
    EXPECT_TRUE(boxes.Texts().first().contains(QStringLiteral("数据库服务器没有回答")))
        << boxes.Texts().first().toStdString();
    EXPECT_EQ(head->GetItemCount(), found);
    EXPECT_EQ(head->GetItemText(found - 1, 1), last);
}
