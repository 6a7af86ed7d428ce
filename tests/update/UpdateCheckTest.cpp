#include "update/UpdateCheck.h"
#include "app/ReceiptApp.h"
#include "platform/net/Download.h"
#include "platform/shell/Shell.h"
#include "tests/support/HttpServer.h"
#include "tests/support/TestSupport.h"
#include "update/AboutDialog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <condition_variable>
#include <deque>
#include <gtest/gtest.h>
#include <mutex>

using testing_support::HttpServer;
using testing_support::MessageBoxes;
using testing_support::TestFolder;

namespace {

// The worker's ending is caught here and run on the test's thread, so that the end of the
// program (a thrown ProcessExit in tests) reaches the test instead of the event loop.
class Endings
{
public:
    Endings()
    {
        // The handler captures this object, so the destructor has to take it out again. It may be
        // called from the worker's thread while the test's thread polls the queue, hence the lock.
        update::SetDeliveryForTests([this](std::function<void()> ending) {
            std::lock_guard lock(m_mutex);
            m_endings.push_back(std::move(ending));
        });
    }
    ~Endings() { update::SetDeliveryForTests({}); }

    // Waits (events flowing) for the worker's ending, at most a few seconds, and runs it.
    bool RunNext(int timeoutMs = 10000)
    {
        std::function<void()> ending;
        // The condition also takes the ending out of the queue. The wait stops at the first true
        // answer, so one call removes at most one ending and a later one stays for the next call.
        const bool arrived = QTest::qWaitFor(
            [&] {
                std::lock_guard lock(m_mutex);
                if (m_endings.empty())
                    return false;
                ending = std::move(m_endings.front());
                m_endings.pop_front();
                return true;
            },
            timeoutMs);
        // Run after the lock is released, so an ending that throws or hands over another one does
        // not hold the mutex. A ProcessExit passes straight through to the caller and the return
        // below is not reached.
        if (arrived)
            ending();
        return arrived;
    }

private:
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_endings;
};

// A program folder, a web server holding the site, a recorded program start and short waits.
class UpdateCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.IsRunning());
        shell::SetStartHookForTests([this](const QString& program, const QStringList& args) {
            // Recorded as one list with the program first and its arguments after it; a start
            // without arguments is a list of one.
            started << (QStringList{program} + args);
            return startSucceeds;
        });
        net::DownloadLimits limits;
        // Both waits are well below the 10000 ms RunNext allows, so a silent server ends as a
        // failed download before the test gives up waiting.
        limits.connectTimeoutMs = 2000;
        limits.transferTimeoutMs = 3000;
        net::SetDefaultLimitsForTests(&limits);
    }
    void TearDown() override
    {
        shell::SetStartHookForTests({});
        net::SetDefaultLimitsForTests(nullptr);
        // No check may outlive its test.
        EXPECT_TRUE(QTest::qWaitFor([] { return !update::CheckRunning(); }, 10000));
    }

    QString LocalFile() const { return QDir(folder.Path()).filePath(QStringLiteral("version.txt")); }

    // The check against the test server: the site base is a build setting, so the server's
    // address stands in for it through a redirect-free copy of the path.
    void Publish(const QByteArray& versionFile) { server.Put(QStringLiteral("POS_update/version.txt"), versionFile); }

    TestFolder folder;
    HttpServer server;
    MessageBoxes boxes;
    // Declared after the folder, server and boxes, so it is destroyed before them and its handler
    // is gone while they still exist.
    Endings endings;
    QList<QStringList> started;
    // Read at the moment of the start, so a test can set it to false after SetUp.
    bool startSucceeds = true;
};

} // namespace

