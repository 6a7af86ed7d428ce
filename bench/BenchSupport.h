#pragma once

// What the benchmark programs share: a fresh program folder from the delivered databases, and a
// main that runs them on Qt's offscreen platform.
#include "app/AppSettings.h"
#include "app/ReceiptApp.h"
#include "data/DataSources.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace bench_support {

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
