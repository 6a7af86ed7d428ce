#include "tests/support/HttpServer.h"
#include "updater/Services.h"
#include "updater/UpdaterApp.h"
#include "updater/UpdaterDialog.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <sodium.h>

using testing_support::HttpServer;

namespace {

const QByteArray kOldProgram = "#!/bin/sh\necho old\n";
const QByteArray kNewProgram = "#!/bin/sh\necho new 3.5.6\n";

struct KeyPair
{
    QByteArray publicKey;
    QByteArray secretKey;
    KeyPair()
    {
        publicKey.resize(crypto_sign_PUBLICKEYBYTES);
        secretKey.resize(crypto_sign_SECRETKEYBYTES);
        crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                            reinterpret_cast<unsigned char*>(secretKey.data()));
    }
    QByteArray Sign(const QByteArray& data) const
    {
        QByteArray sig(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(data.constData()), data.size(),
                             reinterpret_cast<const unsigned char*>(secretKey.constData()));
        return sig;
    }
};

struct Message
{
    QString text;
    renovex::Icon icon;
};

// A program folder holding the old program and the version file, a web server with the
// release signed by a throwaway key, and recorded program starts and messages.
class UpdaterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_GE(sodium_init(), 0);
        ASSERT_TRUE(server.IsRunning());
        renovex::ThrowOnExitForTests(true);
        renovex::SetStarterForTests([this](const QString& path) {
            started << path;
            return true;
        });
        renovex::SetMessageResponderForTests([this](const QString& text, renovex::Icon icon) {
            messages.push_back({text, icon});
        });
        Write(QStringLiteral("Tillwright"), kOldProgram);
        QFile::setPermissions(Path(QStringLiteral("Tillwright")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        limits.connectTimeoutMs = 2000;
        limits.stallTimeoutMs = 2000;
    }
    void TearDown() override
    {
        if (dialog) {
            const UpdaterState* state = &dialog->State();
            dialog->reject();
            EXPECT_TRUE(QTest::qWaitFor([state] { return state->workerDone.load(); }, 10000));
            dialog.reset();
        }
        renovex::ThrowOnExitForTests(false);
        renovex::SetStarterForTests({});
        renovex::SetMessageResponderForTests({});
    }

    QString Path(const QString& name) const { return QDir(folder.path()).filePath(name); }
    void Write(const QString& name, const QByteArray& content) const
    {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // Publishes a file with its signature by the key.
    void Publish(const QString& name, const QByteArray& content, const KeyPair& signer)
    {
        server.Put(name, content);
        server.Put(name + QStringLiteral(".sig"), signer.Sign(content));
    }
    void VersionFile(const QStringList& further = {}, const QString& lineEnd = QStringLiteral("\r\n"),
                     const QString& main = QString())
    {
        QString text =
            QStringLiteral("356") + lineEnd + (main.isEmpty() ? server.Url(QStringLiteral("Tillwright.new")) : main);
        for (const QString& f : further)
            text += lineEnd + f;
        Write(QStringLiteral("Version.txt"), (text + lineEnd).toLatin1());
    }

    CUpdaterDialog& Open()
    {
        dialog = std::make_unique<CUpdaterDialog>(folder.path(), Path(QStringLiteral("Version.txt")));
        dialog->SetPublicKey(key.publicKey);
        dialog->SetDownloadLimits(limits);
        dialog->Start();
        dialog->show();
        return *dialog;
    }
    // Waits, events flowing, until the worker has finished and the window shows it.
    bool WaitForEnd()
    {
        auto* install = static_cast<QPushButton*>(dialog->Item(CUpdaterDialog::IDC_INSTALL));
        return QTest::qWaitFor(
            [&] { return (dialog->State().downloaded || dialog->State().failed) && install->isEnabled(); }, 10000);
    }
    // Runs a command that ends Renovex; returns its exit status (-1 when it went on).
    int Ends(const std::function<void()>& command)
    {
        try {
            command();
        } catch (const renovex::ProcessExit& e) {
            return e.status;
        }
        return -1;
    }
    QStringList Texts() const
    {
        QStringList texts;
        for (const Message& m : messages)
            texts << m.text;
        return texts;
    }
    QStringList FolderFiles() const { return QDir(folder.path()).entryList(QDir::Files, QDir::Name); }
    bool Highlighted(int id) const
    {
        return dialog->Item(id)->palette().color(QPalette::Window) == QColor(85, 26, 139) &&
               dialog->Item(id)->palette().color(QPalette::WindowText) == QColor(Qt::white);
    }

    QTemporaryDir folder;
    HttpServer server;
    KeyPair key;
    renovex::DownloadLimits limits;
    std::unique_ptr<CUpdaterDialog> dialog;
    QStringList started;
    std::vector<Message> messages;
};

} // namespace