// Only the number at the start of the first line counts. "  +400abc" reads as 400 and is newer
// than 355, "3.5.6" reads as 3 and is not, and "\n356" has an empty first line and so no number.
// Twenty digits must count as newer and not wrap round to something small.
TEST(VersionFileJudgement, FirstLineLeadingIntegerAgainstOurs)
{
    using update::CheckResult;
    const struct
    {
        // Rows with a zero byte give their length, as the content would otherwise end at the zero.
        // The literal is split after \x7f because the E that follows would be read as another hex
        // digit. The two padded rows enclose the length limit: a first line of 2000 characters
        // passes, one of 2003 is broken.
        QByteArray content;
        CheckResult expected;
    } cases[] = {
        {"356\r\nhttp://x/Tillwright.new\r\n", CheckResult::Newer},
        // A signed release's version file: its lines after the first are the updater's.
        {"356\r\nhttp://x/Tillwright.new 26 " + QByteArray(64, 'a') + "\r\nsignature " + QByteArray(128, 'b') + "\r\n",
         CheckResult::Newer},
        {"355\r\nhttp://x/Tillwright.new 26 " + QByteArray(64, 'a') + "\r\nsignature " + QByteArray(128, 'b') + "\r\n",
         CheckResult::Newest},
        {"356", CheckResult::Newer},
        {"  +400abc\n", CheckResult::Newer},
        {"355\n", CheckResult::Newest},
        {"300\n", CheckResult::Newest},
        {"3.5.6\n", CheckResult::Newest},
        {"-999\n", CheckResult::Newest},
        {"", CheckResult::Newest},
        {"\n356\n", CheckResult::Newest},
        {"new version\n", CheckResult::Newest},
        {"99999999999999999999\n", CheckResult::Newer},
        {QByteArray("356\0\x01\x02", 6), CheckResult::Broken},
        {QByteArray("\x7f"
                    "ELF\x02\x01\x01\0",
                    8),
         CheckResult::Broken},
        {"356\r\r\n", CheckResult::Broken},
        {"356" + QByteArray(2000, ' ') + "\n", CheckResult::Broken},
        {"356" + QByteArray(1997, ' ') + "\n", CheckResult::Newer},
    };
    // Only the first 40 bytes go into the message, which keeps the padded rows readable.
    for (const auto& c : cases)
        EXPECT_EQ(update::JudgeVersionFile(c.content), c.expected) << c.content.left(40).toStdString();
}

TEST(UpdateAddresses, FormedFromTheSiteBase)
{
    // The version files in these tests are written around this number, with 355 as the same
    // version and 356 as the next. When the program's version changes, they have to change with
    // it.
    EXPECT_EQ(update::ProgramVersion(), 355);
    const QString base = update::SiteAddress();
    EXPECT_TRUE(update::VersionFileAddress().startsWith(base));
    EXPECT_TRUE(update::VersionFileAddress().endsWith(QStringLiteral("/POS_update/version.txt")));
    EXPECT_TRUE(update::CustomSoftwarePage().endsWith(QStringLiteral("/help.htm")));
}

