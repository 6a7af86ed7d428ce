// The sales records on a ledger of five years: 1,000,000 sales with 5 lines each, made once and kept
// in the user's cache folder. Each path of the query window is measured beside the best hand-written
// SQLite query that returns the same rows from the same file (read straight through the C library,
// every column as text), and, where they differ, beside the statements the records were first
// queried with.
#include "app/AppSettings.h"
#include "app/ReceiptApp.h"
#include "bench/BenchSupport.h"
#include "bench/Ledger.h"
#include "controls/SortListCtrl.h"
#include "data/DataSources.h"
#include "platform/db/Database.h"
#include "records/QueryCriteria.h"
#include "records/QueryStatDialog.h"
#include "records/SalesList.h"
#include "spreadsheet/ListExport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <malloc.h>

#include <QTemporaryDir>
#include <numeric>
#include <sqlite3.h>

namespace {

constexpr int kSales = 1000000;
constexpr int kLines = 5;

ledger::BenchFolder& TheLedger()
{
    static ledger::BenchFolder ledger(QStringLiteral(TW_DELIVERED_DATA), kSales, kLines);
    return ledger;
}

// Runs a statement straight on the file and reads every column of every row as text.
int RawRows(const char* sql, const QVariantList& params = {})
{
    return ledger::RawRows(TheLedger().raw, sql, params,
                           [](const unsigned char* text) { benchmark::DoNotOptimize(text); });
}

int ProgramRows(const records::Statement& st)
{
    CDatabase db;
    data::OpenRecords(db);
    CRecordset rs(&db);
    rs.Open(CRecordset::forwardOnly, st.sql, st.params);
    int rows = 0;
    for (; !rs.IsEOF(); rs.MoveNext())
        ++rows;
    return rows;
}

QString Day(int daysBack)
{
    return QDate::currentDate().addDays(-daysBack).toString(QStringLiteral("yyyy-MM-dd"));
}

// A window kept open for the fills, its day query done.
CQueryStatDialog& Window()
{
    TheLedger();
    static CQueryStatDialog* window = [] {
        auto* w = new CQueryStatDialog(nullptr);
        w->Create();
        return w;
    }();
    return *window;
}

records::QueryCriteria DayCriteria()
{
    records::QueryCriteria c;
    c.timeOn = true;
    c.start = QDateTime(QDate::currentDate().addDays(-400), QTime(0, 0));
    c.end = QDateTime(QDate::currentDate().addDays(-400), QTime(23, 59));
    return c;
}

records::QueryCriteria MonthProductCriteria()
{
    records::QueryCriteria c;
    c.timeOn = true;
    c.start = QDateTime(QDate::currentDate().addDays(-430), QTime(0, 0));
    c.end = QDateTime(QDate::currentDate().addDays(-400), QTime(23, 59));
    c.product = QStringLiteral("酸奶");
    return c;
}

// The criteria in the join-and-distinct form, as they were first written.
records::Statement Joined(const records::QueryCriteria& c)
{
    QString sql =
        QStringLiteral("select distinct * from (select a.* from POS_RECORD a left join POS_RECORD_DETAIL b on "
                       "a.[NO] = b.[NO] where a.[date] between #%1# and #%2# and a.[NO] like '%%' and "
                       "a.[money] between -99999999 and 99999999 and a.[saler] like '%%' and a.[standby1] "
                       "like '%%' and a.[standby2] like '%%' and a.[standby3] like '%%' and a.[standby4] like "
                       "'%%' and b.[name] like ?)")
            .arg(records::TimeBound(c.start, 1), records::TimeBound(c.end, 59));
    return {sql, {c.product.isEmpty() ? QStringLiteral("%%") : QStringLiteral("%") + c.product + QStringLiteral("%")}};
}

const char* const kRawCriteria =
    "select * from POS_RECORD a where a.date between ? and ? and a.NO is not null and a.saler is not null and "
    "a.standby1 is not null and a.standby2 is not null and a.standby3 is not null and a.standby4 is not null and "
    "exists (select 1 from POS_RECORD_DETAIL b where b.NO = a.NO and b.name like ?) order by a.recordId";

// Opening the window: the day query of today and the header fill.
void BM_OpenWindow(benchmark::State& state)
{
    TheLedger();
    int rows = 0;
    for (auto _ : state) {
        CQueryStatDialog window(nullptr);
        window.Create();
        rows = window.HeaderView()->GetItemCount();
        window.hide();
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_OpenWindow)->Unit(benchmark::kMillisecond);

// The day query and header fill alone, on a window already open.
void BM_DayFill(benchmark::State& state)
{
    CQueryStatDialog& w = Window();
    const records::Statement st = records::DayStatement(QDate::currentDate());
    for (auto _ : state)
        w.HeaderFill(st);
    state.counters["rows"] = w.HeaderView()->GetItemCount();
}
BENCHMARK(BM_DayFill)->Unit(benchmark::kMillisecond);

void BM_RawDayQuery(benchmark::State& state)
{
    TheLedger();
    int rows = 0;
    for (auto _ : state)
        rows = RawRows("select * from POS_RECORD where date >= ? and date < ? order by recordId", {Day(0), Day(-1)});
    state.counters["rows"] = rows;
}
BENCHMARK(BM_RawDayQuery)->Unit(benchmark::kMillisecond);

// The day query with the date functions, read through the program's connection.
void BM_DayQueryDateFunctions(benchmark::State& state)
{
    TheLedger();
    const QDate d = QDate::currentDate();
    const QString literal = QString::asprintf("%d-%d-%d 23:59:59", d.year(), d.month(), d.day());
    const records::Statement st{QStringLiteral("select * from POS_RECORD where year([date]) = year(#%1#) and "
                                               "Month([date]) = Month(#%1#) and Day([date]) = Day(#%1#)")
                                    .arg(literal),
                                {}};
    int rows = 0;
    for (auto _ : state)
        rows = ProgramRows(st);
    state.counters["rows"] = rows;
}
BENCHMARK(BM_DayQueryDateFunctions)->Unit(benchmark::kMillisecond)->Iterations(2);

// A criteria query three ways: the window's statement with the list fill, the best raw query of
// the same rows, and the joined form the window's statement replaces.
using CriteriaMaker = records::QueryCriteria (*)();

void BM_Criteria(benchmark::State& state, CriteriaMaker criteria)
{
    CQueryStatDialog& w = Window();
    const records::Statement st = records::CriteriaStatement(criteria(), false);
    for (auto _ : state)
        w.HeaderFill(st);
    state.counters["rows"] = w.HeaderView()->GetItemCount();
}

void BM_RawCriteria(benchmark::State& state, CriteriaMaker criteria, const char* productPattern)
{
    TheLedger();
    const records::QueryCriteria c = criteria();
    int rows = 0;
    for (auto _ : state)
        rows = RawRows(kRawCriteria,
                       {db::CanonicalDateTime(records::TimeBound(c.start, 1)),
                        db::CanonicalDateTime(records::TimeBound(c.end, 59)), QString::fromUtf8(productPattern)});
    state.counters["rows"] = rows;
}

void BM_JoinedCriteria(benchmark::State& state, CriteriaMaker criteria)
{
    TheLedger();
    const records::Statement st = Joined(criteria());
    int rows = 0;
    for (auto _ : state)
        rows = ProgramRows(st);
    state.counters["rows"] = rows;
}

BENCHMARK_CAPTURE(BM_Criteria, OneDay, DayCriteria)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawCriteria, OneDay, DayCriteria, "%%")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_JoinedCriteria, OneDay, DayCriteria)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Criteria, MonthProduct, MonthProductCriteria)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawCriteria, MonthProduct, MonthProductCriteria, "%酸奶%")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_JoinedCriteria, MonthProduct, MonthProductCriteria)->Unit(benchmark::kMillisecond);