TEST_F(UpdaterTest, StartedByHandWithoutVersionFileRefusesToRun)
{
    QTemporaryDir work;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(work.path());
    CUpdaterApp app(Path(QStringLiteral("Renovex")));
    EXPECT_EQ(app.InitInstance(), 0);
    QDir::setCurrent(previous);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text,
              QStringLiteral("本文件为升级模块，无法单独运行！\n请在主程序中运行在线升级功能调用本模块！"));
    EXPECT_EQ(messages[0].icon, renovex::Icon::Exclamation);
    EXPECT_TRUE(started.isEmpty());
    EXPECT_TRUE(server.Requests().isEmpty());
}

TEST_F(UpdaterTest, TwoLinesDownloadTheMainFileAndInstallPutsItInPlace)
{
    Publish(QStringLiteral("Tillwright.new"), kNewProgram, key);
    VersionFile();
    CUpdaterDialog& dlg = Open();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("升级程序"));
    EXPECT_FALSE(dlg.Item(CUpdaterDialog::IDC_INSTALL)->isEnabled());
    EXPECT_TRUE(Highlighted(CUpdaterDialog::IDC_STAGE_DOWNLOAD));
    EXPECT_FALSE(Highlighted(CUpdaterDialog::IDC_STAGE_FINISH));

    ASSERT_TRUE(WaitForEnd());
    EXPECT_TRUE(dlg.State().downloaded);
    EXPECT_FALSE(dlg.Item(CUpdaterDialog::IDC_ABANDON)->isEnabled());
    EXPECT_FALSE(Highlighted(CUpdaterDialog::IDC_STAGE_DOWNLOAD));
    EXPECT_TRUE(Highlighted(CUpdaterDialog::IDC_STAGE_FINISH));
    EXPECT_EQ(server.Requests(), (QStringList{"/Tillwright.new", "/Tillwright.new.sig"}));
    EXPECT_TRUE(messages.empty());

    EXPECT_EQ(Ends([&] { dlg.Command(CUpdaterDialog::IDC_INSTALL); }), 0);
    EXPECT_EQ(started, QStringList{Path(QStringLiteral("Tillwright"))});
    EXPECT_EQ(QFile(Path(QStringLiteral("Tillwright"))).open(QIODevice::ReadOnly), true);
    QFile installed(Path(QStringLiteral("Tillwright")));
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    EXPECT_EQ(installed.readAll(), kNewProgram);
    EXPECT_TRUE(QFileInfo(Path(QStringLiteral("Tillwright"))).isExecutable());
    // Nothing left over but the version file, which the main program removes at its next start.
    EXPECT_EQ(FolderFiles(), (QStringList{"Tillwright", "Version.txt"}));
}

TEST_F(UpdaterTest, FurtherFilesEachDownloadedOnceAndTheCloseCommandInstalls)
{
    Publish(QStringLiteral("Tillwright.new"), kNewProgram, key);
    Publish(QStringLiteral("files/readme.txt"), "readme", key);
    Publish(QStringLiteral("logo.bmp"), "BMlogo", key);
    VersionFile({server.Url(QStringLiteral("files/readme.txt")), server.Url(QStringLiteral("logo.bmp")),
                 server.Url(QStringLiteral("gone.dat"))},
                QStringLiteral("\n"));
    CUpdaterDialog& dlg = Open();
    ASSERT_TRUE(WaitForEnd());
    QStringList requests = server.Requests();
    EXPECT_EQ(requests, (QStringList{"/Tillwright.new", "/Tillwright.new.sig", "/files/readme.txt",
                                     "/files/readme.txt.sig", "/logo.bmp", "/logo.bmp.sig", "/gone.dat"}));
    EXPECT_TRUE(messages.empty()); // a further file that is not there is skipped silently
    EXPECT_EQ(Ends([&] { dlg.OnCloseCommand(); }), 0);
    EXPECT_EQ(FolderFiles(), (QStringList{"Tillwright", "Version.txt", "logo.bmp", "readme.txt"}));
    EXPECT_EQ(started, QStringList{Path(QStringLiteral("Tillwright"))});
}