TEST(Downloads, WholeFileOrNothing)
{
    HttpServer server;
    ASSERT_TRUE(server.IsRunning());
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("got.bin"));
    net::DownloadLimits quick;
    quick.connectTimeoutMs = 2000;
    quick.transferTimeoutMs = 2000;

    // This size is the mark of the earlier file. The files served below have 5000, 1 and 300000
    // bytes, so a partial or wrong replacement shows as another size.
    server.Put(QStringLiteral("ok.bin"), QByteArray(100000, 'x'));
    ASSERT_TRUE(net::DownloadToFile(server.Url(QStringLiteral("ok.bin")), target, quick));
    EXPECT_EQ(testing_support::ReadFile(target).size(), 100000);

    // Each failure leaves the earlier file as it was, and no temporary file behind.
    server.Put(QStringLiteral("cut.bin"), QByteArray(5000, 'y'));
    // A file named after a served one plus a suffix changes how the server sends that one: cut
    // short here, held back with .stall below.
    server.Put(QStringLiteral("cut.bin.truncate"), "");
    server.Put(QStringLiteral("stall.bin"), "z");
    server.Put(QStringLiteral("stall.bin.stall"), "");
    server.Put(QStringLiteral("big.bin"), QByteArray(300000, 'b'));
    net::DownloadLimits small = quick;
    // Lies between the 100000 bytes that were accepted and the 300000 of big.bin, so that row
    // fails by size and not by time.
    small.maxBytes = 200000;
    const struct
    {
        QString url;
        net::DownloadLimits limits;
    } failures[] = {
        {server.Url(QStringLiteral("missing.bin")), quick},
        {server.Url(QStringLiteral("cut.bin")), quick},
        {server.Url(QStringLiteral("stall.bin")), quick},
        {server.Url(QStringLiteral("big.bin")), small},
        {testing_support::UnusedLocalUrl(QStringLiteral("x")), quick},
        {QStringLiteral("http://127.0.0.1:1/a b\"c"), quick},
        {QStringLiteral("file:///etc/passwd"), quick},
        {QString(), quick},
    };
    for (const auto& f : failures) {
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(net::DownloadToFile(f.url, target, f.limits)) << f.url.toStdString();
        // The connect and transfer limits add up to 4000 ms; the rest is slack for a busy machine.
        EXPECT_LT(clock.elapsed(), 6000) << f.url.toStdString();
        EXPECT_EQ(testing_support::ReadFile(target).size(), 100000) << f.url.toStdString();
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("got.bin")});
    // A folder that cannot be written.
    EXPECT_FALSE(net::DownloadToFile(server.Url(QStringLiteral("ok.bin")),
                                     dir.filePath(QStringLiteral("no/such/folder/got.bin")), quick));
}

// With the limits the till runs with, a server that takes the request and never answers is given
// up within seconds, not after the whole transfer's time.
TEST(Downloads, ASilentServerIsGivenUpWithinSeconds)
{
    HttpServer server;
    ASSERT_TRUE(server.IsRunning());
    server.Put(QStringLiteral("silent.bin"), "z");
    server.Put(QStringLiteral("silent.bin.stall"), "");
    QTemporaryDir dir;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(net::DownloadToFile(server.Url(QStringLiteral("silent.bin")), dir.filePath(QStringLiteral("got.bin")),
                                     net::DownloadLimits{}));
    EXPECT_LT(clock.elapsed(), 8000);
}

namespace {

// Adds the site address to the fixture, so that a check asks the test's own server. Tests that
// need another address use the base fixture directly.
class CheckTest : public UpdateCheckTest
{
protected:
    void SetUp() override
    {
        UpdateCheckTest::SetUp();
        update::SetSiteAddressForTests(server.Url());
    }
    void TearDown() override
    {
        update::SetSiteAddressForTests(QString());
        UpdateCheckTest::TearDown();
    }
};

} // namespace

TEST_F(CheckTest, NewerVersionStartsTheUpdaterAndEnds)
{
    Publish("356\r\nhttp://127.0.0.1/Tillwright.new\r\n");
    ASSERT_TRUE(update::StartCheck());
    try {
        endings.RunNext();
        // Reached when no ending came in time as well as when the ending returned without leaving
        // the program.
        FAIL() << "the program went on";
    } catch (const shell::ProcessExit& e) {
        EXPECT_EQ(e.status, 0);
    }
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0], QStringList{QDir(folder.Path()).filePath(QStringLiteral("Renovex"))});
    EXPECT_TRUE(boxes.Calls().isEmpty());
    // The version file stays for the updater, in the program folder where it looks, however
    // far the start folder is from it.
    EXPECT_EQ(testing_support::ReadFile(LocalFile()), QByteArray("356\r\nhttp://127.0.0.1/Tillwright.new\r\n"));
    EXPECT_FALSE(QFile::exists(QDir(folder.StartFolder()).filePath(QStringLiteral("version.txt"))));
    // The exit cuts the ending short before the check counts as finished, unlike the outcomes that
    // only show a message.
    EXPECT_FALSE(update::CheckFinished());
    EXPECT_EQ(server.Requests(), QStringList{QStringLiteral("/POS_update/version.txt")});
}

