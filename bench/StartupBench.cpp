// Start-up work up to ready (loading the settings and opening both connections), and one
// statement round trip on the settings database.
#include "app/AppSettings.h"
#include "app/ReceiptApp.h"
#include "data/DataSources.h"
#include "platform/db/Database.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

struct Folder
{
    QTemporaryDir dir;
    Folder()
    {
        QDir(dir.path()).mkpath(QStringLiteral("data"));
        for (const char* name : {"Tillwright.tlwr", "PosRecord.posr"}) {
            QFile::copy(QDir(QStringLiteral(TW_DELIVERED_DATA)).filePath(QString::fromLatin1(name)),
                        QDir(dir.path()).filePath(QStringLiteral("data/") + QString::fromLatin1(name)));
        }
        RegisterDataSource(data::kSettingsSource, dir.filePath(QStringLiteral("data/Tillwright.tlwr")), dir.path(),
                           dir.path());
        RegisterDataSource(data::kRecordsSource, dir.filePath(QStringLiteral("data/PosRecord.posr")), dir.path(),
                           dir.path());
    }
};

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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