TEST_F(UpdaterTest, UnreachableMainFileEitherButtonRestartsTheOldProgram)
{
    for (const int button : {int(CUpdaterDialog::IDC_INSTALL), int(CUpdaterDialog::IDC_ABANDON)}) {
        for (const char* kind : {"missing", "cut short", "no server"}) {
            SCOPED_TRACE(std::string(kind) + (button == CUpdaterDialog::IDC_INSTALL ? " / 确定" : " / 取消"));
            messages.clear();
            started.clear();
            QString main = server.Url(QStringLiteral("Tillwright.new"));
            QFile::remove(QDir(server.Root()).filePath(QStringLiteral("Tillwright.new")));
            QFile::remove(QDir(server.Root()).filePath(QStringLiteral("Tillwright.new.truncate")));
            if (std::string(kind) == "cut short") {
                Publish(QStringLiteral("Tillwright.new"), kNewProgram, key);
                server.Put(QStringLiteral("Tillwright.new.truncate"), "");
            } else if (std::string(kind) == "no server") {
                main = testing_support::UnusedLocalUrl(QStringLiteral("Tillwright.new"));
            }
            VersionFile({}, QStringLiteral("\r\n"), main);
            CUpdaterDialog& dlg = Open();
            ASSERT_TRUE(WaitForEnd());
            EXPECT_TRUE(dlg.State().failed);
            ASSERT_EQ(Texts(), QStringList{QStringLiteral("网络连接不通！升级不成功！")});
            EXPECT_EQ(messages[0].icon, renovex::Icon::Exclamation);
            EXPECT_TRUE(Highlighted(CUpdaterDialog::IDC_STAGE_DOWNLOAD));
            EXPECT_FALSE(Highlighted(CUpdaterDialog::IDC_STAGE_FINISH));
            EXPECT_TRUE(dlg.Item(CUpdaterDialog::IDC_ABANDON)->isEnabled());
            EXPECT_EQ(Ends([&] { dlg.Command(button); }), 0);
            EXPECT_EQ(started, QStringList{Path(QStringLiteral("Tillwright"))});
            EXPECT_EQ(FolderFiles(), (QStringList{"Tillwright", "Version.txt"}));
            QFile old(Path(QStringLiteral("Tillwright")));
            ASSERT_TRUE(old.open(QIODevice::ReadOnly));
            EXPECT_EQ(old.readAll(), kOldProgram);
            dialog.reset();
        }
    }
}

TEST_F(UpdaterTest, UnsignedOrWronglySignedMainFileIsNeverInstalled)
{
    const KeyPair other;
    const struct
    {
        const char* what;
        std::function<void()> publish;
    } cases[] = {
        {"tampered",
         [&] {
             Publish(QStringLiteral("Tillwright.new"), kNewProgram, key);
             server.Put(QStringLiteral("Tillwright.new"), kNewProgram + "rm -rf ~\n");
         }},
        {"no signature",
         [&] {
             Publish(QStringLiteral("Tillwright.new"), kNewProgram, key);
             QFile::remove(QDir(server.Root()).filePath(QStringLiteral("Tillwright.new.sig")));
         }},
        {"another key", [&] { Publish(QStringLiteral("Tillwright.new"), kNewProgram, other); }},
        {"not a signature",
         [&] {
             server.Put(QStringLiteral("Tillwright.new"), kNewProgram);
             server.Put(QStringLiteral("Tillwright.new.sig"), "signed, honestly");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        started.clear();
        c.publish();
        VersionFile();
        CUpdaterDialog& dlg = Open();
        ASSERT_TRUE(WaitForEnd());
        EXPECT_TRUE(dlg.State().failed);
        EXPECT_FALSE(dlg.State().downloaded);
        ASSERT_EQ(Texts(), QStringList{CUpdaterDialog::kSignatureRefused});
        EXPECT_EQ(FolderFiles(), (QStringList{"Tillwright", "Version.txt"}));
        // "确定" cannot install what was refused: it gives up and starts the old program.
        EXPECT_EQ(Ends([&] { dlg.Command(CUpdaterDialog::IDC_INSTALL); }), 0);
        EXPECT_EQ(started, QStringList{Path(QStringLiteral("Tillwright"))});
        QFile old(Path(QStringLiteral("Tillwright")));
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), kOldProgram);
        dialog.reset();
    }
}