TEST_F(CheckTest, SameOrOlderOrNoNumberReportsTheNewest)
{
    for (const QByteArray& content : {QByteArray("355\r\n"), QByteArray("3.5.6\n"), QByteArray(""),
                                      QByteArray("最新版本\r\n"), QByteArray("300")}) {
        // Emptied in each round, so that the count of one below belongs to this content alone.
        boxes.Clear();
        Publish(content);
        ASSERT_TRUE(update::StartCheck());
        ASSERT_TRUE(endings.RunNext());
        ASSERT_EQ(boxes.Calls().size(), 1) << content.toStdString();
        EXPECT_EQ(boxes.Calls()[0].text, QStringLiteral("此版本为最新版本"));
        // The type also carries the button bits; the mask leaves the icon to compare.
        EXPECT_EQ(boxes.Calls()[0].type & MB_ICONMASK, unsigned(MB_ICONINFORMATION));
        EXPECT_EQ(boxes.Calls()[0].caption, QStringLiteral("Tillwright"));
        // With nothing to install the downloaded file is removed; it is kept only for an updater
        // that was started.
        EXPECT_FALSE(QFile::exists(LocalFile()));
        EXPECT_TRUE(update::CheckFinished());
    }
    EXPECT_TRUE(started.isEmpty());
}

TEST_F(CheckTest, FailedOrBrokenDownloadsSayTheNetworkIsDown)
{
    const struct
    {
        const char* what;
        std::function<void()> prepare;
    } cases[] = {
        {"missing on the server", [] {}},
        {"binary",
         [this] {
             Publish(QByteArray("\x7f"
                                "ELF\x02\x01\x01\0\0\0",
                                10));
         }},
        {"huge", [this] { Publish("356\n" + QByteArray(200 * 1024, 'x')); }},
        {"silent server",
         [this] {
             Publish("356\n");
             server.Put(QStringLiteral("POS_update/version.txt.stall"), "");
         }},
    };
    for (const auto& c : cases) {
        // The server's folder keeps its files between rows. Without this, a row would meet the
        // file or the stall of the one before, and the rows would depend on their order.
        QFile::remove(QDir(server.Root()).filePath(QStringLiteral("POS_update/version.txt")));
        QFile::remove(QDir(server.Root()).filePath(QStringLiteral("POS_update/version.txt.stall")));
        c.prepare();
        boxes.Clear();
        ASSERT_TRUE(update::StartCheck());
        ASSERT_TRUE(endings.RunNext()) << c.what;
        ASSERT_EQ(boxes.Texts(), QStringList{QStringLiteral("网络连接不通")}) << c.what;
        EXPECT_EQ(boxes.Calls()[0].type & MB_ICONMASK, unsigned(MB_ICONWARNING));
        EXPECT_FALSE(QFile::exists(LocalFile())) << c.what;
    }
    EXPECT_TRUE(started.isEmpty());
}

TEST_F(CheckTest, UpdaterThatCannotStartKeepsTheProgramRunning)
{
    startSucceeds = false;
    Publish("400\n");
    ASSERT_TRUE(update::StartCheck());
    // A true result also shows that the ending returned: had it left the program, the exception
    // would have failed the test here.
    ASSERT_TRUE(endings.RunNext());
    ASSERT_EQ(boxes.Calls().size(), 1);
    EXPECT_TRUE(boxes.Calls()[0].text.contains(QStringLiteral("Renovex")));
    EXPECT_TRUE(update::CheckFinished());
    EXPECT_FALSE(update::CheckRunning());
}