void BM_QuickSearch(benchmark::State& state)
{
    CQueryStatDialog& w = Window();
    const records::Statement st = records::QuickSearchStatement(QStringLiteral("00123"));
    for (auto _ : state)
        w.HeaderFill(st);
    state.counters["rows"] = w.HeaderView()->GetItemCount();
}
BENCHMARK(BM_QuickSearch)->Unit(benchmark::kMillisecond);

void BM_RawQuickSearch(benchmark::State& state)
{
    TheLedger();
    int rows = 0;
    for (auto _ : state)
        rows = RawRows("select * from POS_RECORD where NO like ? order by recordId", {QStringLiteral("%00123%")});
    state.counters["rows"] = rows;
}
BENCHMARK(BM_RawQuickSearch)->Unit(benchmark::kMillisecond);

// Sorting 100,000 listed sales by their amount, ascending then descending.
void BM_Sort100000(benchmark::State& state)
{
    CQueryStatDialog& w = Window();
    w.HeaderFill({QStringLiteral("select * from POS_RECORD where recordId <= 100000 order by recordId"), {}});
    CSortListCtrl* list = w.HeaderView();
    for (auto _ : state)
        list->SortColumn(4);
    state.counters["rows"] = list->GetItemCount();
}
BENCHMARK(BM_Sort100000)->Unit(benchmark::kMillisecond);

