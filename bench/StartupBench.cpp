// Start-up work up to ready (loading the settings and opening both connections), one statement
// round trip on the settings database, and the whole program started as a process until its
// login window is on screen, beside an empty Qt dialog program on the same machine (the goal:
// at most 1.5 times as long).
#include "app/AppSettings.h"
#include "app/ReceiptApp.h"
#include "bench/BenchSupport.h"
#include "data/DataSources.h"
#include "platform/db/Database.h"

#include <QElapsedTimer>
#include <QProcess>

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

// Runs a program to its end in a fresh start folder; milliseconds taken.
double RunProcess(const QString& program, const QStringList& arguments, const QString& startFolder)
{
    QTemporaryDir runtime; // the single-instance lock of each start is its own
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(startFolder);
    QElapsedTimer took;
    took.start();
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return -1;
    return static_cast<double>(took.nsecsElapsed()) / 1e6;
}

// Both programs alternately, so the machine's load falls on both alike; the ratio is the figure.
void BM_ProcessStartToLoginReady(benchmark::State& state)
{
    Folder folder;
    QTemporaryDir start;
    double program = 0;
    double yardstick = 0;
    for (auto _ : state) {
        const double a = RunProcess(QStringLiteral(TW_LOGIN_READY), {folder.dir.path()}, start.path());
        const double b = RunProcess(QStringLiteral(TW_EMPTY_DIALOG), {}, start.path());
        if (a < 0 || b < 0) {
            state.SkipWithError("a program did not start or end cleanly");
            return;
        }
        program += a;
        yardstick += b;
    }
    state.counters["program_ms"] = benchmark::Counter(program, benchmark::Counter::kAvgIterations);
    state.counters["empty_dialog_ms"] = benchmark::Counter(yardstick, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = program / yardstick;
}
BENCHMARK(BM_ProcessStartToLoginReady)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    return bench_support::Main(argc, argv);
}
