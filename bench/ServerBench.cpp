// The ledger on a PostgreSQL server beside the ledger file, on the same 1,000,000 sales with 5
// lines each: saving a 20-line sale, the day query and a one-month criteria query, and 20 tills
// saving at once; the records window listing every sale beside raw libpq reading the same rows
// (first screen, the whole list, peak memory). The server is one of the test fixture's, started in a temporary folder
// on 127.0.0.1 and filled from the cached ledger file by the restore command (a few minutes, once per run).
// TW_BENCH_SALES makes the ledger smaller for a quick look.
#include "app/AppSettings.h"
#include "app/ReceiptApp.h"
#include "bench/BenchSupport.h"
#include "bench/Ledger.h"
#include "controls/SortListCtrl.h"
#include "data/DataSources.h"
#include "platform/db/Database.h"
#include "platform/db/ServerDriver.h"
#include "records/LedgerFiles.h"
#include "records/QueryCriteria.h"
#include "records/QueryStatDialog.h"
#include "records/SalesList.h"
#include "tests/support/PgServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <libpq-fe.h>
#include <malloc.h>
#include <thread>

namespace {

int Sales()
{
    const int n = qEnvironmentVariableIntValue("TW_BENCH_SALES");
    return n > 0 ? n : 1000000;
}

// Two program folders: one on a copy of the ledger file, one on the server holding the same rows.
struct Ledgers
{
    QTemporaryDir fileDir;
    QTemporaryDir serverDir;
    testing_support::PgServer server;
    QString fileLedger;
    QString serverLedger;
    QDate lastDay = QDate::currentDate();