void BM_RawSort100000(benchmark::State& state)
{
    TheLedger();
    int rows = 0;
    bool up = true;
    for (auto _ : state) {
        rows = RawRows(up ? "select * from POS_RECORD where recordId <= 100000 order by money"
                          : "select * from POS_RECORD where recordId <= 100000 order by money desc");
        up = !up;
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_RawSort100000)->Unit(benchmark::kMillisecond);

// The row lookup of the sort on its own, 10,000 rows by amount: a search from the top for each
// comparison against the map the list now keeps.
template <bool Linear> void RowLookupSort(benchmark::State& state)
{
    const int n = 10000;
    QVector<quintptr> data(n);
    QVector<double> keys(n);
    for (int r = 0; r < n; ++r) {
        data[r] = static_cast<quintptr>(r);
        keys[r] = (r * 7919) % 10007 / 100.0;
    }
    QHash<quintptr, int> rowOf;
    for (int r = n - 1; r >= 0; --r)
        rowOf.insert(data[r], r);
    auto find = [&](quintptr value) -> int {
        if constexpr (Linear) {
            for (int r = 0; r < n; ++r) {
                if (data[r] == value)
                    return r;
            }
            return -1;
        } else {
            return rowOf.value(value, -1);
        }
    };
    for (auto _ : state) {
        QVector<int> order(n);
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [&](int x, int y) { return keys[find(data[x])] < keys[find(data[y])]; });
        benchmark::DoNotOptimize(order.data());
    }
}
void BM_SortLookupLinear10000(benchmark::State& state)
{
    RowLookupSort<true>(state);
}
BENCHMARK(BM_SortLookupLinear10000)->Unit(benchmark::kMillisecond);
void BM_SortLookupMap10000(benchmark::State& state)
{
    RowLookupSort<false>(state);
}
BENCHMARK(BM_SortLookupMap10000)->Unit(benchmark::kMillisecond);

records::Statement Thousand()
{
    return {QStringLiteral("select * from POS_RECORD where recordId > 500000 and recordId <= 501000 order by recordId"),
            {}};
}

void BM_DetailFill1000(benchmark::State& state)
{
    CQueryStatDialog& w = Window();
    for (auto _ : state)
        w.DetailFill(Thousand());
    state.counters["rows"] = w.DetailView()->GetItemCount();
}
BENCHMARK(BM_DetailFill1000)->Unit(benchmark::kMillisecond);

