/*
 * Runs the updater against a temporary program folder and a local web server, and checks what the
 * user is told, what is started and what is left on disk. A test publishes files on the server,
 * writes a signed version file into the folder, opens the dialog and waits for its worker;
 * commands then run under Ends, which turns the end of the process into a status to compare.
 * Starts and messages go into lists of the fixture instead of reaching the system. Tests that loop
 * over cases call Reset between them, which closes the dialog but keeps the folder, the server and
 * the signed contents, so files that would disturb the next case are removed by hand. Two tests
 * hold a modal window that a timer sends away, and one test calls the download function directly
 * without the fixture.
 */
#include "tests/support/HttpServer.h"
#include "tests/updater/Releases.h"
#include "updater/Download.h"
#include "updater/Services.h"
#include "updater/UpdaterApp.h"
#include "updater/UpdaterDialog.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMap>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sched.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using release_testing::FileLine;
using release_testing::KeyPair;
using release_testing::SignedVersionFile;
using testing_support::HttpServer;

namespace {

// The two contents differ so that reading the program back tells which one is in place. Neither
// carries the "@(#)Tillwright" mark, so a folder holding only these gets its running version from
// elsewhere.
const QByteArray kOldProgram = "#!/bin/sh\necho old\n";
const QByteArray kNewProgram = "#!/bin/sh\necho new 3.5.6\n";

// One call of the message responder, kept so that tests can check the text and the icon after the
// window has moved on.
struct Message
{
    QString text;
    renovex::Icon icon;
};

// A crash in the middle of the replacement, as a seam throws it.
struct Crash
{
    // The name of the step that threw. The type is unrelated to renovex::ProcessExit, so Ends lets
    // it through and a simulated crash can't pass for a regular end.
    QString step;
};

// A program folder holding the old program and the version file, a web server with the
// release signed by a throwaway key, and recorded program starts and messages.
class UpdaterTest : public ::testing::Test
{
protected:
    // Puts the seams in place before a dialog exists, so that from the first command on nothing
    // really starts, pops up or ends the test process.
    void SetUp() override
    {
        // sodium_init returns 0 the first time and 1 when the library is already set up, as it is
        // from the second test on; only a negative value is a failure.
        ASSERT_GE(sodium_init(), 0);
        ASSERT_TRUE(server.IsRunning());
        renovex::ThrowOnExitForTests(true);
        // Returning true reports the start as successful, so the updater goes on as if the program
        // were running.
        renovex::SetStarterForTests([this](const QString& path) {
            started << path;
            return true;
        });
        renovex::SetMessageResponderForTests([this](const QString& text, renovex::Icon icon) {
            messages.push_back({text, icon});
        });
        WriteOldProgram();
        // Two seconds keep the failing cases short. Each test gets a new fixture, so a test may
        // change the limits without affecting the next one.
        limits.connectTimeoutMs = 2000;
        limits.stallTimeoutMs = 2000;
    }
    // The dialog is closed first, while the starter and responder still catch what it does. They
    // capture this, so they have to be gone before the fixture is destroyed.
    void TearDown() override
    {
        CloseDialog();
        CUpdaterDialog::SetInstallStepHookForTests({});
        renovex::ThrowOnExitForTests(false);
        renovex::SetStarterForTests({});
        renovex::SetMessageResponderForTests({});
    }
    // Ends the current dialog, if there is one, and lets its worker run out before the object
    // goes. The state belongs to the dialog, so the wait has to come before the reset; waiting
    // with events flowing lets the worker's last notices be delivered.
    void CloseDialog()
    {
        if (dialog) {
            const UpdaterState* state = &dialog->State();
            dialog->reject();
            EXPECT_TRUE(QTest::qWaitFor([state] { return state->workerDone.load(); }, 10000));
            dialog.reset();
        }
    }

