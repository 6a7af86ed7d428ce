// A vendor's release from end to end: a key from the maker's tool, a build of Renovex that
// carries it (configured through the build setting, as a vendor does), a version file made and
// signed by the tool, served from a web server on 127.0.0.1, and that build's Renovex run in a
// program folder on a display of its own.
#include "tests/support/HttpServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using testing_support::HttpServer;

namespace {

struct Outcome
{
    int status = -1;
    QByteArray output;
};

Outcome Execute(const QString& program, const QStringList& arguments, const QString& workingFolder = QString(),
                int timeoutMs = 240000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    process.start(program, arguments);
    Outcome run;
    if (!process.waitForStarted(10000)) {
        run.output = "could not start " + program.toUtf8();
        return run;
    }
    process.waitForFinished(timeoutMs);
    run.output = process.readAll();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        run.output += "\n(timed out)";
        return run;
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

QStringList ConfigureArguments(const QString& buildFolder, const QString& key)
{
    QStringList arguments{QStringLiteral("-S"),
                          QStringLiteral(TW_SOURCE_DIR "/updater"),
                          QStringLiteral("-B"),
                          buildFolder,
                          QStringLiteral("-G"),
                          QStringLiteral(TW_CMAKE_GENERATOR),
                          QStringLiteral("-DCMAKE_BUILD_TYPE=RelWithDebInfo"),
                          QStringLiteral("-DTILLWRIGHT_UPDATE_PUBLIC_KEY=") + key};
    if (!QStringLiteral(TW_CCACHE).isEmpty())
        arguments << QStringLiteral("-DCMAKE_CXX_COMPILER_LAUNCHER=" TW_CCACHE);
    return arguments;
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

void WriteFile(const QString& path, const QByteArray& content, bool executable = false)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(content);
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

// A program that says it was started by writing its name into the folder's started.txt.
QByteArray Program(const char* which)
{
    return QByteArray("#!/bin/sh\necho ") + which + " > \"$(dirname \"$0\")/started.txt\"\n";
}

} // namespace

TEST(VendorRelease, AKeyThatIsNotOneStopsTheConfigureStep)
{
    QTemporaryDir build;
    const Outcome run =
        Execute(QStringLiteral(TW_CMAKE), ConfigureArguments(build.path(), QString(63, QLatin1Char('a'))));
    EXPECT_NE(run.status, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("TILLWRIGHT_UPDATE_PUBLIC_KEY must be 64 hex digits")) << run.output.toStdString();
}

TEST(VendorRelease, AKeyFromTheToolBuildsARenovexThatInstallsTheSignedRelease)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed (the test packages bring it)";
    QTemporaryDir work;
    const QDir w(work.path());

    // The vendor makes a key once and configures the shops' build with it.
    const QString secret = w.filePath(QStringLiteral("release.secret"));
    const Outcome keygen = Execute(QStringLiteral(TW_RELEASE_TOOL), {QStringLiteral("keygen"), secret});
    ASSERT_EQ(keygen.status, 0) << keygen.output.toStdString();
    const QString publicKey = QString::fromLatin1(keygen.output.trimmed());
    ASSERT_EQ(publicKey.size(), 64);
    const QString build = QStringLiteral(TW_RELEASE_BUILD_DIR);
    const Outcome configure = Execute(QStringLiteral(TW_CMAKE), ConfigureArguments(build, publicKey));
    ASSERT_EQ(configure.status, 0) << configure.output.toStdString();
    const Outcome make = Execute(QStringLiteral(TW_CMAKE),
                                 {QStringLiteral("--build"), build, QStringLiteral("--target"),
                                  QStringLiteral("Renovex"), QStringLiteral("--parallel"), QStringLiteral("2")});
    ASSERT_EQ(make.status, 0) << make.output.toStdString();
    const QString renovex = QDir(build).filePath(QStringLiteral("Tillwright/Renovex"));
    ASSERT_TRUE(QFileInfo(renovex).isExecutable());

    // The release: the new program and one more file, described and signed by the tool.
    HttpServer server;
    ASSERT_TRUE(server.IsRunning());
    ASSERT_TRUE(w.mkpath(QStringLiteral("site/POS_update")));
    const QString site = w.filePath(QStringLiteral("site/POS_update"));
    WriteFile(site + QStringLiteral("/Tillwright.new"), Program("new"));
    WriteFile(site + QStringLiteral("/readme.txt"), "新版本说明\n");
    // The help file goes with a release under its Chinese name.
    const QString help = QStringLiteral("Tillwright帮助.CHM");
    WriteFile(site + QLatin1Char('/') + help, "help pages");
    QProcess manifest;
    manifest.setStandardOutputFile(site + QStringLiteral("/version.txt"));
    manifest.start(QStringLiteral(TW_RELEASE_TOOL),
                   {QStringLiteral("manifest"), secret, QStringLiteral("356"),
                    server.Url(QStringLiteral("POS_update/")), site + QStringLiteral("/Tillwright.new"),
                    site + QStringLiteral("/readme.txt"), site + QLatin1Char('/') + help});
    ASSERT_TRUE(manifest.waitForFinished(30000));
    ASSERT_EQ(manifest.exitCode(), 0) << manifest.readAllStandardError().toStdString();
    const Outcome verify = Execute(QStringLiteral(TW_RELEASE_TOOL),
                                   {QStringLiteral("verify"), publicKey, site + QStringLiteral("/version.txt")});
    EXPECT_EQ(verify.status, 0) << verify.output.toStdString();
    const Outcome otherKey =
        Execute(QStringLiteral(TW_RELEASE_TOOL),
                {QStringLiteral("verify"), QString(64, QLatin1Char('1')), site + QStringLiteral("/version.txt")});
    EXPECT_NE(otherKey.status, 0) << otherKey.output.toStdString();
    const QByteArray versionFile = ReadFile(site + QStringLiteral("/version.txt"));
    // The main program's check reads only the number at the start.
    EXPECT_TRUE(versionFile.startsWith("356\r\n")) << versionFile.toStdString();
    for (const QString& name :
         {QStringLiteral("Tillwright.new"), QStringLiteral("readme.txt"), QStringLiteral("version.txt"), help})
        server.Put(QStringLiteral("POS_update/") + name, ReadFile(site + QLatin1Char('/') + name));

    // A shop's program folder, as the main program leaves it when it starts the updater.
    QTemporaryDir shop;
    const QDir s(shop.path());
    ASSERT_TRUE(QFile::copy(renovex, s.filePath(QStringLiteral("Renovex"))));
    WriteFile(s.filePath(QStringLiteral("Tillwright")), Program("old"), true);
    ASSERT_TRUE(s.mkpath(QStringLiteral("data")));
    WriteFile(s.filePath(QStringLiteral("data/PosRecord.posr")), "the shop's sales");
    WriteFile(s.filePath(QStringLiteral("version.txt")), versionFile);

    // Killed in the middle of a slow download: the old program is still there and whole.
    server.Put(QStringLiteral("POS_update/Tillwright.new.trickle"), "4");
    const Outcome killed = Execute(QStringLiteral(TW_PYTHON3),
                                   {QStringLiteral(TW_DRIVE_RENOVEX), s.filePath(QStringLiteral("Renovex")),
                                    shop.path(), QStringLiteral("kill"), QStringLiteral("Tillwright.new.part")},
                                   QString(), 120000);
    ASSERT_EQ(killed.status, 0) << killed.output.toStdString();
    EXPECT_EQ(ReadFile(s.filePath(QStringLiteral("Tillwright"))), Program("old"));
    EXPECT_TRUE(QFileInfo(s.filePath(QStringLiteral("Tillwright"))).isExecutable());
    QFile::remove(QDir(server.Root()).filePath(QStringLiteral("POS_update/Tillwright.new.trickle")));

    // Run again to the end; closing the window once all is downloaded installs.
    const Outcome installed = Execute(QStringLiteral(TW_PYTHON3),
                                      {QStringLiteral(TW_DRIVE_RENOVEX), s.filePath(QStringLiteral("Renovex")),
                                       shop.path(), QStringLiteral("install"), QStringLiteral("readme.txt")},
                                      QString(), 120000);
    ASSERT_EQ(installed.status, 0) << installed.output.toStdString();
    EXPECT_EQ(ReadFile(s.filePath(QStringLiteral("Tillwright"))), Program("new"));
    EXPECT_TRUE(QFileInfo(s.filePath(QStringLiteral("Tillwright"))).isExecutable());
    EXPECT_EQ(ReadFile(s.filePath(QStringLiteral("readme.txt"))), QByteArray("新版本说明\n"));
    EXPECT_EQ(ReadFile(s.filePath(help)), QByteArray("help pages"));
    EXPECT_EQ(ReadFile(s.filePath(QStringLiteral("data/PosRecord.posr"))), QByteArray("the shop's sales"));
    EXPECT_FALSE(QFile::exists(s.filePath(QStringLiteral("Tillwright.old"))));
    EXPECT_FALSE(QFile::exists(s.filePath(QStringLiteral("Tillwright.new"))));
    EXPECT_FALSE(QFile::exists(s.filePath(QStringLiteral("Tillwright.new.part"))));
    // Renovex started the new program.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ReadFile(s.filePath(QStringLiteral("started.txt"))) == "new\n"; }, 10000))
        << ReadFile(s.filePath(QStringLiteral("started.txt"))).toStdString();
    EXPECT_EQ(server.Requests().filter(QStringLiteral(".sig")), QStringList());
}

// Names the tool must not sign: Renovex would refuse the whole release in every shop, or the
// address would not fetch the file of that name.
TEST(ReleaseTool, RefusesNamesNoShopCouldInstall)
{
    QTemporaryDir work;
    const QDir w(work.path());
    const QString secret = w.filePath(QStringLiteral("release.secret"));
    ASSERT_EQ(Execute(QStringLiteral(TW_RELEASE_TOOL), {QStringLiteral("keygen"), secret}).status, 0);
    WriteFile(w.filePath(QStringLiteral("Tillwright.new")), "new");
    const char* names[] = {
        "data",          "Tillwright",     "Tillwright.old",  "version.txt", "VERSION.TXT", "Renovex.installed",
        "sales.tlwr",    "PosRecord.posr", "readme.txt.part", "a#b.txt",     "what?.txt",   "50%.txt",
        "Tillwright.abc"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const QString file = w.filePath(QString::fromUtf8(name));
        if (QString::fromUtf8(name) != QLatin1String("data"))
            WriteFile(file, "x");
        else
            ASSERT_TRUE(w.mkpath(file));
        const Outcome run =
            Execute(QStringLiteral(TW_RELEASE_TOOL), {QStringLiteral("manifest"), secret, QStringLiteral("356"),
                                                      QStringLiteral("http://shop.example/POS_update/"),
                                                      w.filePath(QStringLiteral("Tillwright.new")), file});
        EXPECT_NE(run.status, 0) << run.output.toStdString();
        EXPECT_FALSE(run.output.contains("signature ")) << run.output.toStdString();
    }
    // A version that no program reads as a number.
    for (const char* version : {"99999999999", "2147483648"}) {
        SCOPED_TRACE(version);
        const Outcome run =
            Execute(QStringLiteral(TW_RELEASE_TOOL),
                    {QStringLiteral("manifest"), secret, QString::fromLatin1(version),
                     QStringLiteral("http://shop.example/POS_update/"), w.filePath(QStringLiteral("Tillwright.new"))});
        EXPECT_NE(run.status, 0) << run.output.toStdString();
    }
}

// A main file built as another version than the release says: once installed, it would read the
// server's number as newer at every check and start an update that is always refused.
TEST(ReleaseTool, RefusesAMainProgramBuiltAsAnotherVersion)
{
    QTemporaryDir work;
    const QDir w(work.path());
    const QString secret = w.filePath(QStringLiteral("release.secret"));
    ASSERT_EQ(Execute(QStringLiteral(TW_RELEASE_TOOL), {QStringLiteral("keygen"), secret}).status, 0);
    const QString main = w.filePath(QStringLiteral("Tillwright.new"));
    const struct
    {
        QByteArray content;
        bool signs;
    } cases[] = {
        {QByteArray("\x7f"
                    "ELF...") +
             '\0' + "@(#)Tillwright 3.5.5" + '\0' + "...",
         false},
        {QByteArray("\x7f"
                    "ELF...") +
             '\0' + "@(#)Tillwright 3.5.6" + '\0' + "...",
         true},
        // A program without the mark is signed as it is.
        {"#!/bin/sh\necho new\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content.toStdString());
        WriteFile(main, c.content);
        const Outcome run =
            Execute(QStringLiteral(TW_RELEASE_TOOL), {QStringLiteral("manifest"), secret, QStringLiteral("356"),
                                                      QStringLiteral("http://shop.example/POS_update/"), main});
        EXPECT_EQ(run.status == 0, c.signs) << run.output.toStdString();
        EXPECT_EQ(run.output.contains("signature "), c.signs) << run.output.toStdString();
        if (!c.signs) {
            EXPECT_TRUE(run.output.contains("3.5.5")) << run.output.toStdString();
        }
    }
}