TEST_F(UpdaterTest, BuildWithoutPublicKeyInstallsNothing)
{
    Publish(QStringLiteral("Tillwright.new"), kNewProgram, key);
    VersionFile();
    key.publicKey.clear();
    CUpdaterDialog& dlg = Open();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_TRUE(dlg.State().failed);
    EXPECT_EQ(Texts(), QStringList{CUpdaterDialog::kSignatureRefused});
}

TEST_F(UpdaterTest, FurtherFileWithBadSignatureIsLeftOutAndTheUserTold)
{
    const KeyPair other;
    Publish(QStringLiteral("Tillwright.new"), kNewProgram, key);
    Publish(QStringLiteral("good.txt"), "good", key);
    Publish(QStringLiteral("evil.txt"), "evil", other);
    VersionFile({server.Url(QStringLiteral("evil.txt")), server.Url(QStringLiteral("good.txt"))});
    Write(QStringLiteral("evil.txt"), "as it was");
    CUpdaterDialog& dlg = Open();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_TRUE(dlg.State().downloaded);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("evil.txt")));
    EXPECT_FALSE(messages[0].text.contains(QStringLiteral("good.txt")));
    QFile kept(Path(QStringLiteral("evil.txt")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("as it was"));
    EXPECT_TRUE(QFile::exists(Path(QStringLiteral("good.txt"))));
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("evil.txt.part"))));
}

TEST_F(UpdaterTest, ReplacementThatCannotBeMadeKeepsTheOldProgram)
{
    Publish(QStringLiteral("Tillwright.new"), kNewProgram, key);
    VersionFile();
    // The backup name is taken by a folder that cannot be moved over: the old program must stay.
    QDir(folder.path()).mkpath(QStringLiteral("Tillwright.old/inside"));
    CUpdaterDialog& dlg = Open();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Ends([&] { dlg.Command(CUpdaterDialog::IDC_INSTALL); }), 0);
    EXPECT_EQ(Texts(), QStringList{CUpdaterDialog::kReplaceFailed});
    EXPECT_EQ(started, QStringList{Path(QStringLiteral("Tillwright"))});
    QFile old(Path(QStringLiteral("Tillwright")));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), kOldProgram);
}

TEST_F(UpdaterTest, BrokenVersionFileIsANetworkFailure)
{
    Write(QStringLiteral("Version.txt"), "356\r\n" + QByteArray(3000, 'a') + "\r\n");
    CUpdaterDialog& dlg = Open();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Texts(), QStringList{QStringLiteral("网络连接不通！升级不成功！")});
    EXPECT_TRUE(server.Requests().isEmpty());
    // No main file name: "取消" starts the main program by its own name.
    EXPECT_EQ(Ends([&] { dlg.Command(CUpdaterDialog::IDC_ABANDON); }), 0);
    EXPECT_EQ(started, QStringList{Path(QStringLiteral("Tillwright"))});
}

TEST_F(UpdaterTest, CancelDuringTheDownloadEndsAtOnce)
{
    Publish(QStringLiteral("Tillwright.new"), kNewProgram, key);
    server.Put(QStringLiteral("Tillwright.new.stall"), "");
    VersionFile();
    limits.stallTimeoutMs = 60000;
    CUpdaterDialog& dlg = Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.Requests().isEmpty(); }, 5000));
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(Ends([&] { dlg.Command(CUpdaterDialog::IDC_ABANDON); }), 0);
    EXPECT_EQ(started, QStringList{Path(QStringLiteral("Tillwright"))});
    // The worker gives up the transfer promptly.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.State().workerDone.load(); }, 5000));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(FolderFiles(), (QStringList{"Tillwright", "Version.txt"}));
}

TEST_F(UpdaterTest, EscapeEndsWithoutStartingAnything)
{
    Publish(QStringLiteral("Tillwright.new"), kNewProgram, key);
    VersionFile();
    CUpdaterDialog& dlg = Open();
    ASSERT_TRUE(WaitForEnd());
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_EQ(dlg.result(), int(CUpdaterDialog::IDC_ABANDON));
    EXPECT_TRUE(started.isEmpty());
    EXPECT_TRUE(QFile::exists(Path(QStringLiteral("Tillwright.new"))));
}