    QString Path(const QString& name) const { return QDir(folder.path()).filePath(name); }
    // Replaces the content in place: an existing file keeps its permissions and its other hard
    // links. The assertion leaves only this helper, not the test that called it.
    void Write(const QString& name, const QByteArray& content) const
    {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
    // A file that can't be opened reads as "(missing)", which differs from an empty file and shows
    // up plainly in a failed comparison.
    QByteArray Read(const QString& name) const
    {
        QFile f(Path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    }
    // Sets the execute bit itself, because a file newly made by Write has none and several tests
    // check that the program can still be started.
    void WriteOldProgram() const
    {
        Write(QStringLiteral("Tillwright"), kOldProgram);
        QFile::setPermissions(Path(QStringLiteral("Tillwright")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // Puts a file on the server; what the maker signed for it is remembered.
    void Publish(const QString& path, const QByteArray& content)
    {
        // Content put on the server directly, without Publish, changes what is served but not what
        // LineOf signs. The tests for files that don't match their signature rest on this
        // difference.
        server.Put(path, content);
        signedContent[path] = content;
    }
    // The signed line of a file: a published path, or a full address (signed as kNewProgram).
    QByteArray LineOf(const QString& pathOrAddress) const
    {
        // Nothing is published under an empty path, so looking up QString() yields the default,
        // kNewProgram. The same default covers a path never published: "gone.dat" gets a
        // well-formed signed line of 25 bytes although the server has no such file.
        const bool address = pathOrAddress.startsWith(QLatin1String("http"));
        const QString url = address ? pathOrAddress : server.Url(pathOrAddress);
        return FileLine(url.toUtf8(), signedContent.value(address ? QString() : pathOrAddress, kNewProgram));
    }
    // The version file the main program leaves in the folder, signed by signer (the key by default).
    void VersionFile(const QStringList& further = {}, const QByteArray& lineEnd = "\r\n",
                     const QString& main = QStringLiteral("Tillwright.new"), int version = 356,
                     const KeyPair* signer = nullptr)
    {
        // With the defaults the file reads "356", then the address of Tillwright.new with its size
        // 25 and its SHA-256, then the signature line. The main file always comes second, further
        // files after it in the order given.
        QList<QByteArray> lines{QByteArray::number(version), LineOf(main)};
        for (const QString& f : further)
            lines << LineOf(f);
        // The signature covers the lines with their line ends, so a file made with "\n" is signed
        // as such and not converted afterwards.
        Write(QStringLiteral("Version.txt"), SignedVersionFile(lines, signer ? *signer : key, lineEnd));
    }

    // Makes and starts a dialog on the folder's version file. The key, the limits and the version
    // file must be ready before the call, since Start begins the run that uses them. In a loop
    // Reset has to come first, so that the previous worker has finished.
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
    bool WaitForEnd(int timeoutMs = 10000)
    {
        // The state alone is not enough: the worker may have set it before the window has caught
        // up. The install button is disabled during the download and enabled after success and
        // failure alike, so both together mean that the window can be checked. False means the
        // time ran out.
        auto* install = static_cast<QPushButton*>(dialog->Item(CUpdaterDialog::IDC_INSTALL));
        return QTest::qWaitFor(
            [&] { return (dialog->State().downloaded || dialog->State().failed) && install->isEnabled(); }, timeoutMs);
    }
    // Runs a command that ends Renovex; returns its exit status (-1 when it went on).
    int Ends(const std::function<void()>& command)
    {
        // Works because SetUp asked for an exception in place of the process's end. Code of the
        // command after that point doesn't run, while the dialog and its state stay alive for
        // further checks.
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
    // Includes hidden entries and folders, so a forgotten ".part" file or backup makes a
    // comparison fail. Names sort by character, capitals before small letters, and expected lists
    // must be written that way: "Version.txt" comes before "logo.bmp".
    QStringList FolderFiles() const
    {
        return QDir(folder.path())
            .entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    // Both colours must match, white text on the violet ground, so a stage with only one of them
    // set doesn't count as highlighted.
    bool Highlighted(int id) const
    {
        return dialog->Item(id)->palette().color(QPalette::Window) == QColor(85, 26, 139) &&
               dialog->Item(id)->palette().color(QPalette::WindowText) == QColor(Qt::white);
    }
    // The failure a release ends in: the one message, nothing in the folder changed, and both
    // buttons start the old program.
    void ExpectRefused(const QString& message, const QStringList& before)
    {
        // The wait is longer than usual because some refusals come only after a time limit. Since
        // this assertion returns only from the helper, a test goes on with its next case after a
        // timeout.
        ASSERT_TRUE(WaitForEnd(20000));
        EXPECT_TRUE(dialog->State().failed);
        EXPECT_FALSE(dialog->State().downloaded);
        // Compares the whole list, so a second message fails too. The caller must have emptied the
        // lists with Reset when an earlier case ran in the same test.
        EXPECT_EQ(Texts(), QStringList{message});
        EXPECT_EQ(FolderFiles(), before);
        // Presses IDC_INSTALL, which after a failure must not install anything. The folder is
        // compared again afterwards because the command itself could leave a record or a backup;
        // IDC_ABANDON is covered by the test for the unreachable main file.
        EXPECT_EQ(Ends([&] { dialog->Command(CUpdaterDialog::IDC_INSTALL); }), 0);
        EXPECT_EQ(started, QStringList{Path(QStringLiteral("Tillwright"))});
        EXPECT_EQ(Read(QStringLiteral("Tillwright")), kOldProgram);
        EXPECT_EQ(FolderFiles(), before);
    }
    // Closing comes before clearing, so whatever the old dialog still reports on its way out is
    // dropped as well. Limits, the step hook, the folder and the server's files are left as they
    // are.
    void Reset()
    {
        CloseDialog();
        messages.clear();
        started.clear();
    }

    QTemporaryDir folder;
    HttpServer server;
    KeyPair key;
    // Content by server path as it was last published, which may differ from what the server now
    // sends.
    QMap<QString, QByteArray> signedContent;
    // Handed over in Open, so changes must be made before that call. A dialog built by hand
    // doesn't get these values.
    renovex::DownloadLimits limits;
    std::unique_ptr<CUpdaterDialog> dialog;
    QStringList started;
    std::vector<Message> messages;
};

} // namespace

TEST_F(UpdaterTest, StartedByHandWithoutVersionFileRefusesToRun)
{
    // A version file in the working folder is not the program folder's and does not count.
    QTemporaryDir work;
    Publish(QStringLiteral("Tillwright.new"), kNewProgram);
    VersionFile();
    // Moves the version file out of the program folder into the working folder, so an updater that
    // looked in the current directory would find a valid signed one and start the download.
    ASSERT_TRUE(QFile::rename(Path(QStringLiteral("Version.txt")), QDir(work.path()).filePath("version.txt")));
    // The current directory belongs to the whole process. It is put back before the first ASSERT,
    // which could leave the test early and hand a deleted directory to the tests after it.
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
    // No request at all: the refusal comes before the network is touched, although the release is
    // published and could be fetched.
    EXPECT_TRUE(server.Requests().isEmpty());
}

TEST_F(UpdaterTest, TwoLinesDownloadTheMainFileAndInstallPutsItInPlace)
{
    Publish(QStringLiteral("Tillwright.new"), kNewProgram);
    VersionFile();
    CUpdaterDialog& dlg = Open();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("升级程序"));
    EXPECT_FALSE(dlg.Item(CUpdaterDialog::IDC_INSTALL)->isEnabled());
    EXPECT_TRUE(Highlighted(CUpdaterDialog::IDC_STAGE_DOWNLOAD));
    EXPECT_FALSE(Highlighted(CUpdaterDialog::IDC_STAGE_FINISH));

    ASSERT_TRUE(WaitForEnd());
    EXPECT_TRUE(dlg.State().downloaded);
    // Once everything is downloaded only installing is left on offer; after a failure the same
    // button stays enabled.
    EXPECT_FALSE(dlg.Item(CUpdaterDialog::IDC_ABANDON)->isEnabled());
    EXPECT_FALSE(Highlighted(CUpdaterDialog::IDC_STAGE_DOWNLOAD));
    EXPECT_TRUE(Highlighted(CUpdaterDialog::IDC_STAGE_FINISH));
    // The version file is read from the folder and not fetched, so the main file is the one
    // request.
    EXPECT_EQ(server.Requests(), QStringList{"/Tillwright.new"});
    EXPECT_TRUE(messages.empty());

    EXPECT_EQ(Ends([&] { dlg.Command(CUpdaterDialog::IDC_INSTALL); }), 0);
    EXPECT_EQ(started, QStringList{Path(QStringLiteral("Tillwright"))});
    EXPECT_EQ(Read(QStringLiteral("Tillwright")), kNewProgram);
    // The server sends bytes without permissions, so the execute bit must have been set during the
    // installation.
    EXPECT_TRUE(QFileInfo(Path(QStringLiteral("Tillwright"))).isExecutable());
    // Left over: the version file, which the main program removes at its next start, and the
    // record of the installed version.
    EXPECT_EQ(FolderFiles(), (QStringList{"Renovex.installed", "Tillwright", "Version.txt"}));
    EXPECT_EQ(Read(QStringLiteral("Renovex.installed")).trimmed(), QByteArray("356"));
}

TEST_F(UpdaterTest, FurtherFilesEachDownloadedOnceAndTheCloseCommandInstalls)
{
    Publish(QStringLiteral("Tillwright.new"), kNewProgram);
    Publish(QStringLiteral("files/readme.txt"), "readme");
    Publish(QStringLiteral("logo.bmp"), "BMlogo");
    // Covers version files with plain "\n" line ends. "gone.dat" is signed but not on the server.
    VersionFile({QStringLiteral("files/readme.txt"), QStringLiteral("logo.bmp"), QStringLiteral("gone.dat")}, "\n");
    CUpdaterDialog& dlg = Open();
    ASSERT_TRUE(WaitForEnd());
    // The files are asked for in the order of their lines, the main file first, and the one that
    // is not there is tried once.
    EXPECT_EQ(server.Requests(), (QStringList{"/Tillwright.new", "/files/readme.txt", "/logo.bmp", "/gone.dat"}));
    EXPECT_EQ(Texts(), QStringList()); // a further file that is not there is skipped silently
    EXPECT_EQ(Ends([&] { dlg.OnCloseCommand(); }), 0);
    // "files/readme.txt" ends up as "readme.txt": only the last part of the address becomes the
    // name in the folder.
    EXPECT_EQ(FolderFiles(), (QStringList{"Renovex.installed", "Tillwright", "Version.txt", "logo.bmp", "readme.txt"}));
    EXPECT_EQ(Read(QStringLiteral("readme.txt")), QByteArray("readme"));
    EXPECT_EQ(started, QStringList{Path(QStringLiteral("Tillwright"))});
}

TEST_F(UpdaterTest, UnreachableMainFileEitherButtonRestartsTheOldProgram)
{
    // Six runs, each button with each kind of failure. The result must not depend on the button,
    // since neither has anything to install.
    for (const int button : {int(CUpdaterDialog::IDC_INSTALL), int(CUpdaterDialog::IDC_ABANDON)}) {
        for (const char* kind : {"missing", "cut short", "no server"}) {
            SCOPED_TRACE(std::string(kind) + (button == CUpdaterDialog::IDC_INSTALL ? " / 确定" : " / 取消"));
            Reset();
            QString main = QStringLiteral("Tillwright.new");
            // The server's files outlive Reset. Without the removal the file and the marker of the
            // "cut short" run would still be there when the second button gets to "missing".
            QFile::remove(QDir(server.Root()).filePath(QStringLiteral("Tillwright.new")));
            QFile::remove(QDir(server.Root()).filePath(QStringLiteral("Tillwright.new.truncate")));
            if (std::string(kind) == "cut short") {
                Publish(QStringLiteral("Tillwright.new"), kNewProgram);
                server.Put(QStringLiteral("Tillwright.new.truncate"), "");
            } else if (std::string(kind) == "no server") {
                // A full address on a port where no one answers. LineOf signs it as kNewProgram,
                // and its name is still Tillwright.new, so the run gets past the signature and the
                // name rules to the connection.
                main = testing_support::UnusedLocalUrl(QStringLiteral("Tillwright.new"));
            }
            VersionFile({}, "\r\n", main);
            CUpdaterDialog& dlg = Open();
            ASSERT_TRUE(WaitForEnd());
            EXPECT_TRUE(dlg.State().failed);
            // The three kinds share one message: to the user they are all a connection that
            // failed.
            ASSERT_EQ(Texts(), QStringList{QStringLiteral("网络连接不通！升级不成功！")});
            EXPECT_EQ(messages[0].icon, renovex::Icon::Exclamation);
            EXPECT_TRUE(Highlighted(CUpdaterDialog::IDC_STAGE_DOWNLOAD));
            EXPECT_FALSE(Highlighted(CUpdaterDialog::IDC_STAGE_FINISH));
            EXPECT_TRUE(dlg.Item(CUpdaterDialog::IDC_ABANDON)->isEnabled());
            EXPECT_EQ(Ends([&] { dlg.Command(button); }), 0);
            EXPECT_EQ(started, QStringList{Path(QStringLiteral("Tillwright"))});
            EXPECT_EQ(FolderFiles(), (QStringList{"Tillwright", "Version.txt"}));
            EXPECT_EQ(Read(QStringLiteral("Tillwright")), kOldProgram);
        }
    }
}

// Covers two lines of defence in one table: the signature over the version file, and the size and
// SHA-256 of what arrives. The message tells which of them refused.
TEST_F(UpdaterTest, WhatTheKeyDidNotSignIsNeverInstalled)
{
    // A complete key pair of its own, so its signature is well formed and only the signer is
    // wrong.
    const KeyPair other;
    const QStringList before{"Tillwright", "Version.txt"};
    const struct
    {
        // Names the case in the trace of a failed check.
        const char* what;
        // Run inside the loop, after Reset. Each publishes Tillwright.new anew and writes its own
        // version file, so the cases don't depend on their order.
        std::function<void()> publish;
        QString message;
    } cases[] = {
        // Another file the maker signed, served in the new program's place.
        {"tampered",
         [&] {
             // The line for Tillwright.new signs the 25 bytes of kNewProgram. Replacing the served
             // file afterwards leaves that line as it was, so the arriving content has to fail
             // against it.
             Publish(QStringLiteral("readme.txt"), "readme, signed");
             Publish(QStringLiteral("Tillwright.new"), kNewProgram);
             VersionFile();
             server.Put(QStringLiteral("Tillwright.new"), "readme, signed");
         },
         CUpdaterDialog::MismatchMessage(QStringLiteral("Tillwright.new"))},
        {"longer than signed",
         [&] {
             // 34 bytes arrive where 25 are signed. The first 25 are right, so stopping at the
             // signed size without noticing the rest would accept the file.
             Publish(QStringLiteral("Tillwright.new"), kNewProgram);
             VersionFile();
             server.Put(QStringLiteral("Tillwright.new"), kNewProgram + "rm -rf ~\n");
         },
         CUpdaterDialog::MismatchMessage(QStringLiteral("Tillwright.new"))},
        {"shorter than signed",
         [&] {
             // Ten bytes instead of 25, but as a complete answer. That is a mismatch and not a
             // lost connection, unlike the "cut short" run, where the transfer itself breaks off.
             Publish(QStringLiteral("Tillwright.new"), kNewProgram);
             VersionFile();
             server.Put(QStringLiteral("Tillwright.new"), kNewProgram.left(10));
         },
         CUpdaterDialog::MismatchMessage(QStringLiteral("Tillwright.new"))},
        {"unsigned version file",
         [&] {
             // The address also lacks size and SHA-256, yet the message is about the signature:
             // that is checked before the lines are read. The same defect under a valid signature
             // gives kBrokenVersionFile.
             Publish(QStringLiteral("Tillwright.new"), kNewProgram);
             Write(QStringLiteral("Version.txt"),
                   "356\r\n" + server.Url(QStringLiteral("Tillwright.new")).toUtf8() + "\r\n");
         },
         CUpdaterDialog::kSignatureRefused},
        {"another key",
         [&] {
             Publish(QStringLiteral("Tillwright.new"), kNewProgram);
             VersionFile({}, "\r\n", QStringLiteral("Tillwright.new"), 356, &other);
         },
         CUpdaterDialog::kSignatureRefused},
        {"a line added",
         [&] {
             // The added line is itself correct, with the right size and digest, and goes in ahead
             // of the signature line. The signed text has changed, so the old signature no longer
             // fits.
             Publish(QStringLiteral("Tillwright.new"), kNewProgram);
             Publish(QStringLiteral("evil.txt"), "evil");
             VersionFile();
             const QByteArray signedFile = Read(QStringLiteral("Version.txt"));
             const qsizetype at = signedFile.indexOf("signature ");
             Write(QStringLiteral("Version.txt"),
                   signedFile.left(at) + LineOf(QStringLiteral("evil.txt")) + "\r\n" + signedFile.mid(at));
         },
         CUpdaterDialog::kSignatureRefused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        c.publish();
        Open();
        ExpectRefused(c.message, before);
    }
}

TEST_F(UpdaterTest, BuildWithoutPublicKeyInstallsNothing)
{
    Publish(QStringLiteral("Tillwright.new"), kNewProgram);
    VersionFile();
    // Has to happen before Open, which hands the key to the dialog. The version file above was
    // signed with the matching secret key, so the absent public key is the sole reason for the
    // refusal.
    key.publicKey.clear();
    Open();
    ExpectRefused(CUpdaterDialog::kSignatureRefused, {"Tillwright", "Version.txt"});
    EXPECT_TRUE(server.Requests().isEmpty());
}

// A valid signature doesn't free a release from the rules for names: the main file must be
// Tillwright.new, and further files may not take names the folder needs for itself, nor share one.
TEST_F(UpdaterTest, SignedNamesOutsideThePlainFilesOfTheProgramFolderAreRefused)
{
    QDir(folder.path()).mkpath(QStringLiteral("data"));
    // Stands for data that must survive; its content is read back after each case.
    Write(QStringLiteral("data/PosRecord.posr"), "the shop's sales");
    const QStringList before{"Tillwright", "Version.txt", "data"};
    const struct
    {
        // Cases with a name other than Tillwright.new show that the main file's name is fixed and
        // not merely required to end in ".new".
        QString main;
        // Names compare without regard to case: "d/DATA" is refused because of the folder "data",
        // and "b/A.TXT" because "a.txt" already stands in the list. "x/" has nothing after the
        // last slash, so its refused name is empty.
        QStringList further;
        // An empty string is a refusal of an empty name and must not be confused with null. The
        // accepted case has to stay last: it leaves "data.new" in the folder, which would break
        // the comparison with before in a refused case after it.
        const char* refusedName; // null: installed
    } cases[] = {
        {QStringLiteral("readme.txt"), {}, "readme.txt"},
        {QStringLiteral("Tillwright.old"), {}, "Tillwright.old"},
        {QStringLiteral("Renovex.new"), {}, "Renovex.new"},
        // Would replace the data folder as if it were the program.
        {QStringLiteral("data.new"), {}, "data.new"},
        {QStringLiteral("Tillwright.new"), {QStringLiteral("data")}, "data"},
        {QStringLiteral("Tillwright.new"), {QStringLiteral("d/DATA")}, "DATA"},
        {QStringLiteral("Tillwright.new"), {QStringLiteral("PosRecord.posr")}, "PosRecord.posr"},
        {QStringLiteral("Tillwright.new"), {QStringLiteral("Tillwright")}, "Tillwright"},
        {QStringLiteral("Tillwright.new"), {QStringLiteral("version.txt")}, "version.txt"},
        {QStringLiteral("Tillwright.new"), {QStringLiteral("..%2Fdata")}, "..%2Fdata"},
        {QStringLiteral("Tillwright.new"), {QStringLiteral("x/")}, ""},
        {QStringLiteral("Tillwright.new"), {QStringLiteral("a.txt"), QStringLiteral("b/A.TXT")}, "A.TXT"},
        // A plain name that only looks like something else is fine.
        {QStringLiteral("Tillwright.new"), {QStringLiteral("data.new")}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.main + QLatin1Char(' ') + c.further.join(QLatin1Char(' '))).toStdString());
        Reset();
        Publish(c.main, kNewProgram);
        for (const QString& f : c.further)
            Publish(f, "a file");
        VersionFile(c.further, "\r\n", c.main);
        // The server's list of requests grows through all the cases, so a refusal is checked by
        // the count staying the same and not by an empty list.
        const qsizetype requestsBefore = server.Requests().size();
        Open();
        if (!c.refusedName) {
            ASSERT_TRUE(WaitForEnd());
            EXPECT_TRUE(dialog->State().downloaded);
            EXPECT_EQ(Read(QStringLiteral("data.new")), QByteArray("a file"));
        } else {
            ExpectRefused(CUpdaterDialog::BadNameMessage(QString::fromUtf8(c.refusedName)), before);
            EXPECT_EQ(server.Requests().size(), requestsBefore); // nothing fetched at all
        }
        // Checked after accepted and refused cases alike: the folder is still a folder and the
        // file in it unchanged.
        EXPECT_TRUE(QFileInfo(Path(QStringLiteral("data"))).isDir());
        EXPECT_EQ(Read(QStringLiteral("data/PosRecord.posr")), QByteArray("the shop's sales"));
    }
}

// The offered version must be above the highest one known: the updater's own 355, the record, or
// the mark in the program. The old program has no mark, so here the first two decide.
TEST_F(UpdaterTest, AVersionNotAboveTheInstalledOneIsRefused)
{
    Publish(QStringLiteral("Tillwright.new"), kNewProgram);
    const struct
    {
        // Equal is refused as well as lower: 356 over a record of 356 installs nothing, and 357 is
        // still too low for a record of 360.
        int offered;
        QByteArray record; // empty: none
        // The version the message must name as the present one. With the record "200" it is 355,
        // the higher of the two.
        int running;
    } cases[] = {
        {355, "", 355},
        {300, "", 355},
        {356, "356\n", 356},
        {357, "360\n", 360},
        // A record below the version this updater came with does not lower it.
        {355, "200\n", 355},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offered);
        Reset();
        // A record left by the previous case would decide this one too, since Reset doesn't touch
        // the folder.
        QFile::remove(Path(QStringLiteral("Renovex.installed")));
        QStringList before{"Tillwright", "Version.txt"};
        if (!c.record.isEmpty()) {
            Write(QStringLiteral("Renovex.installed"), c.record);
            // In front, because "Renovex.installed" sorts before "Tillwright" in FolderFiles.
            before.prepend(QStringLiteral("Renovex.installed"));
        }
        VersionFile({}, "\r\n", QStringLiteral("Tillwright.new"), c.offered);
        Open();
        ExpectRefused(CUpdaterDialog::NotNewerMessage(c.offered, c.running), before);
    }
    // Holds for all cases together: the version is compared before anything is fetched.
    EXPECT_TRUE(server.Requests().isEmpty());
}

TEST_F(UpdaterTest, AnInstalledReleaseCannotBeServedAgain)
{
    Publish(QStringLiteral("Tillwright.new"), kNewProgram);
    VersionFile();
    // The exact bytes are kept, so the second offer carries a valid signature and the version
    // alone can stop it.
    const QByteArray release = Read(QStringLiteral("Version.txt"));
    Open();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Ends([&] { dialog->Command(CUpdaterDialog::IDC_INSTALL); }), 0);
    // Someone on the way to the server replays the same signed release over a newer program.
    Reset();
    // This program has no version mark, so only the record written by the installation above still
    // says 356.
    Write(QStringLiteral("Tillwright"), "#!/bin/sh\necho hand-installed\n");
    Write(QStringLiteral("Version.txt"), release);
    Open();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Texts(), QStringList{CUpdaterDialog::NotNewerMessage(356, 356)});
    // The number 356 must reach the user in its dotted form.
    EXPECT_TRUE(Texts().value(0).contains(QStringLiteral("3.5.6"))) << Texts().value(0).toStdString();
    EXPECT_EQ(Read(QStringLiteral("Tillwright")), QByteArray("#!/bin/sh\necho hand-installed\n"));
}

// A failing further file doesn't stop the release, unlike a failing main file: it is left out,
// named in one message, and the rest goes on.
TEST_F(UpdaterTest, FurtherFileThatIsNotTheSignedOneIsLeftOutAndTheUserTold)
{
    Publish(QStringLiteral("Tillwright.new"), kNewProgram);
    Publish(QStringLiteral("good.txt"), "good");
    Publish(QStringLiteral("evil.txt"), "evil");
    // "evil.txt" stands before "good.txt" on purpose: the good file arriving shows that the run
    // continues after the mismatch.
    VersionFile({QStringLiteral("evil.txt"), QStringLiteral("good.txt")});
    server.Put(QStringLiteral("evil.txt"), "worse");
    // An earlier version of the file, to show that the refused download leaves it alone instead of
    // emptying or deleting it.
    Write(QStringLiteral("evil.txt"), "as it was");
    CUpdaterDialog& dlg = Open();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_TRUE(dlg.State().downloaded);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("evil.txt")));
    EXPECT_FALSE(messages[0].text.contains(QStringLiteral("good.txt")));
    EXPECT_EQ(Read(QStringLiteral("evil.txt")), QByteArray("as it was"));
    EXPECT_EQ(Read(QStringLiteral("good.txt")), QByteArray("good"));
    // The download is written under the name with ".part" and must be removed when it is refused.
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("evil.txt.part"))));
}

