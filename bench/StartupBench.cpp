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

// What one start took, in milliseconds: until the program said it was ready, and until it had
// ended (both -1 when it did not get there cleanly).
struct StartTimes
{
    double ready = -1;
    double ended = -1;
};

// Starts a program in a fresh start folder.
StartTimes TimeStart(const QString& program, const QStringList& arguments, const QString& startFolder)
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
    StartTimes t;
    while (t.ready < 0 && process.waitForReadyRead(60000)) {
        if (process.readAllStandardOutput().contains("ready"))
            t.ready = static_cast<double>(took.nsecsElapsed()) / 1e6;
    }
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    t.ended = static_cast<double>(took.nsecsElapsed()) / 1e6;
    return t;
}

// From the start of the process to the login window ready (and to the process ended after it),
// beside an empty Qt dialog program started the same way. Both alternately, so the machine's load
// falls on both alike; the ratios are the figures.
void BM_ProcessStartToLoginReady(benchmark::State& state)
{
    Folder folder;
    QTemporaryDir start;
    StartTimes program;
    StartTimes yardstick;
    program.ready = program.ended = yardstick.ready = yardstick.ended = 0;
    for (auto _ : state) {
        const StartTimes a = TimeStart(QStringLiteral(TW_LOGIN_READY), {folder.dir.path()}, start.path());
        const StartTimes b = TimeStart(QStringLiteral(TW_EMPTY_DIALOG), {}, start.path());
        if (a.ready < 0 || b.ready < 0) {
            state.SkipWithError("a program did not start or end cleanly");
            return;
        }
        program.ready += a.ready;
        program.ended += a.ended;
        yardstick.ready += b.ready;
        yardstick.ended += b.ended;
    }
    const auto average = [](double total) { return benchmark::Counter(total, benchmark::Counter::kAvgIterations); };
    state.counters["ready_ms"] = average(program.ready);
    state.counters["empty_ready_ms"] = average(yardstick.ready);
    state.counters["ready_ratio"] = program.ready / yardstick.ready;
    state.counters["whole_run_ratio"] = program.ended / yardstick.ended;
}
BENCHMARK(BM_ProcessStartToLoginReady)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char** argv)
{
    return bench_support::Main(argc, argv);
}