    Ledgers()
    {
        const QString cached =
            ledger::CachedLedger(QStringLiteral(TW_DELIVERED_DATA "/PosRecord.posr"), Sales(), 5, lastDay);
        for (QTemporaryDir* d : {&fileDir, &serverDir})
            QDir(d->path()).mkpath(QStringLiteral("data"));
        fileLedger = fileDir.filePath(QStringLiteral("data/PosRecord.posr"));
        QFile::copy(cached, fileLedger);
        serverLedger = serverDir.filePath(QStringLiteral("data/PosRecord.posr"));
        QFile::copy(QStringLiteral(TW_DELIVERED_DATA "/PosRecord.posr"), serverLedger);
        if (!server.Running())
            throw std::runtime_error(("no PostgreSQL server: " + server.Why()).toStdString());
        QFile point(serverDir.filePath(QStringLiteral("data/PosRecord.server")));
        point.open(QIODevice::WriteOnly);
        point.write(server.NewLedger().toUtf8());
        point.close();
        Use(true);
        QElapsedTimer t;
        t.start();
        const ledger::ServerResult filled = ledger::RestoreServerLedger(cached);
        if (!filled.ok)
            throw std::runtime_error(filled.message.toStdString());
        std::fprintf(stderr, "server ledger filled in %lld s\n", t.elapsed() / 1000);
        CDatabase records;
        data::OpenRecords(records);
        records.ExecuteSQL(QStringLiteral("analyze"));
    }
    void Use(bool onServer) const
    {
        db::RegisterDataSource(data::kRecordsSource, onServer ? serverLedger : fileLedger, QString());
    }
};

Ledgers& TheLedgers()
{
    // Writes synced to disk on both sides: the file engine runs with full synchronous writes.
    testing_support::PgServer::SetDurable(true);
    static Ledgers ledgers;
    return ledgers;
}

int ReadAll(CDatabase& records, const records::Statement& s)
{
    CRecordset rs(&records);
    rs.Open(CRecordset::forwardOnly, s.sql, s.params);
    int rows = 0;
    for (; !rs.IsEOF(); rs.MoveNext())
        ++rows;
    return rows;
}

// How a sale draws its number: from the engine's own auto-number (which a rollback or a crashed
// server never gives back), or as the sale window does, the highest counter row plus one inside
// the sale's group with the counter held until it commits.
enum Counter
{
    EngineSequence = 0,
    DrawnInTheGroup = 1
};

// The engine's auto-number goes on from the highest counter row, which the other way of drawing
// numbers leaves behind it.
void CatchUpSequence(CDatabase& records, bool onServer, int counter)
{
    if (onServer && counter == EngineSequence)
        records.ExecuteSQL(
            QStringLiteral("select setval(pg_get_serial_sequence('auto_num', 'id'), (select max(id) from auto_num))"));
}

// The statements of one stored sale, as the sale window sends them.
void SaveSale(CDatabase& records, int till, int lines, int counter = DrawnInTheGroup)
{
    records.BeginTrans();
    qint64 drawn = 0;
    if (counter == EngineSequence) {
        records.ExecuteSQL(QStringLiteral("insert into AUTO_NUM ([num]) values('1')"));
        drawn = records.LastInsertId();
    } else {
        records.HoldTableUntilCommit(QStringLiteral("AUTO_NUM"));
        records.ExecuteSQL(
            QStringLiteral("insert into AUTO_NUM ([id], [num]) select coalesce(max([id]), 0) + 1, '1' from AUTO_NUM"));
        CRecordset rs(&records);
        rs.Open(CRecordset::forwardOnly, QStringLiteral("select max([id]) as [id] from AUTO_NUM"));
        drawn = rs.Field(QStringLiteral("id")).toLongLong();
    }
    const QString no = QString::asprintf("%07lld", drawn - 1);
    records.ExecuteSQL(QStringLiteral("insert into POS_RECORD ([NO],[date],[money],[saler],[number],[standby1],"
                                      "[standby2],[standby3],[standby4]) values (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                       {no, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), 20.0 * 3.5,
                        QStringLiteral("till%1").arg(till), double(lines), QString(), QString(), QString(), QString()});
    for (int i = 0; i < lines; ++i) {
        records.ExecuteSQL(QStringLiteral("insert into POS_RECORD_DETAIL ([NO],[name],[num],[price],[money],"
                                          "[standby1]) values (?, ?, ?, ?, ?, ?)"),
                           {no, QStringLiteral("商品%1").arg(i), 1.0, 3.5, 3.5, 3.5});
    }
    records.CommitTrans();
}

void BM_SaveSale(benchmark::State& state)
{
    TheLedgers().Use(state.range(0));
    CDatabase records;
    data::OpenRecords(records);
    CatchUpSequence(records, state.range(0), int(state.range(1)));
    for (auto _ : state)
        SaveSale(records, 0, 20, int(state.range(1)));
}
BENCHMARK(BM_SaveSale)
    ->ArgNames({"server", "counter"})
    ->Args({0, DrawnInTheGroup})
    ->Args({1, EngineSequence})
    ->Args({1, DrawnInTheGroup})
    ->Unit(benchmark::kMillisecond);

void BM_DayQuery(benchmark::State& state)
{
    TheLedgers().Use(state.range(0));
    CDatabase records;
    data::OpenRecords(records);
    const records::Statement s = records::DayStatement(TheLedgers().lastDay.addDays(-30));
    for (auto _ : state)
        state.counters["rows"] = ReadAll(records, s);
}
BENCHMARK(BM_DayQuery)->ArgName("server")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MonthCriteria(benchmark::State& state)
{
    TheLedgers().Use(state.range(0));
    CDatabase records;
    data::OpenRecords(records);
    records::QueryCriteria c;
    c.timeOn = true;
    const QDate last = TheLedgers().lastDay.addDays(-30);
    c.start = QDateTime(last.addMonths(-1), QTime(0, 0));
    c.end = QDateTime(last, QTime(23, 59));
    const records::Statement s = records::CriteriaStatement(c, true);
    for (auto _ : state)
        state.counters["rows"] = ReadAll(records, s);
}
BENCHMARK(BM_MonthCriteria)->ArgName("server")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// 20 tills, each on its own connection, 25 sales of 20 lines each, all at once.
void BM_TwentyTills(benchmark::State& state)
{
    TheLedgers().Use(state.range(0));
    constexpr int kTills = 20;
    constexpr int kEach = 25;
    const int counter = int(state.range(1));
    {
        CDatabase records;
        data::OpenRecords(records);
        CatchUpSequence(records, state.range(0), counter);
    }
    std::atomic<int> failed{0};
    for (auto _ : state) {
        std::vector<std::thread> tills;
        for (int t = 0; t < kTills; ++t) {
            tills.emplace_back([t, counter, &failed] {
                CDatabase records;
                if (!data::OpenRecords(records)) {
                    ++failed;
                    return;
                }
                for (int i = 0; i < kEach; ++i) {
                    try {
                        SaveSale(records, t, 20, counter);
                    } catch (const CDBException&) {
                        records.Rollback();
                        ++failed;
                    }
                }
            });
        }
        for (auto& t : tills)
            t.join();
    }
    state.counters["sales/s"] =
        benchmark::Counter(double(kTills * kEach) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["failed"] = failed.load();
    // Every sale under a number of its own.
    CDatabase records;
    data::OpenRecords(records);
    CRecordset rs(&records);
    rs.Open(CRecordset::forwardOnly,
            QStringLiteral(
                "select count(*) as [n], count(distinct [NO]) as [d] from POS_RECORD where [saler] like 'till%'"));
    state.counters["shared numbers"] =
        rs.Field(QStringLiteral("n")).toDouble() - rs.Field(QStringLiteral("d")).toDouble();
}
BENCHMARK(BM_TwentyTills)
    ->ArgNames({"server", "counter"})
    ->Args({0, DrawnInTheGroup})
    ->Args({1, EngineSequence})
    ->Args({1, DrawnInTheGroup})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

// The records window on the server ledger, every sale listed, beside raw libpq of the same rows.
// peak_MB is the process's peak resident memory during the path (reset before it),
// longest_step_ms the longest time the window's thread was busy at once.

using bench_support::MegaBytes;
using bench_support::ResetPeak;

using bench_support::Steps;

CQueryStatDialog& ServerWindow()
{
    TheLedgers().Use(true);
    static CQueryStatDialog* window = [] {
        auto* w = new CQueryStatDialog(nullptr);
        w->Create();
        return w;
    }();
    return *window;
}

// Lists every sale; returns when the first screen of 40 rows is read, or, with whole, when every
// id and the totals are in.
void ListEverything(CQueryStatDialog& w, Steps& steps, bool whole)
{
    steps.Time([&] { w.HeaderFill(records::QuickSearchStatement(QString())); });
    records::SalesList* sales = w.Sales();
    CSortListCtrl* list = w.HeaderView();
    while (list->GetItemCount() < 40 && !sales->Done())
        steps.Time([&] { sales->Wait(2); });
    steps.Time([&] {
        for (int r = 0; r < std::min(40, list->GetItemCount()); ++r)
            for (int c = 0; c < list->GetColumnCount(); ++c)
                benchmark::DoNotOptimize(list->GetItemText(r, c));
    });
    if (!whole)
        return;
    while (!sales->Done())
        steps.Time([&] { sales->Wait(5); });
    steps.Time([&] { sales->Wait(0); });
}

void BM_ServerListFirstScreen(benchmark::State& state)
{
    CQueryStatDialog& w = ServerWindow();
    records::SalesList::SetFillWaitMilliseconds(0);
    Steps steps;
    ResetPeak();
    for (auto _ : state) {
        ListEverything(w, steps, false);
        state.PauseTiming();
        while (!w.Sales()->Done())
            steps.Time([&] { w.Sales()->Wait(5); });
        state.ResumeTiming();
    }
    state.counters["rows"] = w.HeaderView()->GetItemCount();
    state.counters["peak_MB"] = MegaBytes("VmHWM:");
    state.counters["longest_step_ms"] = steps.longest;
    records::SalesList::SetFillWaitMilliseconds(80);
}
BENCHMARK(BM_ServerListFirstScreen)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ServerListAll(benchmark::State& state)
{
    CQueryStatDialog& w = ServerWindow();
    records::SalesList::SetFillWaitMilliseconds(0);
    Steps steps;
    ResetPeak();
    for (auto _ : state)
        ListEverything(w, steps, true);
    state.counters["rows"] = w.HeaderView()->GetItemCount();
    state.counters["peak_MB"] = MegaBytes("VmHWM:");
    state.counters["longest_step_ms"] = steps.longest;
    records::SalesList::SetFillWaitMilliseconds(80);
}
BENCHMARK(BM_ServerListAll)->Unit(benchmark::kMillisecond)->Iterations(3);

// Every sale listed, then ordered by 金额 (heading clicked) until the new order shows.
void BM_ServerListSortByAmount(benchmark::State& state)
{
    CQueryStatDialog& w = ServerWindow();
    records::SalesList::SetFillWaitMilliseconds(0);
    Steps steps;
    ListEverything(w, steps, true);
    steps = Steps();
    ResetPeak();
    for (auto _ : state) {
        steps.Time([&] { w.HeaderView()->SortColumn(4); });
        while (!w.Sales()->Done())
            steps.Time([&] { w.Sales()->Wait(5); });
        steps.Time([&] { w.Sales()->Wait(0); });
        for (int c = 0; c < w.HeaderView()->GetColumnCount(); ++c)
            benchmark::DoNotOptimize(w.HeaderView()->GetItemText(0, c));
    }
    state.counters["peak_MB"] = MegaBytes("VmHWM:");
    state.counters["longest_step_ms"] = steps.longest;
    records::SalesList::SetFillWaitMilliseconds(80);
}
BENCHMARK(BM_ServerListSortByAmount)->Unit(benchmark::kMillisecond)->Iterations(2);

// The detail view of every sale: the first screen, then every sale's line count read.
void BM_ServerDetailAll(benchmark::State& state)
{
    CQueryStatDialog& w = ServerWindow();
    records::SalesList::SetFillWaitMilliseconds(0);
    Steps steps;
    ResetPeak();
    double first = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        steps.Time([&] { w.DetailFill(records::QuickSearchStatement(QString())); });
        while (w.DetailView()->GetItemCount() < 40 && !w.Sales()->Done())
            steps.Time([&] { w.Sales()->Wait(2); });
        steps.Time([&] {
            for (int r = 0; r < 40; ++r)
                benchmark::DoNotOptimize(w.DetailView()->GetItemText(r, 2));
        });
        first = t.nsecsElapsed() / 1e6;
        while (!w.Sales()->Done())
            steps.Time([&] { w.Sales()->Wait(5); });
        steps.Time([&] { w.Sales()->Wait(0); });
    }
    state.counters["first_screen_ms"] = first;
    state.counters["rows"] = w.DetailView()->GetItemCount();
    state.counters["peak_MB"] = MegaBytes("VmHWM:");
    state.counters["longest_step_ms"] = steps.longest;
    records::SalesList::SetFillWaitMilliseconds(80);
}
BENCHMARK(BM_ServerDetailAll)->Unit(benchmark::kMillisecond)->Iterations(2);

// The statistics line of every sale: from the fill until the totals are shown.
void BM_ServerStatistics(benchmark::State& state)
{
    CQueryStatDialog& w = ServerWindow();
    records::SalesList::SetFillWaitMilliseconds(0);
    for (auto _ : state) {
        w.HeaderFill(records::QuickSearchStatement(QString()));
        while (!w.Sales()->TotalsKnown() && w.Sales()->Error().isEmpty())
            w.Sales()->Wait(1);
        state.PauseTiming();
        while (!w.Sales()->Done())
            w.Sales()->Wait(5);
        state.ResumeTiming();
    }
    state.counters["sales"] = static_cast<double>(w.Sales()->SaleCount());
    records::SalesList::SetFillWaitMilliseconds(80);
}
BENCHMARK(BM_ServerStatistics)->Unit(benchmark::kMillisecond)->Iterations(3);

// The rows by hand: one libpq connection, one statement, the whole result in memory as libpq
// gives it, each value touched once.
int RawLibpq(const char* sql)
{
    TheLedgers().Use(true);
    const QByteArray conninfo = db::ServerConnectionFor(TheLedgers().serverLedger).toUtf8();
    PGconn* conn = PQconnectdb(conninfo.constData());
    if (PQstatus(conn) != CONNECTION_OK)
        throw std::runtime_error(PQerrorMessage(conn));
    PGresult* result = PQexec(conn, sql);
    const int rows = PQntuples(result);
    const int columns = PQnfields(result);
    size_t bytes = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            bytes += static_cast<size_t>(PQgetlength(result, r, c));
    benchmark::DoNotOptimize(bytes);
    PQclear(result);
    PQfinish(conn);
    return rows;
}

void BM_RawLibpqFirstScreen(benchmark::State& state)
{
    TheLedgers();
    ResetPeak();
    int rows = 0;
    for (auto _ : state)
        rows = RawLibpq("select * from pos_record order by recordid limit 40");
    state.counters["rows"] = rows;
    state.counters["peak_MB"] = MegaBytes("VmHWM:");
}
BENCHMARK(BM_RawLibpqFirstScreen)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RawLibpqStatistics(benchmark::State& state)
{
    TheLedgers();
    for (auto _ : state)
        RawLibpq("select count(*), sum(number), sum(money) from pos_record");
}
BENCHMARK(BM_RawLibpqStatistics)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RawLibpqAll(benchmark::State& state)
{
    TheLedgers();
    ResetPeak();
    int rows = 0;
    for (auto _ : state)
        rows = RawLibpq("select * from pos_record");
    state.counters["rows"] = rows;
    state.counters["peak_MB"] = MegaBytes("VmHWM:");
}
BENCHMARK(BM_RawLibpqAll)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return bench_support::Main(argc, argv);
}