TEST_F(UpdaterTest, ReplacementThatCannotBeMadeKeepsTheOldProgram)
{
    Publish(QStringLiteral("Tillwright.new"), kNewProgram);
    VersionFile();
    CUpdaterDialog& dlg = Open();
    ASSERT_TRUE(WaitForEnd());
    // The downloaded program went away before "确定" (a virus scanner, a cleaning user).
    ASSERT_TRUE(QFile::remove(Path(QStringLiteral("Tillwright.new"))));
    // The status is 0 although the replacement failed, because the updater still ends by starting
    // the old program.
    EXPECT_EQ(Ends([&] { dlg.Command(CUpdaterDialog::IDC_INSTALL); }), 0);
    EXPECT_EQ(Texts(), QStringList{CUpdaterDialog::kReplaceFailed});
    EXPECT_EQ(started, QStringList{Path(QStringLiteral("Tillwright"))});
    EXPECT_EQ(Read(QStringLiteral("Tillwright")), kOldProgram);
    // No record of version 356 and no backup: a failed installation must not make this release
    // count as installed, or it could not be tried again.
    EXPECT_EQ(FolderFiles(), (QStringList{"Tillwright", "Version.txt"}));
}

TEST_F(UpdaterTest, ACrashAtAnyStepOfTheReplacementLeavesAStartableProgram)
{
    // These names must match what the installation passes to the hook, in its order. The hook runs
    // after its step is done, so a crash at "new program renamed" already finds the new program in
    // place.
    Publish(QStringLiteral("Tillwright.new"), kNewProgram);
    const QStringList steps{"made executable", "old backup removed", "old program linked", "new program renamed",
                            "folder synced",   "version recorded",   "backup removed"};
    QStringList seen;
    for (const QString& crashAt : steps) {
        SCOPED_TRACE(crashAt.toStdString());
        Reset();
        // The rounds that crash after the recording leave 356 behind, and the next round's release
        // would then be refused as not newer.
        QFile::remove(Path(QStringLiteral("Renovex.installed")));
        WriteOldProgram();
        VersionFile();
        seen.clear();
        // The hook holds references to locals of this loop and is shared by all dialogs, so it is
        // cleared before the second run below, which would otherwise crash at the same step.
        CUpdaterDialog::SetInstallStepHookForTests([&](const QString& step) {
            seen << step;
            if (step == crashAt)
                throw Crash{step};
        });
        Open();
        ASSERT_TRUE(WaitForEnd());
        bool crashed = false;
        try {
            // Not wrapped in Ends, which catches only ProcessExit. A regular end here would mean
            // that the step was never reached, and would fail the test.
            dialog->Command(CUpdaterDialog::IDC_INSTALL);
        } catch (const Crash&) {
            crashed = true;
        }
        ASSERT_TRUE(crashed);
        // What a restart finds: a whole program under the program's name, old or new.
        const QByteArray program = Read(QStringLiteral("Tillwright"));
        EXPECT_TRUE(program == kOldProgram || program == kNewProgram) << program.toStdString();
        EXPECT_TRUE(QFileInfo(Path(QStringLiteral("Tillwright"))).isExecutable());
        // The rename is the one moment where old turns into new. For the first three steps the old
        // program must be there, from the fourth on the new one; nothing in between is allowed.
        EXPECT_EQ(program == kNewProgram,
                  steps.indexOf(crashAt) >= steps.indexOf(QStringLiteral("new program renamed")));
        CUpdaterDialog::SetInstallStepHookForTests({});
        // And the next run of the updater finishes the job, leaving no backup behind.
        if (program == kOldProgram) {
            // Reset leaves the version file, so the same release can be offered again. Rounds that
            // already have the new program skip this part.
            Reset();
            Open();
            ASSERT_TRUE(WaitForEnd());
            EXPECT_EQ(Ends([&] { dialog->Command(CUpdaterDialog::IDC_INSTALL); }), 0);
            EXPECT_EQ(Read(QStringLiteral("Tillwright")), kNewProgram);
            EXPECT_FALSE(QFile::exists(Path(QStringLiteral("Tillwright.old"))));
        }
    }
    // The last round crashes at the final step, so it has seen the full sequence. A step added,
    // dropped or moved in the installation shows up here.
    EXPECT_EQ(seen, steps);
}

