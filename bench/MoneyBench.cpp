// Summing a ledger's amounts exactly against adding their binary values: the records window and
// a reprint add every row they read.
#include "platform/text/Money.h"
#include "platform/text/Text.h"

#include <QStringList>
#include <benchmark/benchmark.h>

namespace {

// A day of amounts as the database hands them over: plain decimals of up to two places.
const QStringList& Amounts()
{
    static const QStringList texts = [] {
        QStringList t;
        t.reserve(100000);
        for (int i = 0; i < 100000; ++i)
            t << text::FormatFen(static_cast<qint64>(i) * 7919 % 100000000);
        return t;
    }();
    return texts;
}

void BM_ExactSum100000(benchmark::State& state)
{
    const QStringList& texts = Amounts();
    for (auto _ : state) {
        text::ExactSum sum(2, text::kStoredLimit);
        for (const QString& t : texts)
            sum.Add(t);
        benchmark::DoNotOptimize(sum.Value());
    }
}
BENCHMARK(BM_ExactSum100000)->Unit(benchmark::kMillisecond);

// The yardstick: the leading number of each text added as a double.
void BM_RawDoubleSum100000(benchmark::State& state)
{
    const QStringList& texts = Amounts();
    for (auto _ : state) {
        double sum = 0;
        for (const QString& t : texts)
            sum += text::LeadingNumber(t);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_RawDoubleSum100000)->Unit(benchmark::kMillisecond);

void BM_LineAmount(benchmark::State& state)
{
    double q = 3;
    for (auto _ : state) {
        benchmark::DoNotOptimize(text::LineAmountFen(q, 0.333, 9.5));
        q += 0.001;
        if (q > 1000)
            q = 3;
    }
}
BENCHMARK(BM_LineAmount);

} // namespace

BENCHMARK_MAIN();