TEST_F(CheckTest, AboutWindowAnimatesOneCheckAtATime)
{
    Publish("355\n");
    // Holds the answer back long enough for the status line to go through all its dot patterns.
    server.Put(QStringLiteral("POS_update/version.txt.delay"), "1.7");
    CAboutDialog about;
    about.Create();
    auto* status = about.Item<QLabel>(CAboutDialog::IDC_STATUS);
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->isVisible());

    about.Dispatch(CAboutDialog::IDC_UPDATE);
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->text(), QStringLiteral("正在连接网络，检测新版本 · · ·"));
    // Pressed again while the check runs: no second download.
    about.Dispatch(CAboutDialog::IDC_UPDATE);

    QStringList seen;
    // Each poll notes the text shown, until the label hides. That happens before RunNext is
    // called, so hiding the label does not depend on the ending having run.
    const bool ended = QTest::qWaitFor(
        [&] {
            if (!seen.contains(status->text()))
                seen << status->text();
            return !status->isVisible();
        },
        10000);
    ASSERT_TRUE(ended);
    // The list is searched for whole texts, so the one-dot text is not found inside the longer
    // ones.
    for (const char* dots : {" ·", " · ·", " · · ·"})
        EXPECT_TRUE(seen.contains(QStringLiteral("正在连接网络，检测新版本") + QString::fromUtf8(dots))) << dots;
    ASSERT_TRUE(endings.RunNext());
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("此版本为最新版本")});
    // Two presses, one request: the second press joined the running check.
    EXPECT_EQ(server.Requests().size(), 1);

    // A second check after the first animates again until it ends.
    QFile::remove(QDir(server.Root()).filePath(QStringLiteral("POS_update/version.txt.delay")));
    about.Dispatch(CAboutDialog::IDC_UPDATE);
    EXPECT_TRUE(status->isVisible());
    ASSERT_TRUE(endings.RunNext());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !status->isVisible(); }, 3000));
    EXPECT_EQ(server.Requests().size(), 2);
}

TEST_F(UpdateCheckTest, NoServerHidesTheStatusLineAndSaysSo)
{
    update::SetSiteAddressForTests(testing_support::UnusedLocalUrl(QString()));
    CAboutDialog about;
    about.Create();
    about.Dispatch(CAboutDialog::IDC_UPDATE);
    auto* status = about.Item<QLabel>(CAboutDialog::IDC_STATUS);
    EXPECT_TRUE(status->isVisible());
    ASSERT_TRUE(endings.RunNext());
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("网络连接不通")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !status->isVisible(); }, 3000));
    // The base fixture does not touch the site address, so this test puts it back itself.
    update::SetSiteAddressForTests(QString());
}

TEST_F(CheckTest, ClosedAboutWindowStillEndsTheCheck)
{
    Publish("356\n");
    server.Put(QStringLiteral("POS_update/version.txt.delay"), "0.5");
    {
        CAboutDialog about;
        about.Create();
        about.Dispatch(CAboutDialog::IDC_UPDATE);
    }
    // The window is destroyed while the answer is still delayed, so the ending must not need it. A
    // timeout fails here too, as RunNext then returns without throwing.
    EXPECT_THROW(endings.RunNext(), shell::ProcessExit);
    EXPECT_EQ(started.size(), 1);
}

// A version.txt in the program folder that is a link to a file elsewhere: the check stores its
// copy in the program folder and never writes where the link leads.
TEST_F(CheckTest, TheVersionFileIsWrittenInTheProgramFolderOnly)
{
    QTemporaryDir outside;
    const QString elsewhere = QDir(outside.path()).filePath(QStringLiteral("settings.conf"));
    {
        QFile f(elsewhere);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the shop's own file");
    }
    for (const QByteArray& content : {QByteArray("356\r\n"), QByteArray("355\r\n")}) {
        SCOPED_TRACE(content.toStdString());
        QFile::remove(LocalFile());
        ASSERT_TRUE(QFile::link(elsewhere, LocalFile()));
        boxes.Clear();
        started.clear();
        Publish(content);
        ASSERT_TRUE(update::StartCheck());
        try {
            ASSERT_TRUE(endings.RunNext());
        } catch (const shell::ProcessExit&) {
        }
        EXPECT_EQ(testing_support::ReadFile(elsewhere), QByteArray("the shop's own file"));
        if (content.startsWith("356")) {
            EXPECT_FALSE(QFileInfo(LocalFile()).isSymLink());
            EXPECT_EQ(testing_support::ReadFile(LocalFile()), content);
        }
    }
}