TEST_F(UpdaterTest, ACrashBeforeTheVersionIsRecordedStillKeepsOlderReleasesOut)
{
    // The new program carries the version it was built as, as every build of the main program does.
    const QByteArray newer = "#!/bin/sh\necho new\n# @(#)Tillwright 3.5.7\n";
    Publish(QStringLiteral("Tillwright.new"), newer);
    VersionFile({}, "\r\n", QStringLiteral("Tillwright.new"), 357);
    Open();
    ASSERT_TRUE(WaitForEnd());
    CUpdaterDialog::SetInstallStepHookForTests([](const QString& step) {
        // The crash comes after the rename but before the version is recorded, so the folder holds
        // 357 with no record of it.
        if (step == QLatin1String("new program renamed"))
            throw Crash{step};
    });
    EXPECT_THROW(dialog->Command(CUpdaterDialog::IDC_INSTALL), Crash);
    CUpdaterDialog::SetInstallStepHookForTests({});
    ASSERT_EQ(Read(QStringLiteral("Tillwright")), newer);
    // Then an older signed release is offered again.
    Reset();
    Publish(QStringLiteral("Tillwright.new"), kNewProgram);
    VersionFile({}, "\r\n", QStringLiteral("Tillwright.new"), 356);
    // Taken from the folder as it stands, since the crash also cut short the cleaning up.
    const QStringList before = FolderFiles();
    Open();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_TRUE(dialog->State().failed);
    // 357 can only come from the mark in the program, since the record is missing and the
    // updater's own version is 355.
    EXPECT_EQ(Texts(), QStringList{CUpdaterDialog::NotNewerMessage(356, 357)});
    EXPECT_EQ(FolderFiles(), before);
    EXPECT_EQ(Read(QStringLiteral("Tillwright")), newer);
}

