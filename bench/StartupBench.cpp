// Start-up work up to ready (loading the settings and opening both connections), and one
// statement round trip on the settings database.
#include "app/AppSettings.h"
#include "app/ReceiptApp.h"
#include "bench/BenchSupport.h"
#include "data/DataSources.h"
#include "platform/db/Database.h"

namespace {

using bench_support::Folder;

void BM_StartupToReady(benchmark::State& state)
{
    Folder folder;
    for (auto _ : state) {
        ResetSettings();
        LoadSettings();
        CDatabase settings;
        CDatabase records;
        benchmark::DoNotOptimize(data::OpenSettings(settings));
        benchmark::DoNotOptimize(data::OpenRecords(records));
    }
}
BENCHMARK(BM_StartupToReady)->Unit(benchmark::kMicrosecond);

void BM_StatementRoundTrip(benchmark::State& state)
{
    Folder folder;
    CDatabase settings;
    data::OpenSettings(settings);
    for (auto _ : state) {
        CRecordset rs(&settings);
        rs.Open(CRecordset::forwardOnly, QStringLiteral("select * from USER where [name] = ?"),
                {QStringLiteral("admin")});
        benchmark::DoNotOptimize(rs.Field(QStringLiteral("power")));
    }
}
BENCHMARK(BM_StatementRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_UpdateRoundTrip(benchmark::State& state)
{
    Folder folder;
    CDatabase settings;
    data::OpenSettings(settings);
    for (auto _ : state)
        settings.ExecuteSQL(QStringLiteral("update INFO set [set3]='1' where [id]='1' "));
}
BENCHMARK(BM_UpdateRoundTrip)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return bench_support::Main(argc, argv);
}
