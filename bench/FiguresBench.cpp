// The sales charts and the day-end report on the cached ledger of five years (1,000,000 sales with
// 5 lines each). Each chart of the records window, for the criteria of one month and of one year,
// is made (its aggregate query and the chart object) beside the same figures from the best
// hand-written SQLite query on the same file, read straight through the C library, every column
// as text; the day-end report of today likewise beside its hand-written queries. The charts of a
// year are also drawn, as their pages show them.
#include "app/AppSettings.h"
#include "app/ReceiptApp.h"
#include "bench/BenchSupport.h"
#include "bench/Ledger.h"
#include "data/DataSources.h"
#include "platform/db/Database.h"
#include "records/DayEndReport.h"
#include "records/QueryCriteria.h"
#include "records/SalesCharts.h"
#include "records/SalesFigures.h"

#include <QChart>
#include <QChartView>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <memory>
#include <sqlite3.h>

namespace {

constexpr int kSales = 1000000;
constexpr int kLines = 5;

// The benchmarks' folder, and the program's own connection to the ledger.
struct Ledger
{
    ledger::BenchFolder folder{QStringLiteral(TW_DELIVERED_DATA), kSales, kLines};
    CDatabase records;

    Ledger() { data::OpenRecords(records); }
};

Ledger& TheLedger()
{
    static Ledger ledger;
    return ledger;
}

// Runs a statement straight on the file and reads every column of every row as text.
int RawRows(const QString& sql, const QVariantList& params)
{
    return ledger::RawRows(TheLedger().folder.raw, sql.toUtf8().constData(), params,
                           [](const unsigned char* text) { benchmark::DoNotOptimize(text); });
}

// The criteria of the records window: the last whole month, or the last 365 days.
records::QueryCriteria Span(bool year)
{
    const QDate today = QDate::currentDate();
    records::QueryCriteria c;
    c.timeOn = true;
    if (year) {
        c.start = QDateTime(today.addDays(-364), QTime(0, 0));
        c.end = QDateTime(today, QTime(23, 59));
    } else {
        const QDate first = QDate(today.year(), today.month(), 1).addMonths(-1);
        c.start = QDateTime(first, QTime(0, 0));
        c.end = QDateTime(first.addMonths(1).addDays(-1), QTime(23, 59));
    }
    return c;
}

// The same sales written by hand, with the bounds as the criteria give them.
const char* const kRawWhere =
    " from POS_RECORD a where a.date between ? and ? and a.NO is not null and a.money between -99999999 and 99999999"
    " and a.saler is not null and a.standby1 is not null and a.standby2 is not null and a.standby3 is not null and"
    " a.standby4 is not null and exists (select 1 from POS_RECORD_DETAIL b where b.NO = a.NO and b.name is not null)";

QVariantList RawBounds(bool year)
{
    const records::QueryCriteria c = Span(year);
    return {db::CanonicalDateTime(records::TimeBound(c.start, 1)),
            db::CanonicalDateTime(records::TimeBound(c.end, 59))};
}

// The sales of the span by their time alone, without the criteria's other conditions: what the
// aggregates cost by themselves.
const char* const kRawTimeOnly = " from POS_RECORD a where a.date between ? and ?";

QString RawChartSql(records::ChartKind kind, bool timeOnly)
{
    const QString where = QString::fromLatin1(timeOnly ? kRawTimeOnly : kRawWhere);
    const QString sales = QStringLiteral(", count(*), sum(round(a.money * 100)), sum(a.number)");
    switch (kind) {
    case records::ChartKind::OverTime:
        return QStringLiteral("select substr(a.date, 1, 10)") + sales + where +
               QStringLiteral(" group by 1 order by 1");
    case records::ChartKind::ByHour:
        return QStringLiteral("select substr(a.date, 12, 2)") + sales + where +
               QStringLiteral(" group by 1 order by 1");
    case records::ChartKind::ProductsByAmount:
    case records::ChartKind::ProductsByQuantity:
        return QStringLiteral("select ifnull(b.name, ''), sum(b.num), sum(round(b.standby1 * 100)) "
                              "from POS_RECORD_DETAIL b where b.NO in (select a.NO") +
               where + QStringLiteral(") group by 1 order by ") +
               (kind == records::ChartKind::ProductsByAmount ? QStringLiteral("3 desc, 2 desc, 1")
                                                             : QStringLiteral("2 desc, 3 desc, 1")) +
               QStringLiteral(" limit 10");
    case records::ChartKind::ByCashier:
        return QStringLiteral("select ifnull(a.saler, '')") + sales + where +
               QStringLiteral(" group by 1 order by 3 desc, 1");
    case records::ChartKind::ByPayment:
        return QStringLiteral("select ifnull(a.standby4, '')") + sales + where +
               QStringLiteral(" group by 1 order by 3 desc, 1");
    }
    return QString();
}

// args: chart kind; 0 for a month or 1 for a year; 0 for the criteria of the records window or 1
// for the sales of that time alone.
void BM_Chart(benchmark::State& state)
{
    Ledger& l = TheLedger();
    const auto kind = static_cast<records::ChartKind>(state.range(0));
    const bool year = state.range(1) != 0;
    const records::SaleSet sales =
        state.range(2) != 0
            ? records::SaleSet{QStringLiteral("select * from POS_RECORD where [date] between ? and ?"), RawBounds(year)}
            : records::SalesOf(records::CriteriaStatement(Span(year), Settings().showProductCode));
    for (auto _ : state) {
        std::unique_ptr<QChart> chart(records::MakeChart(l.records, sales, kind));
        benchmark::DoNotOptimize(chart.get());
    }
}

// The chart made and drawn as its page shows it at 1024 x 768, into a picture.
void BM_DrawChart(benchmark::State& state)
{
    Ledger& l = TheLedger();
    const auto kind = static_cast<records::ChartKind>(state.range(0));
    const records::SaleSet sales =
        records::SalesOf(records::CriteriaStatement(Span(state.range(1) != 0), Settings().showProductCode));
    for (auto _ : state) {
        QChartView view(records::MakeChart(l.records, sales, kind));
        view.resize(1000, 680);
        QImage picture(view.size(), QImage::Format_ARGB32);
        QPainter painter(&picture);
        view.render(&painter);
        benchmark::DoNotOptimize(picture.constBits());
    }
}

void BM_RawChart(benchmark::State& state)
{
    TheLedger();
    const auto kind = static_cast<records::ChartKind>(state.range(0));
    const QString sql = RawChartSql(kind, state.range(2) != 0);
    const QVariantList bounds = RawBounds(state.range(1) != 0);
    int rows = 0;
    for (auto _ : state)
        rows = RawRows(sql, bounds);
    state.counters["rows"] = rows;
}

// Today's day-end report of all cashiers: its figures and its lines.
void BM_DayEnd(benchmark::State& state)
{
    Ledger& l = TheLedger();
    qint64 sales = 0;
    for (auto _ : state) {
        const records::DayEndFigures f =
            records::DayEnd(l.records, QDate::currentDate(), records::CashierChoice::All());
        const ReportDocument report = records::DayEndDocument(f, QDateTime::currentDateTime());
        benchmark::DoNotOptimize(report.lines.size());
        sales = f.sales;
    }
    state.counters["sales"] = static_cast<double>(sales);
}

void BM_RawDayEnd(benchmark::State& state)
{
    TheLedger();
    const QDate today = QDate::currentDate();
    const QVariantList day{today.toString(Qt::ISODate), today.addDays(1).toString(Qt::ISODate)};
    const QString where = QStringLiteral(" from POS_RECORD a where a.date >= ? and a.date < ?");
    const QString sales = QStringLiteral(", count(*), sum(round(a.money * 100))");
    const QStringList statements{
        QStringLiteral("select count(*), sum(round(a.money * 100)), sum(a.number)") + where,
        QStringLiteral("select a.NO, a.date") + where + QStringLiteral(" order by a.date, a.recordId limit 1"),
        QStringLiteral("select a.NO, a.date") + where +
            QStringLiteral(" order by a.date desc, a.recordId desc limit 1"),
        QStringLiteral("select sum(round(b.money * 100)) from POS_RECORD_DETAIL b where b.NO in "
                       "(select a.NO") +
            where + QStringLiteral(")"),
        QStringLiteral("select ifnull(a.standby4, '')") + sales + where +
            QStringLiteral(" group by 1 order by 3 desc, 1"),
        QStringLiteral("select ifnull(a.saler, '')") + sales + where + QStringLiteral(" group by 1 order by 3 desc, 1"),
        QStringLiteral("select ifnull(b.name, ''), sum(b.num), sum(round(b.standby1 * 100)) from "
                       "POS_RECORD_DETAIL b where b.NO in (select a.NO") +
            where + QStringLiteral(") group by 1 order by 3 desc, 2 desc, 1 limit 10")};
    for (auto _ : state) {
        for (const QString& sql : statements)
            RawRows(sql, day);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Each case right beside its raw query, three times each, so that a machine whose load changes
    // during the run changes both alike; the medians are the figures.
    const auto measured = [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
    };
    for (const auto& [year, timeOnly] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{1, 1}}) {
        for (int kind = 0; kind < records::kChartCount; ++kind) {
            for (const auto& [name, run] : {std::pair{"BM_Chart", &BM_Chart}, std::pair{"BM_RawChart", &BM_RawChart}})
                measured(benchmark::RegisterBenchmark(name, run)
                             ->ArgNames({"chart", "year", "timeOnly"})
                             ->Args({kind, year, timeOnly}));
        }
    }
    for (int kind = 0; kind < records::kChartCount; ++kind)
        measured(benchmark::RegisterBenchmark("BM_DrawChart", &BM_DrawChart)
                     ->ArgNames({"chart", "year", "timeOnly"})
                     ->Args({kind, 1, 0}));
    measured(benchmark::RegisterBenchmark("BM_DayEnd", &BM_DayEnd));
    measured(benchmark::RegisterBenchmark("BM_RawDayEnd", &BM_RawDayEnd));
    return bench_support::Main(argc, argv);
}