// Each limit gets a case that the others don't catch first, and a message of its own.
TEST_F(UpdaterTest, SlowStalledOrOversizedDownloadsSayWhatHappened)
{
    // 10 bytes of first line, 400 of filling and 10 of ending make 420.
    const QByteArray bigProgram = "#!/bin/sh\n" + QByteArray(400, '#') + "\necho new\n";
    limits.minBytesPerSecond = 1000; // 420 bytes: the floor plus 0.42 s
    limits.maxBytes = 1000;
    const QStringList before{"Tillwright", "Version.txt"};
    const struct
    {
        const char* what;
        QByteArray content;
        const char* marker;
        QByteArray markerContent;
        // The fixed part of the time allowed, to which the size adds its share. "trickling" gets
        // 2000 + 420 ms, reported as 3 seconds. "silent" gets 20000 so that the stall limit of 2
        // seconds strikes first.
        int deadlineFloorMs;
        QString message;
    } cases[] = {
        // Two bytes a second never stall, but the file would take minutes.
        {"trickling", bigProgram, "Tillwright.new.trickle", "2", 2000,
         CUpdaterDialog::TimedOutMessage(QStringLiteral("Tillwright.new"), 3)},
        {"silent", bigProgram, "Tillwright.new.stall", "", 20000,
         CUpdaterDialog::StalledMessage(QStringLiteral("Tillwright.new"), 2)},
        {"over the cap", bigProgram + QByteArray(1000, '#'), nullptr, "", 2000,
         CUpdaterDialog::TooLargeMessage(QStringLiteral("Tillwright.new"), bigProgram.size() + 1000, 1000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        // The markers of earlier cases would still govern how the server sends the file.
        for (const char* m : {"Tillwright.new.stall", "Tillwright.new.trickle"})
            QFile::remove(QDir(server.Root()).filePath(QString::fromLatin1(m)));
        Publish(QStringLiteral("Tillwright.new"), c.content);
        // Without a marker the server sends normally; 1420 bytes over a cap of 1000 are refused
        // for their size alone.
        if (c.marker)
            server.Put(QString::fromLatin1(c.marker), c.markerContent);
        VersionFile();
        limits.deadlineFloorMs = c.deadlineFloorMs;
        QElapsedTimer clock;
        clock.start();
        Open();
        ExpectRefused(c.message, before);
        // Far below the 20 seconds of the "silent" deadline and the 210 seconds that 420 bytes
        // take at two a second, so the intended limit must have ended the run.
        EXPECT_LT(clock.elapsed(), 8000);
    }
    // The message says the time it waited.
    EXPECT_TRUE(CUpdaterDialog::TimedOutMessage(QStringLiteral("Tillwright.new"), 3).contains(QStringLiteral("3 秒")));
}

// The files are signed with the right key, so they pass the signature and fail only when their
// lines are read.
TEST_F(UpdaterTest, SignedVersionFileThatCannotBeReadSaysSo)
{
    // 64 hex digits, the right length for a SHA-256, so that the digest is never the reason for a
    // refusal.
    const QByteArray sha(64, 'a');
    // Built by hand because LineOf makes only well-formed lines. The large version doesn't fit 32
    // bits and the large size doesn't fit 64, so neither may wrap round to a usable number; the
    // blank gives the last line four parts instead of three.
    const QList<QByteArray> cases[] = {
        {"356", "http://h/Tillwright.new"},                                    // no size, no SHA-256
        {"356 and more", "http://h/Tillwright.new 10 " + sha},                 // not a number
        {"99999999999", "http://h/Tillwright.new 10 " + sha},                  // a number no program holds
        {"356", "http://h/Tillwright.new 99999999999999999999 " + sha},        // a size no disk holds
        {"356", "http://h/Tillwright.new 10 " + sha, "http://h/a b 1 " + sha}, // a blank in an address
    };
    for (const QList<QByteArray>& lines : cases) {
        SCOPED_TRACE(lines.join(" | ").toStdString());
        Reset();
        Write(QStringLiteral("Version.txt"), SignedVersionFile(lines, key));
        CUpdaterDialog& dlg = Open();
        ASSERT_TRUE(WaitForEnd());
        EXPECT_EQ(Texts(), QStringList{CUpdaterDialog::kBrokenVersionFile});
        EXPECT_TRUE(server.Requests().isEmpty());
        // No main file name: "取消" starts the main program by its own name.
        EXPECT_EQ(Ends([&] { dlg.Command(CUpdaterDialog::IDC_ABANDON); }), 0);
        EXPECT_EQ(started, QStringList{Path(QStringLiteral("Tillwright"))});
        EXPECT_EQ(FolderFiles(), (QStringList{"Tillwright", "Version.txt"}));
    }
}

TEST_F(UpdaterTest, CancelDuringTheDownloadEndsAtOnce)
{
    for (const char* marker : {"Tillwright.new.stall", "Tillwright.new.trickle"}) {
        SCOPED_TRACE(marker);
        Reset();
        for (const char* m : {"Tillwright.new.stall", "Tillwright.new.trickle"})
            QFile::remove(QDir(server.Root()).filePath(QString::fromLatin1(m)));
        Publish(QStringLiteral("Tillwright.new"), kNewProgram);
        server.Put(QString::fromLatin1(marker), "1");
        VersionFile();
        // Well beyond the test's own time bounds, so that a quick end can only come from the
        // cancel and not from the stall limit.
        limits.stallTimeoutMs = 60000;
        CUpdaterDialog& dlg = Open();
        // Cancelling before the request has reached the server would not test a running transfer.
        // The short wait after it lets the transfer settle into the stall or the trickle.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !server.Requests().isEmpty(); }, 5000));
        QTest::qWait(300);
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(Ends([&] { dlg.Command(CUpdaterDialog::IDC_ABANDON); }), 0);
        EXPECT_EQ(started, QStringList{Path(QStringLiteral("Tillwright"))});
        // The worker gives up the transfer promptly.
        EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.State().workerDone.load(); }, 5000));
        EXPECT_LT(clock.elapsed(), 5000);
        // The unfinished ".part" file has to be gone as well.
        EXPECT_EQ(FolderFiles(), (QStringList{"Tillwright", "Version.txt"}));
    }
}