namespace {

// The progress timer on a fake clock: the test moves time on by the armed interval.
struct FakeTimer : CProgressTimer
{
    struct Record
    {
        int interval = 0;
        bool active = false;
        std::vector<int> starts;
    };
    explicit FakeTimer(Record* record) : record(record) {}
    void Start(int ms) override
    {
        record->interval = ms;
        record->active = true;
        record->starts.push_back(ms);
    }
    void Stop() override { record->active = false; }
    Record* record;
};

} // namespace

TEST_F(UpdaterTest, WaitingBarHalfwayAfterFiveSecondsThenEverSlowerThenFull)
{
    Publish(QStringLiteral("Tillwright.new"), kNewProgram, key);
    server.Put(QStringLiteral("Tillwright.new.delay"), "3");
    VersionFile();
    FakeTimer::Record timer;
    dialog = std::make_unique<CUpdaterDialog>(folder.path(), Path(QStringLiteral("Version.txt")));
    dialog->SetPublicKey(key.publicKey);
    dialog->SetProgressTimer(std::make_unique<FakeTimer>(&timer));
    dialog->Start();
    auto* bar = static_cast<QProgressBar*>(dialog->Item(CUpdaterDialog::IDC_PROGRESS));
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 200);
    EXPECT_EQ(timer.starts, std::vector<int>{500});

    // Time in milliseconds against the bar, while the worker is still waiting for the server.
    int now = 0;
    std::vector<std::pair<int, int>> seen;
    while (now < 20000) {
        now += timer.interval;
        dialog->OnProgressTimer();
        seen.emplace_back(now, bar->value());
    }
    ASSERT_FALSE(dialog->State().downloaded);
    EXPECT_EQ(seen[9], std::make_pair(5000, 100));
    // Then 400, 800, 1600, 3200, ... between steps.
    EXPECT_EQ(seen[10], std::make_pair(5500, 110));
    EXPECT_EQ(seen[11], std::make_pair(5900, 120));
    EXPECT_EQ(seen[12], std::make_pair(6700, 130));
    EXPECT_EQ(seen[13], std::make_pair(8300, 140));
    EXPECT_EQ(seen[14], std::make_pair(11500, 150));
    EXPECT_EQ(seen[15], std::make_pair(17900, 160));

    // The worker's end re-arms the timer at 200 ms, and the next tick fills the bar and stops.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->Item(CUpdaterDialog::IDC_INSTALL)->isEnabled(); }, 10000));
    EXPECT_EQ(timer.interval, 200);
    EXPECT_TRUE(timer.active);
    dialog->OnProgressTimer();
    EXPECT_EQ(bar->value(), 200);
    EXPECT_FALSE(timer.active);
}

TEST_F(UpdaterTest, FolderThatDoesNotTakeTheFileSaysSo)
{
    Publish(QStringLiteral("Tillwright.new"), kNewProgram, key);
    VersionFile();
    // The temporary name is taken by a folder, as in a folder the user may not write to.
    QDir(folder.path()).mkpath(QStringLiteral("Tillwright.new.part/inside"));
    CUpdaterDialog& dlg = Open();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Texts(), QStringList{CUpdaterDialog::kCannotWrite});
    EXPECT_TRUE(server.Requests().isEmpty());
    EXPECT_EQ(Ends([&] { dlg.Command(CUpdaterDialog::IDC_INSTALL); }), 0);
    EXPECT_EQ(started, QStringList{Path(QStringLiteral("Tillwright"))});
}

TEST_F(UpdaterTest, WindowFitsTheScreenAndItsMenuOpensTheAboutBox)
{
    VersionFile();
    CUpdaterDialog& dlg = Open();
    const QSize least = dlg.minimumSizeHint().expandedTo(dlg.minimumSize());
    EXPECT_LE(least.width(), 1000);
    EXPECT_LE(least.height(), 700);
    ASSERT_EQ(dlg.actions().size(), 1);
    EXPECT_EQ(dlg.actions()[0]->text(), QStringLiteral("关于 Renovex(&A)..."));
    EXPECT_EQ(dlg.contextMenuPolicy(), Qt::ActionsContextMenu);
    CUpdaterAboutDialog about(&dlg);
    EXPECT_EQ(about.windowTitle(), QStringLiteral("关于 Renovex"));
    QStringList texts;
    for (QLabel* l : about.findChildren<QLabel*>())
        texts << l->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Renovex 1.0 版")));
}
