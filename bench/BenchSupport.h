#pragma once

// What the benchmark programs share: a fresh program folder from the delivered databases, and a
// main that runs them on Qt's offscreen platform.
#include "app/AppSettings.h"
#include "app/ReceiptApp.h"
#include "data/DataSources.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <malloc.h>

namespace bench_support {

// A size from /proc/self/status ("VmHWM:", "VmRSS:") in MB.
inline double MegaBytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(static_cast<int>(qstrlen(field))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// The longest of the timed steps, in ms: how long the window's thread was busy at once.
struct Steps
{
    double longest = 0;
    template <typename F> void Time(F&& f)
    {
        QElapsedTimer t;
        t.start();
        f();
        longest = std::max(longest, t.nsecsElapsed() / 1e6);
    }
};

// Resets the peak resident size, so that each path's own peak is read after it.
inline void ResetPeak()
{
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Both databases copied from the delivered files, both data sources registered, settings loaded.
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
        SetProgramFolderForTests(dir.path());
        RegisterDataSource(data::kSettingsSource, dir.filePath(QStringLiteral("data/Tillwright.tlwr")), dir.path(),
                           dir.path());
        RegisterDataSource(data::kRecordsSource, dir.filePath(QStringLiteral("data/PosRecord.posr")), dir.path(),
                           dir.path());
    }
};

inline int Main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tillwright"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench_support