// A program folder on a small disk of its own (a tmpfs in this process's own mount namespace,
// so nothing of the machine's changes).
TEST_F(UpdaterTest, AFullDiskSaysSoAndChangesNothing)
{
    // The order matters: the process first leaves the shared mount namespace, then marks all its
    // mounts private, so that the mount below doesn't spread back to the system. Where this isn't
    // permitted the test is skipped and not failed.
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "a small disk of our own needs a mount namespace (root)";
    const QByteArray disk = QFile::encodeName(folder.path());
    // 256k is 262144 bytes: room for the small programs, but not for the 409620 bytes of
    // bigProgram.
    if (::mount("tmpfs", disk.constData(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a small disk here";
    // Unmounts on each way out of the test, before the fixture removes the folder. The dialog may
    // still be open then, and MNT_DETACH lets the unmount succeed even when the disk is in use.
    struct Unmount
    {
        QByteArray path;
        ~Unmount() { ::umount2(path.constData(), MNT_DETACH); }
    } unmount{disk};
    // The new disk hides the program that SetUp wrote, so it is written again on top.
    WriteOldProgram();
    const QByteArray bigProgram = "#!/bin/sh\n" + QByteArray(400 * 1024, '#') + "\necho new\n";
    const QStringList before{"Tillwright", "Version.txt"};
    // The new program alone, and the new program with a further file, do not fit.
    const QList<QStringList> further{{}, {QStringLiteral("big.dat")}};
    // In the second case the main file of 25 bytes would fit alone; the message must name the sum,
    // 409645 bytes.
    for (const QStringList& f : further) {
        Reset();
        Publish(QStringLiteral("Tillwright.new"), f.isEmpty() ? bigProgram : kNewProgram);
        Publish(QStringLiteral("big.dat"), bigProgram);
        VersionFile(f);
        Open();
        ExpectRefused(
            CUpdaterDialog::DiskFullMessage(f.isEmpty() ? bigProgram.size() : bigProgram.size() + kNewProgram.size()),
            before);
        // The space for all files is checked from the signed sizes, before the first byte is
        // fetched.
        EXPECT_TRUE(server.Requests().isEmpty());
    }
}

TEST_F(UpdaterTest, EscapeEndsWithoutStartingAnything)
{
    Publish(QStringLiteral("Tillwright.new"), kNewProgram);
    VersionFile();
    CUpdaterDialog& dlg = Open();
    ASSERT_TRUE(WaitForEnd());
    // Unlike the cancel button, Escape closes the window without ending the process through a
    // command, so no Ends is needed and the old program isn't started. The finished download stays
    // in the folder.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_EQ(dlg.result(), int(CUpdaterDialog::IDC_ABANDON));
    EXPECT_TRUE(started.isEmpty());
    EXPECT_TRUE(QFile::exists(Path(QStringLiteral("Tillwright.new"))));
}

namespace {

// The progress timer on a fake clock: the test moves time on by the armed interval.
struct FakeTimer : CProgressTimer
{
    // Lives outside the timer, because the dialog takes the timer over and the test still needs to
    // see how it was last armed.
    struct Record
    {
        int interval = 0;
        bool active = false;
        // Each interval in the order it was armed, so a test can tell one start from several.
        std::vector<int> starts;
    };
    explicit FakeTimer(Record* shared) : record(shared) {}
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
    Publish(QStringLiteral("Tillwright.new"), kNewProgram);
    server.Put(QStringLiteral("Tillwright.new.delay"), "3");
    VersionFile();
    FakeTimer::Record timer;
    // Built without Open, because the timer must be exchanged before Start. The fixture's limits
    // are not handed over either, so their short stall limit doesn't end the delayed download.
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
        // The interval is added before the tick, as it was the wait leading up to it; the tick may
        // arm a different one.
        now += timer.interval;
        dialog->OnProgressTimer();
        seen.emplace_back(now, bar->value());
    }
    // The loop runs through 20 seconds of pretended time in a moment, so the delayed server has
    // not answered yet. If it had, the values below would not be those of the waiting bar.
    ASSERT_FALSE(dialog->State().downloaded);
    // Ten ticks of 500 ms, each adding 10 to the bar: index 9 is the tenth, at half of 200.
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
    Publish(QStringLiteral("Tillwright.new"), kNewProgram);
    VersionFile();
    // The temporary name is taken by a folder, as in a folder the user may not write to.
    QDir(folder.path()).mkpath(QStringLiteral("Tillwright.new.part/inside"));
    CUpdaterDialog& dlg = Open();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Texts(), QStringList{CUpdaterDialog::kCannotWrite});
    // The target is opened before the download starts, so a folder that can't be written to costs
    // no transfer.
    EXPECT_TRUE(server.Requests().isEmpty());
    EXPECT_EQ(Ends([&] { dlg.Command(CUpdaterDialog::IDC_INSTALL); }), 0);
    EXPECT_EQ(started, QStringList{Path(QStringLiteral("Tillwright"))});
}

TEST_F(UpdaterTest, WindowFitsTheScreenAndItsMenuOpensTheAboutBox)
{
    // Nothing is published: the line is signed all the same and the download may fail, since only
    // the window is looked at.
    VersionFile();
    CUpdaterDialog& dlg = Open();
    // The larger of the two minimums in each direction, which is the smallest size the window can
    // really take.
    const QSize least = dlg.minimumSizeHint().expandedTo(dlg.minimumSize());
    EXPECT_LE(least.width(), 1000);
    EXPECT_LE(least.height(), 700);
    ASSERT_EQ(dlg.actions().size(), 1);
    EXPECT_EQ(dlg.actions()[0]->text(), QStringLiteral("关于 Renovex(&A)..."));
    // With this policy Qt builds the context menu from the window's actions, so the one action
    // above is the whole menu.
    EXPECT_EQ(dlg.contextMenuPolicy(), Qt::ActionsContextMenu);
    CUpdaterAboutDialog about(&dlg);
    EXPECT_EQ(about.windowTitle(), QStringLiteral("关于 Renovex"));
    QStringList texts;
    for (QLabel* l : about.findChildren<QLabel*>())
        texts << l->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Renovex 1.0 版")));
}

TEST_F(UpdaterTest, TheInstalledProgramsOwnVersionIsReadWhereverItsMarkLies)
{
    // 20 bytes long. Some cases put a zero byte after it, others the end of the file; both must
    // end the number.
    const QByteArray mark = "@(#)Tillwright 3.5.7";
    const struct
    {
        const char* what;
        // "\x7f" stands apart from "ELF" because the E would otherwise be read as another hex
        // digit. In the second case the mark begins 7 bytes before 1 MiB and is cut there, so a
        // search that treats each piece alone would miss it.
        QByteArray content;
        // 0 means that no usable version was found. Ten numbers in a row count as none: taken as
        // one huge version they would keep out each later release.
        int version;
    } cases[] = {
        {"near the start",
         "\x7f"
         "ELF" +
             mark + '\0' + QByteArray(100, 'x'),
         357},
        {"across two pieces read", QByteArray((1 << 20) - 7, 'x') + mark + '\0' + QByteArray(10, 'x'), 357},
        {"at the very end", QByteArray((1 << 20) + 3, 'x') + mark, 357},
        {"none", QByteArray(5000, 'x'), 0},
        {"digits beyond any version", "@(#)Tillwright 1.2.3.4.5.6.7.8.9.0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write(QStringLiteral("Tillwright"), c.content);
        EXPECT_EQ(CUpdaterDialog::ProgramFileVersion(Path(QStringLiteral("Tillwright"))), c.version);
        // There is no record here, so the result is the higher of the updater's 355 and the mark:
        // 357 with a mark, 355 without.
        EXPECT_EQ(CUpdaterDialog::RunningVersion(folder.path()), qMax(355, c.version));
    }
}

TEST_F(UpdaterTest, AFurtherFileKeepsThePermissionsOfTheFileItReplaces)
{
    // The ledger server is a program of the folder too; a new one must still start.
    Write(QStringLiteral("tw_ledger_server"), "#!/bin/sh\necho old server\n");
    // Owner may do everything, group may read and run, others nothing: 0750. The server sends no
    // permissions, so the new file can only get this from the one it replaces.
    QFile::setPermissions(Path(QStringLiteral("tw_ledger_server")), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                        QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                                        QFileDevice::ExeGroup);
    Publish(QStringLiteral("Tillwright.new"), kNewProgram);
    Publish(QStringLiteral("tw_ledger_server"), "#!/bin/sh\necho new server\n");
    Publish(QStringLiteral("readme.txt"), "readme");
    VersionFile({QStringLiteral("tw_ledger_server"), QStringLiteral("readme.txt")});
    Open();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Texts(), QStringList());
    EXPECT_EQ(Read(QStringLiteral("tw_ledger_server")), QByteArray("#!/bin/sh\necho new server\n"));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(Path(QStringLiteral("tw_ledger_server"))).constData(), &st), 0);
    // The mask drops the bits for the file type and keeps the permissions with the special bits.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    // A file new to the folder is an ordinary file.
    EXPECT_FALSE(QFileInfo(Path(QStringLiteral("readme.txt"))).isExecutable());
}