// The sales and their lines read through the program's connection, without the list.
void BM_DetailRead1000(benchmark::State& state)
{
    TheLedger();
    int rows = 0;
    for (auto _ : state) {
        CDatabase db;
        data::OpenRecords(db);
        CRecordset sales(&db);
        sales.Open(CRecordset::forwardOnly, Thousand().sql);
        QStringList numbers;
        for (; !sales.IsEOF(); sales.MoveNext())
            numbers << sales.Field(1);
        const auto lines = records::ReadLines(db, numbers);
        rows = static_cast<int>(numbers.size());
        for (const auto& l : lines)
            rows += static_cast<int>(l.size());
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_DetailRead1000)->Unit(benchmark::kMillisecond);

void BM_RawDetail1000(benchmark::State& state)
{
    TheLedger();
    int rows = 0;
    for (auto _ : state) {
        rows = RawRows("select * from POS_RECORD where recordId > 500000 and recordId <= 501000 order by recordId");
        rows += RawRows("select * from POS_RECORD_DETAIL where NO in (select NO from POS_RECORD where recordId > "
                        "500000 and recordId <= 501000)");
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_RawDetail1000)->Unit(benchmark::kMillisecond);

// The lines read with one statement per sale, as they were first read.
void BM_DetailPerSale1000(benchmark::State& state)
{
    TheLedger();
    int rows = 0;
    for (auto _ : state) {
        CDatabase db;
        data::OpenRecords(db);
        CRecordset sales(&db);
        sales.Open(CRecordset::forwardOnly, Thousand().sql);
        rows = 0;
        for (; !sales.IsEOF(); sales.MoveNext()) {
            ++rows;
            CRecordset lines(&db);
            lines.Open(CRecordset::forwardOnly, QStringLiteral("select * from POS_RECORD_DETAIL where [NO] = ?"),
                       {sales.Field(1)});
            for (; !lines.IsEOF(); lines.MoveNext())
                ++rows;
        }
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_DetailPerSale1000)->Unit(benchmark::kMillisecond);

// ---- Streamed lists on the whole ledger -------------------------------------------------------
// Each path of the window beside raw SQLite of the same rows: the first screen (40 rows, every
// column read as text), everything read (the ids and the totals), the statistics line, the sort
// by 金额 and the detail view. Counters: peak_MB is the process's peak resident memory during the
// path (reset before it), longest_step_ms the longest time the window's thread was busy at once.

using bench_support::MegaBytes;
using bench_support::ResetPeak;

enum class Query
{
    Today,
    Month,
    Product,
    Everything
};

records::Statement StatementOf(Query q)
{
    records::QueryCriteria c;
    switch (q) {
    case Query::Today:
        return records::DayStatement(QDate::currentDate());
    case Query::Month:
        c.timeOn = true;
        c.start = QDateTime(QDate::currentDate().addDays(-30), QTime(0, 0));
        c.end = QDateTime(QDate::currentDate(), QTime(23, 59));
        return records::CriteriaStatement(c, false);
    case Query::Product:
        c.product = QStringLiteral("酸奶");
        return records::CriteriaStatement(c, false);
    case Query::Everything:
        break;
    }
    return records::QuickSearchStatement(QString());
}

// The same rows, written by hand.
QString RawSql(Query q)
{
    switch (q) {
    case Query::Today:
        return QStringLiteral("select * from POS_RECORD where date >= ?1 and date < ?2");
    case Query::Month:
        return QStringLiteral("select * from POS_RECORD a where a.date between ?1 and ?2 and exists (select 1 from "
                              "POS_RECORD_DETAIL b where b.NO = a.NO)");
    case Query::Product:
        return QStringLiteral("select * from POS_RECORD a where exists (select 1 from POS_RECORD_DETAIL b where "
                              "b.NO = a.NO and b.name like '%酸奶%')");
    case Query::Everything:
        break;
    }
    return QStringLiteral("select * from POS_RECORD");
}

QVariantList RawParams(Query q)
{
    if (q == Query::Today)
        return {Day(0), Day(-1)};
    if (q == Query::Month)
        return {Day(30) + QStringLiteral(" 00:00:01"), Day(0) + QStringLiteral(" 23:59:59")};
    return {};
}

int RawQuery(const QString& sql, const QVariantList& params)
{
    const QByteArray text = sql.toUtf8();
    return RawRows(text.constData(), params);
}

using bench_support::Steps;

// Reads a screen of 40 rows from row first, every column.
void ReadScreen(CSortListCtrl* list, int first)
{
    const int columns = list->GetColumnCount();
    const int last = std::min(list->GetItemCount(), first + 40);
    for (int r = first; r < last; ++r) {
        for (int c = 0; c < columns; ++c)
            benchmark::DoNotOptimize(list->GetItemText(r, c));
    }
}

// Fills the list with the wait of the window off: returns when the first screen shows.
void FillAndShowFirstScreen(CQueryStatDialog& w, const records::Statement& st, bool detail, Steps& steps)
{
    steps.Time([&] { detail ? w.DetailFill(st) : w.HeaderFill(st); });
    records::SalesList* sales = w.Sales();
    CSortListCtrl* list = detail ? w.DetailView() : w.HeaderView();
    while (list->GetItemCount() < 40 && !sales->Done())
        steps.Time([&] { sales->Wait(2); });
    steps.Time([&] { ReadScreen(list, 0); });
}

void WaitDone(records::SalesList* sales, Steps& steps)
{
    while (!sales->Done())
        steps.Time([&] { sales->Wait(5); });
    // The last sales handed over as the reading ended (the window's event loop takes them in).
    steps.Time([&] { sales->Wait(0); });
}

void BM_StreamFirstScreen(benchmark::State& state, Query q, bool detail)
{
    CQueryStatDialog& w = Window();
    records::SalesList::SetFillWaitMilliseconds(0);
    const records::Statement st = StatementOf(q);
    Steps steps;
    ResetPeak();
    for (auto _ : state) {
        FillAndShowFirstScreen(w, st, detail, steps);
        state.PauseTiming();
        WaitDone(w.Sales(), steps);
        state.ResumeTiming();
    }
    // Scrolling: screens at the middle and the end.
    CSortListCtrl* list = detail ? w.DetailView() : w.HeaderView();
    steps.Time([&] { ReadScreen(list, list->GetItemCount() / 2); });
    steps.Time([&] { ReadScreen(list, std::max(0, list->GetItemCount() - 40)); });
    state.counters["rows"] = list->GetItemCount();
    state.counters["peak_MB"] = MegaBytes("VmHWM:");
    state.counters["longest_step_ms"] = steps.longest;
    records::SalesList::SetFillWaitMilliseconds(80);
}

void BM_RawFirstScreen(benchmark::State& state, Query q)
{
    TheLedger();
    ResetPeak();
    int rows = 0;
    for (auto _ : state)
        rows = RawQuery(RawSql(q) + QStringLiteral(" limit 40"), RawParams(q));
    state.counters["rows"] = rows;
    state.counters["peak_MB"] = MegaBytes("VmHWM:");
}

// Everything read: the ids and the totals, with the first screen shown.
void BM_StreamAll(benchmark::State& state, Query q)
{
    CQueryStatDialog& w = Window();
    records::SalesList::SetFillWaitMilliseconds(0);
    const records::Statement st = StatementOf(q);
    Steps steps;
    ResetPeak();
    for (auto _ : state) {
        FillAndShowFirstScreen(w, st, false, steps);
        WaitDone(w.Sales(), steps);
    }
    state.counters["rows"] = w.HeaderView()->GetItemCount();
    state.counters["peak_MB"] = MegaBytes("VmHWM:");
    state.counters["longest_step_ms"] = steps.longest;
    records::SalesList::SetFillWaitMilliseconds(80);
}

void BM_RawAll(benchmark::State& state, Query q)
{
    TheLedger();
    ResetPeak();
    int rows = 0;
    for (auto _ : state)
        rows = RawQuery(RawSql(q), RawParams(q));
    state.counters["rows"] = rows;
    state.counters["peak_MB"] = MegaBytes("VmHWM:");
}

// The statistics line: from the fill until the window shows the totals.
void BM_StreamStatistics(benchmark::State& state, Query q)
{
    CQueryStatDialog& w = Window();
    records::SalesList::SetFillWaitMilliseconds(0);
    const records::Statement st = StatementOf(q);
    const QString shown = QStringLiteral("查询结果统计：销售数量：");
    Steps steps;
    ResetPeak();
    for (auto _ : state) {
        state.PauseTiming();
        w.SetDlgItemText(CQueryStatDialog::IDC_STATS, QString());
        state.ResumeTiming();
        steps.Time([&] { w.HeaderFill(st); });
        while (!w.GetDlgItemText(CQueryStatDialog::IDC_STATS).startsWith(shown))
            steps.Time([&] { w.Sales()->Wait(1); });
        state.PauseTiming();
        WaitDone(w.Sales(), steps);
        state.ResumeTiming();
    }
    state.counters["sales"] = static_cast<double>(w.Sales()->SaleCount());
    state.counters["peak_MB"] = MegaBytes("VmHWM:");
    state.counters["longest_step_ms"] = steps.longest;
    records::SalesList::SetFillWaitMilliseconds(80);
}

// The engine's plain sums (not exact to the fen) over the hand-written statement of the rows.
void BM_RawStatistics(benchmark::State& state, Query q)
{
    TheLedger();
    const QString sql =
        QStringLiteral("select count(*), sum(number), sum(money) from (") + RawSql(q) + QStringLiteral(")");
    ResetPeak();
    for (auto _ : state)
        RawQuery(sql, RawParams(q));
    state.counters["peak_MB"] = MegaBytes("VmHWM:");
}

// The same plain sums over the statement the window runs for these rows (its criteria as it
// writes them, which the hand-written one leaves out where they match every sale), on the raw
// connection.
void BM_RawProgramStatistics(benchmark::State& state, Query q)
{
    TheLedger();
    const records::Statement st = StatementOf(q);
    const qsizetype order = st.sql.lastIndexOf(QStringLiteral(" order by "), -1, Qt::CaseInsensitive);
    const QString sql =
        QStringLiteral("select count(*), sum(number), sum(money) from (") + st.sql.left(order) + QStringLiteral(")");
    ResetPeak();
    for (auto _ : state)
        RawQuery(sql, st.params);
    state.counters["peak_MB"] = MegaBytes("VmHWM:");
}

// The statistics line and the raw aggregate of the same rows, one after the other in each round,
// so that both meet the same machine: the medians of each and the ratio of the medians.
void BM_StatisticsVsRaw(benchmark::State& state, Query q)
{
    CQueryStatDialog& w = Window();
    records::SalesList::SetFillWaitMilliseconds(0);
    const records::Statement st = StatementOf(q);
    const QByteArray raw =
        (QStringLiteral("select count(*), sum(number), sum(money) from (") + RawSql(q) + QStringLiteral(")")).toUtf8();
    const QVariantList rawParams = RawParams(q);
    const QString shown = QStringLiteral("查询结果统计：销售数量：");
    std::vector<double> program;
    std::vector<double> reference;
    QElapsedTimer t;
    for (auto _ : state) {
        w.SetDlgItemText(CQueryStatDialog::IDC_STATS, QString());
        t.start();
        w.HeaderFill(st);
        while (!w.GetDlgItemText(CQueryStatDialog::IDC_STATS).startsWith(shown))
            w.Sales()->Wait(1);
        program.push_back(t.nsecsElapsed() / 1e6);
        while (!w.Sales()->Done())
            w.Sales()->Wait(5);
        t.start();
        RawRows(raw.constData(), rawParams);
        reference.push_back(t.nsecsElapsed() / 1e6);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["program_ms"] = median(program);
    state.counters["raw_ms"] = median(reference);
    state.counters["ratio"] = median(reference) > 0 ? median(program) / median(reference) : 0;
    records::SalesList::SetFillWaitMilliseconds(80);
}

// Every sale sorted by 金额, up then down: until the new order shows.
void BM_StreamSortByAmount(benchmark::State& state)
{
    CQueryStatDialog& w = Window();
    records::SalesList::SetFillWaitMilliseconds(0);
    Steps steps;
    FillAndShowFirstScreen(w, StatementOf(Query::Everything), false, steps);
    WaitDone(w.Sales(), steps);
    steps = {};
    CSortListCtrl* list = w.HeaderView();
    ResetPeak();
    for (auto _ : state) {
        steps.Time([&] { list->SortColumn(4); });
        WaitDone(w.Sales(), steps);
        steps.Time([&] { ReadScreen(list, 0); });
    }
    state.counters["rows"] = list->GetItemCount();
    state.counters["peak_MB"] = MegaBytes("VmHWM:");
    state.counters["longest_step_ms"] = steps.longest;
    records::SalesList::SetFillWaitMilliseconds(80);
}

void BM_RawSortByAmount(benchmark::State& state)
{
    TheLedger();
    ResetPeak();
    bool up = true;
    int rows = 0;
    for (auto _ : state) {
        rows = RawRows(up ? "select * from POS_RECORD order by money, recordId limit 40"
                          : "select * from POS_RECORD order by money desc, recordId limit 40");
        up = !up;
    }
    state.counters["rows"] = rows;
    state.counters["peak_MB"] = MegaBytes("VmHWM:");
}

// Every sale's id in the order of 金额, the whole order the list needs.
void BM_RawSortedIds(benchmark::State& state)
{
    TheLedger();
    ResetPeak();
    int rows = 0;
    for (auto _ : state)
        rows = RawRows("select recordId from POS_RECORD order by money, recordId");
    state.counters["rows"] = rows;
    state.counters["peak_MB"] = MegaBytes("VmHWM:");
}

// The detail view of every sale: the first screen of sales with their lines, as raw SQLite reads it.
void BM_RawDetailFirstScreen(benchmark::State& state)
{
    TheLedger();
    ResetPeak();
    int rows = 0;
    for (auto _ : state) {
        rows = RawRows("select * from POS_RECORD order by recordId limit 7");
        rows += RawRows("select * from POS_RECORD_DETAIL where NO in (select NO from POS_RECORD order by recordId "
                        "limit 7)");
    }
    state.counters["rows"] = rows;
    state.counters["peak_MB"] = MegaBytes("VmHWM:");
}

// A list of every sale, then today's: the memory kept after the list shrinks.
void BM_StreamShrink(benchmark::State& state)
{
    CQueryStatDialog& w = Window();
    records::SalesList::SetFillWaitMilliseconds(0);
    Steps steps;
    double listed = 0;
    for (auto _ : state) {
        FillAndShowFirstScreen(w, StatementOf(Query::Everything), false, steps);
        WaitDone(w.Sales(), steps);
        listed = MegaBytes("VmRSS:");
        FillAndShowFirstScreen(w, StatementOf(Query::Today), false, steps);
        WaitDone(w.Sales(), steps);
    }
    state.counters["rss_listed_MB"] = listed;
    state.counters["rss_after_MB"] = MegaBytes("VmRSS:");
    records::SalesList::SetFillWaitMilliseconds(80);
}

BENCHMARK_CAPTURE(BM_StreamFirstScreen, Today, Query::Today, false)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_RawFirstScreen, Today, Query::Today)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StreamFirstScreen, Month, Query::Month, false)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_RawFirstScreen, Month, Query::Month)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StreamFirstScreen, Product, Query::Product, false)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_RawFirstScreen, Product, Query::Product)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StreamFirstScreen, Everything, Query::Everything, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_RawFirstScreen, Everything, Query::Everything)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StreamAll, Month, Query::Month)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_RawAll, Month, Query::Month)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_StreamAll, Product, Query::Product)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_RawAll, Product, Query::Product)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_StreamAll, Everything, Query::Everything)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_RawAll, Everything, Query::Everything)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_StreamStatistics, Today, Query::Today)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawStatistics, Today, Query::Today)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawProgramStatistics, Today, Query::Today)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StreamStatistics, Month, Query::Month)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_RawStatistics, Month, Query::Month)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_RawProgramStatistics, Month, Query::Month)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_StreamStatistics, Product, Query::Product)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_RawStatistics, Product, Query::Product)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_RawProgramStatistics, Product, Query::Product)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_StreamStatistics, Everything, Query::Everything)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_RawStatistics, Everything, Query::Everything)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_RawProgramStatistics, Everything, Query::Everything)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_StatisticsVsRaw, Today, Query::Today)->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK_CAPTURE(BM_StatisticsVsRaw, Month, Query::Month)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_StreamSortByAmount)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RawSortByAmount)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RawSortedIds)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_StreamFirstScreen, DetailEverything, Query::Everything, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
// The list export of every sale of the ledger: a workbook sheet cannot hold them and is refused
// before a row is read; the text file takes them all in one pass over the list.
void BM_ExportEverything(benchmark::State& state)
{
    CQueryStatDialog& w = Window();
    records::SalesList::SetFillWaitMilliseconds(0);
    Steps steps;
    FillAndShowFirstScreen(w, StatementOf(Query::Everything), false, steps);
    WaitDone(w.Sales(), steps);
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("export.xls"));
    ResetPeak();
    for (auto _ : state) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !spreadsheet::WriteListText(w.HeaderView(), file))
            state.SkipWithError("the text export failed");
    }
    state.counters["rows"] = w.HeaderView()->GetItemCount();
    state.counters["MB_written"] = static_cast<double>(QFileInfo(path).size()) / (1024 * 1024);
    state.counters["peak_MB"] = MegaBytes("VmHWM:");
    records::SalesList::SetFillWaitMilliseconds(80);
}
BENCHMARK(BM_ExportEverything)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RawDetailFirstScreen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamShrink)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return bench_support::Main(argc, argv);
}