// What counts is the content and not the host it came from: the signed size and SHA-256 decide
// after a redirect as before it.
TEST_F(UpdaterTest, ARedirectElsewhereGetsOnlyTheSignedFileInstalled)
{
    HttpServer elsewhere;
    ASSERT_TRUE(elsewhere.IsRunning());
    elsewhere.Put(QStringLiteral("right"), kNewProgram);
    elsewhere.Put(QStringLiteral("wrong"), "#!/bin/sh\necho someone else's\n");
    const struct
    {
        const char* what;
        QString target;
        QString message; // empty: installed
    } cases[] = {
        {"another host with the signed file", elsewhere.Url(QStringLiteral("right")), QString()},
        {"another host with another file", elsewhere.Url(QStringLiteral("wrong")),
         CUpdaterDialog::MismatchMessage(QStringLiteral("Tillwright.new"))},
        {"a file of this computer", QStringLiteral("file:///etc/passwd"), CUpdaterDialog::kNetworkDown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        // The first case installs 356. Its record would make the later cases fail as not newer and
        // would also show up in their list of files.
        QFile::remove(Path(QStringLiteral("Renovex.installed")));
        WriteOldProgram();
        Publish(QStringLiteral("Tillwright.new"), kNewProgram);
        // Overwrites the marker of the previous case; the signed address itself stays the same in
        // all of them.
        server.Put(QStringLiteral("Tillwright.new.redirect"), c.target.toUtf8());
        VersionFile();
        Open();
        if (c.message.isEmpty()) {
            ASSERT_TRUE(WaitForEnd());
            EXPECT_EQ(Texts(), QStringList());
            EXPECT_EQ(Ends([&] { dialog->Command(CUpdaterDialog::IDC_INSTALL); }), 0);
            EXPECT_EQ(Read(QStringLiteral("Tillwright")), kNewProgram);
        } else {
            ExpectRefused(c.message, {"Tillwright", "Version.txt"});
        }
    }
}

TEST_F(UpdaterTest, ASecondUpdaterInTheSameFolderEndsAndLeavesTheFirstAlone)
{
    // The shop started the program again while the updater was at work, and asked once more:
    // two downloads into the same file would leave a program that is neither.
    Publish(QStringLiteral("Tillwright.new"), kNewProgram);
    VersionFile();
    // The test plays the first updater by holding the lock on the folder. flock locks belong to
    // the open file, so a second open in the same process is shut out just as another process
    // would be.
    const int first = ::open(QFile::encodeName(folder.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(first, 0);
    ASSERT_EQ(::flock(first, LOCK_EX | LOCK_NB), 0);
    // Should a window open after all, it is sent away so that the test ends.
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            window->reject();
    });
    guard.start(3000);
    CUpdaterApp second(Path(QStringLiteral("Renovex")));
    EXPECT_EQ(second.InitInstance(), 0);
    ::close(first);
    // The second one gives a message and returns. It starts no program, since the first updater is
    // still at work on it.
    EXPECT_EQ(Texts(), QStringList{CUpdaterApp::kAlreadyRunning});
    EXPECT_TRUE(started.isEmpty());
    EXPECT_TRUE(server.Requests().isEmpty());
    EXPECT_EQ(FolderFiles(), (QStringList{"Tillwright", "Version.txt"}));
}

// What an updater killed at any step leaves in the folder: downloads cut short (each with its
// full size already reserved), the record written aside, the old program's second name. The
// next updater clears them before it starts, and only them.
TEST_F(UpdaterTest, WhatAKilledUpdaterLeftIsClearedAtTheNextStart)
{
    // Reserved on disk without being written, as for a large download that had hardly begun.
    const qint64 reserved = 64 * 1024 * 1024;
    for (const char* name :
         {"Tillwright.new.part", "big.dat.part", "Tillwright帮助.CHM.part", "Renovex.installed.part"})
        Write(QString::fromUtf8(name), "cut short");
    for (const char* name : {"Tillwright.new.part", "big.dat.part"}) {
        const int fd = ::open(QFile::encodeName(Path(QString::fromLatin1(name))).constData(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::posix_fallocate(fd, 0, reserved), 0);
        ::close(fd);
    }
    QFile::remove(Path(QStringLiteral("Tillwright.old")));
    // A second name for the same file, as after the step "old program linked". Clearing it must
    // remove only that name; the program itself is checked below.
    ASSERT_EQ(::link(QFile::encodeName(Path(QStringLiteral("Tillwright"))).constData(),
                     QFile::encodeName(Path(QStringLiteral("Tillwright.old"))).constData()),
              0);
    // The shop's own files stay, also those that look like downloads.
    const QStringList kept{"Tillwright",   "Version.txt",         "data",    "notes.txt", "Tillwright.part",
                           ".hidden.part", "PosRecord.posr.part", "sub.part"};
    Write(QStringLiteral("notes.txt"), "the shop's notes");
    Write(QStringLiteral("Tillwright.part"), "not ours");
    Write(QStringLiteral(".hidden.part"), "not ours");
    // No release may carry the names PosRecord.posr or Tillwright, so no download can have left
    // these ".part" files. The folder "sub.part" shows that the ending alone is not enough either.
    Write(QStringLiteral("PosRecord.posr.part"), "not ours");
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("data")));
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("sub.part")));
    Publish(QStringLiteral("Tillwright.new"), kNewProgram);
    VersionFile();

    // The started updater's window is sent away at once; this build's updater has no key and
    // fetches nothing.
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            window->reject();
    });
    guard.start(500);
    CUpdaterApp app(Path(QStringLiteral("Renovex")));
    EXPECT_EQ(app.InitInstance(), 0);
    QStringList files = FolderFiles();
    // Both lists are sorted the same way, so the order in which kept is written doesn't matter.
    files.sort();
    QStringList expected = kept;
    expected.sort();
    EXPECT_EQ(files.join(QLatin1Char(' ')).toStdString(), expected.join(QLatin1Char(' ')).toStdString());
    EXPECT_EQ(Read(QStringLiteral("Tillwright")), kOldProgram);
    EXPECT_TRUE(QFileInfo(Path(QStringLiteral("Tillwright"))).isExecutable());
    EXPECT_EQ(Read(QStringLiteral("notes.txt")), QByteArray("the shop's notes"));
}

// Names in the folder that lead elsewhere, a symbolic or a hard link: the release replaces the
// name itself and never writes where it leads, also where a download of an earlier run left one.
TEST_F(UpdaterTest, LinksInTheFolderNeverLeadAWriteOutsideIt)
{
    QTemporaryDir outside;
    const QDir o(outside.path());
    const struct
    {
        const char* inFolder;
        const char* leadsTo;
        // A hard link can't be told from an ordinary file by asking whether it is a link. Opening
        // it and emptying it would change the outside file too, so the name has to be given up and
        // made anew.
        bool hard;
    } links[] = {
        {"readme.txt", "readme-target.txt", false},
        {"notes.txt.part", "notes-target.txt", false},
        {"prices.txt.part", "prices-target.txt", true},
        {"Renovex.installed.part", "record-target.txt", false},
    };
    // Each target starts with the same content, "outside", so a write that follows a link is found
    // by reading it back.
    for (const auto& l : links) {
        const QString to = o.filePath(QString::fromLatin1(l.leadsTo));
        QFile file(to);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("outside");
        file.close();
        const QString from = Path(QString::fromLatin1(l.inFolder));
        if (l.hard)
            ASSERT_EQ(::link(QFile::encodeName(to).constData(), QFile::encodeName(from).constData()), 0);
        else
            ASSERT_TRUE(QFile::link(to, from));
    }
    Publish(QStringLiteral("Tillwright.new"), kNewProgram);
    const QStringList further{QStringLiteral("readme.txt"), QStringLiteral("notes.txt"), QStringLiteral("prices.txt")};
    for (const QString& f : further)
        Publish(f, "new " + f.toLatin1());
    VersionFile(further);
    CUpdaterDialog& dlg = Open();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_TRUE(dlg.State().downloaded);
    EXPECT_EQ(Texts(), QStringList());
    // The first check, after the downloads. It is repeated after the installation, because the
    // record is written only then.
    for (const auto& l : links) {
        QFile file(o.filePath(QString::fromLatin1(l.leadsTo)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("outside")) << l.leadsTo;
    }
    for (const QString& f : further) {
        // The name now belongs to a real file in the folder, and the link has been replaced
        // instead of followed.
        EXPECT_FALSE(QFileInfo(Path(f)).isSymLink()) << f.toStdString();
        EXPECT_EQ(Read(f), "new " + f.toLatin1());
        EXPECT_FALSE(QFileInfo::exists(Path(f + QStringLiteral(".part")))) << f.toStdString();
    }
    // The record of the installed version, written aside and renamed, likewise.
    EXPECT_EQ(Ends([&] { dlg.Command(CUpdaterDialog::IDC_INSTALL); }), 0);
    EXPECT_EQ(Read(QStringLiteral("Tillwright")), kNewProgram);
    EXPECT_FALSE(QFileInfo(Path(QStringLiteral("Renovex.installed"))).isSymLink());
    EXPECT_EQ(Read(QStringLiteral("Renovex.installed")), QByteArray("356\n"));
    for (const auto& l : links) {
        QFile file(o.filePath(QString::fromLatin1(l.leadsTo)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("outside")) << l.leadsTo;
    }
    // Four targets were made and four remain, so nothing was created outside either.
    EXPECT_EQ(o.entryList(QDir::Files).size(), 4);
}

// With the limits the updater runs with, a server that takes the request and never answers is
// given up within seconds, not after the whole file's time.
TEST(UpdaterDownload, ASilentServerIsGivenUpWithinSeconds)
{
    testing_support::HttpServer server;
    ASSERT_TRUE(server.IsRunning());
    server.Put(QStringLiteral("silent.bin"), QByteArray(100000, 'x'));
    server.Put(QStringLiteral("silent.bin.stall"), "");
    QTemporaryDir dir;
    QFile target(dir.filePath(QStringLiteral("got.bin")));
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    // Left at the default values on purpose: this is the test for them, whereas the fixture
    // shortens its own.
    const renovex::DownloadLimits limits;
    QByteArray sha256;
    qint64 received = 0;
    QElapsedTimer clock;
    clock.start();
    // Stalled, and not the result for a missed deadline, shows that the silence was noticed on its
    // own without using up the time allowed for 100000 bytes.
    EXPECT_EQ(renovex::DownloadToDescriptor(server.Url(QStringLiteral("silent.bin")), target.handle(), 100000,
                                            limits.DeadlineMs(100000), limits, nullptr, sha256, received),
              renovex::DownloadResult::Stalled);
    EXPECT_LT(clock.elapsed(), 12000);
}
