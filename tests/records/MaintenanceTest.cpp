// The maintenance menu of the query window on a real program folder: restore and a new ledger
// end the program only when they succeeded; every refusal and failure keeps the old ledger open.
#include "app/AppSettings.h"
#include "platform/shell/Shell.h"
#include "platform/window/FileDialog.h"
#include "platform/window/OpenFileDialog.h"
#include "records/LedgerFiles.h"
#include "records/QueryStatDialog.h"
#include "tests/receipt/ReceiptFixtures.h"
#include "tests/records/RecordsFixtures.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using receipt_testing::FakeWindow;
using records_testing::StoredSale;
using testing_support::MessageBoxes;
using testing_support::ModalDriver;
using testing_support::ReadFile;
using testing_support::TestFolder;

namespace {

// Members are destroyed in reverse order, so the dialog goes before its parent window, and the
// program folder goes last, after everything that works on its files.
struct Maintenance : ::testing::Test
{
    TestFolder folder;
    MessageBoxes boxes;
    FakeWindow sale;
    QTemporaryDir user;
    std::unique_ptr<CQueryStatDialog> dlg;
    QStringList chosen; // what the open-file dialog answers, in turn; none is Cancel

    Maintenance()
    {
        // Loading comes first, so that it cannot overwrite the user name and power set below.
        LoadSettings();
        Settings().currentUserName = QStringLiteral("admin");
        Settings().currentUserPower = QStringLiteral("管理员");
        // The sales are stored before the dialog is created, so it opens a ledger that already has
        // content. One line of one piece at 3 agrees with the total of 3 and the count of 1.
        for (const char* no : {"0000001", "0000002"}) {
            StoredSale s;
            s.no = QString::fromLatin1(no);
            s.date = QStringLiteral("2023-01-05 10:00:00");
            s.money = 3;
            s.number = 1;
            s.lines = {{QStringLiteral("可乐"), 1, 3}};
            records_testing::Store(folder.RecordsFile(), s);
        }
        // Each call uses up one entry of the list, and an empty list gives an empty path, which
        // stands for Cancel. The title is checked here, so each test that opens the dialog checks
        // it as well.
        SetOpenFileDialogResponder([this](const OpenFileDialogCall& call) {
            EXPECT_EQ(call.title, QStringLiteral("导入恢复数据库"));
            return chosen.isEmpty() ? QString() : chosen.takeFirst();
        });
        dlg = std::make_unique<CQueryStatDialog>(&sale);
        dlg->Create();
    }
    // The responder holds a pointer to this fixture and must be gone before the members are. The
    // copy switch is reset here, so tests can leave it on.
    ~Maintenance() override
    {
        SetOpenFileDialogResponder({});
        ledger::FailCopiesForTests(false);
    }

    // Asks the file by its path and not through the dialog, so it shows what is stored and also
    // works after a command has ended the program.
    QStringList Sales() const
    {
        return TestFolder::Query(folder.RecordsFile(), QStringLiteral("select NO from POS_RECORD order by NO"));
    }
    QString Backup()
    {
        const QString path = QDir(user.path()).filePath(QStringLiteral("备份 1.posr"));
        // EXPECT and not ASSERT, because a fatal check can only be used in a function that returns
        // nothing.
        EXPECT_TRUE(ledger::BackupLedger(folder.RecordsFile(), path));
        return path;
    }
    // Runs a command that must end the program.
    void RunToTheEnd(int id) { EXPECT_THROW(dlg->Dispatch(id), shell::ProcessExit); }
};

// Runs the same command three times, with success, a failing copy and Cancel, so the dialog must
// remain usable after each outcome.
TEST_F(Maintenance, BackupWritesAWholeCopyUnderTheChosenName)
{
    // The user keeps the suggested name and the folder of his choice; the dialog may change the
    // current folder, the command puts the start folder back.
    QString suggested, title;
    const QString target = QDir(user.path()).filePath(QStringLiteral("周一 'a\" 备份.posr"));
    {
        // The callback acts as the user while the file dialog is open. It presses OK itself, and
        // the success message expected below shows that this OK counts, although IDCANCEL is
        // returned afterwards. The block ends the driver's life before the next one is made.
        ModalDriver driver([&](CDialog& d) {
            suggested = d.GetDlgItemText(CFileDialog::IDC_NAME);
            title = d.windowTitle();
            d.SetDlgItemText(CFileDialog::IDC_NAME, target);
            d.Dispatch(IDOK);
            return IDCANCEL;
        });
        dlg->Dispatch(CQueryStatDialog::ID_BACKUP_DATABASE);
    }
    EXPECT_EQ(suggested, ledger::SuggestedBackupName(QDate::currentDate()));
    EXPECT_EQ(title, QStringLiteral("导出备份数据库"));
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("数据库备份成功!")});
    EXPECT_EQ(boxes.Calls()[0].type, unsigned(MB_ICONINFORMATION));
    // The copy must match byte for byte, and the window must have its ledger open once the command
    // is over.
    EXPECT_EQ(ReadFile(target), ReadFile(folder.RecordsFile()));
    EXPECT_TRUE(dlg->m_records.IsOpen());
    EXPECT_EQ(QDir::current().absolutePath(), QDir(folder.StartFolder()).absolutePath());

    // A copy that fails: the failure is said and the earlier file of that name stays.
    boxes.Clear();
    {
        ModalDriver driver([&](CDialog& d) {
            d.SetDlgItemText(CFileDialog::IDC_NAME, target);
            d.Dispatch(IDOK);
            return IDCANCEL;
        });
        // Switched on only after the first backup has been written, because that file is the one
        // the failing copy must not damage. It stays on to the end of the test.
        ledger::FailCopiesForTests(true);
        boxes.Answer(IDYES); // to replacing the file of that name
        dlg->Dispatch(CQueryStatDialog::ID_BACKUP_DATABASE);
    }
    // Two messages: the question about replacing the existing file, answered with Yes, and then
    // the failure.
    ASSERT_EQ(boxes.Texts().size(), 2);
    EXPECT_EQ(boxes.Texts().last(), QStringLiteral("数据库备份失败!"));
    EXPECT_EQ(boxes.Calls().last().type, unsigned(MB_ICONWARNING));
    // The ledger has not changed since the first backup, so comparing with it is the same as
    // comparing with that backup.
    EXPECT_EQ(ReadFile(target), ReadFile(folder.RecordsFile())) << "the earlier backup stays whole";

    // Cancel: nothing written, nothing said.
    boxes.Clear();
    {
        ModalDriver driver([](CDialog&) { return IDCANCEL; });
        dlg->Dispatch(CQueryStatDialog::ID_BACKUP_DATABASE);
    }
    // Copies are still set to fail here, so a command that went on after Cancel would be expected
    // to report a failure and be caught.
    EXPECT_TRUE(boxes.Calls().isEmpty());
    EXPECT_EQ(QDir::current().absolutePath(), QDir(folder.StartFolder()).absolutePath());
}

TEST_F(Maintenance, RestoreBringsBackTheBackupAndEndsTheProgram)
{
    // The backup is taken while both sales are there; the deletion that follows gives the restore
    // something to bring back.
    chosen << Backup();
    TestFolder::Exec(folder.RecordsFile(), QStringLiteral("delete from POS_RECORD"));
    // Stands for a file dialog that has changed the current folder. The last check of the test
    // then shows that the command went back to the start folder.
    QDir::setCurrent(user.path());
    boxes.Answer(IDYES);
    // The end of the program arrives as an exception, so the test can go on and look at the files
    // that are left.
    RunToTheEnd(CQueryStatDialog::ID_RESTORE_DATABASE);
    EXPECT_EQ(Sales(), (QStringList{QStringLiteral("0000001"), QStringLiteral("0000002")}));
    // The order matters: the warning comes before anything is overwritten, the success message
    // after it.
    EXPECT_EQ(boxes.Texts(),
              (QStringList{QStringLiteral("进行数据恢复操作后，现有数据将会被全部覆盖，是否继续数据恢复操作？"),
                           QStringLiteral("数据库恢复成功!\n请重新运行程序!")}));
    EXPECT_EQ(boxes.Calls()[0].caption, QStringLiteral("注意"));
    EXPECT_EQ(boxes.Calls()[0].type, unsigned(MB_ICONWARNING | MB_YESNO));
    EXPECT_EQ(boxes.Calls()[1].type, unsigned(MB_ICONINFORMATION));
    EXPECT_EQ(QDir::current().absolutePath(), QDir(folder.StartFolder()).absolutePath());
}

// Each case must return normally, since an exception for the program's end would fail the test.
// Afterwards the ledger must be open with its bytes unchanged.
TEST_F(Maintenance, RestoreRefusalsAndCancelsKeepTheLedgerOpen)
{
    const QString text = QDir(user.path()).filePath(QStringLiteral("notes.posr"));
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a ledger");
    f.close();
    const QString backup = Backup();
    const struct
    {
        QString chosen; // empty: the user cancels the file dialog
        // Only the backup case gets as far as the question, and there IDNO declines it. The
        // unsuitable files are refused first, so their lists hold just the refusal.
        int answer;     // to the question, when it is asked
        QStringList texts;
    } cases[] = {
        {QString(), IDNO, {}},
        {folder.RecordsFile().toUpper(), IDNO, {QStringLiteral("试图用原数据库进行恢复,操作失败!")}},
        {text, IDNO, {QStringLiteral("所选文件不是销售小票数据库，或者已经损坏，不能用来恢复！\n现有数据没有改动。")}},
        {folder.SettingsFile(),
         IDNO,
         {QStringLiteral("所选文件不是销售小票数据库，或者已经损坏，不能用来恢复！\n现有数据没有改动。")}},
        {backup, IDNO, {QStringLiteral("进行数据恢复操作后，现有数据将会被全部覆盖，是否继续数据恢复操作？")}},
    };
    const QByteArray live = ReadFile(folder.RecordsFile());
    for (const auto& c : cases) {
        boxes.Clear();
        // With nothing added, the list stays empty and the responder answers as Cancel.
        if (!c.chosen.isEmpty())
            chosen << c.chosen;
        boxes.Answer(c.answer);
        dlg->Dispatch(CQueryStatDialog::ID_RESTORE_DATABASE);
        EXPECT_EQ(boxes.Texts(), c.texts) << c.chosen.toStdString();
        EXPECT_TRUE(dlg->m_records.IsOpen()) << c.chosen.toStdString();
        EXPECT_EQ(ReadFile(folder.RecordsFile()), live) << c.chosen.toStdString();
    }
}

TEST_F(Maintenance, AFailedRestoreCopySaysSoAndGoesOnWithTheOldLedger)
{
    chosen << Backup();
    // Leaves one sale in the ledger against two in the backup, so the count at the end tells which
    // of them is in place.
    TestFolder::Exec(folder.RecordsFile(), QStringLiteral("delete from POS_RECORD where NO = '0000002'"));
    // Has to follow Backup(), which uses the same copying and would fail too.
    ledger::FailCopiesForTests(true);
    boxes.Answer(IDYES);
    // Called directly and not through RunToTheEnd(), because a failed restore must let the program
    // go on.
    dlg->Dispatch(CQueryStatDialog::ID_RESTORE_DATABASE);
    EXPECT_EQ(boxes.Texts().last(), QStringLiteral("数据库恢复失败！现有数据没有改动。"));
    EXPECT_EQ(Sales(), QStringList{QStringLiteral("0000001")});
    EXPECT_TRUE(dlg->m_records.IsOpen());
}

// A restore from a ledger of many sales takes seconds to check and copy: the window goes on
// answering, after a moment a box shows it is working, and 取消 there leaves everything as it was.
TEST_F(Maintenance, ARestoreFromALargeLedgerKeepsTheWindowAnsweringAndCanBeGivenUp)
{
    const QString large = Backup();
    TestFolder::Exec(large, QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < "
                                           "150000) insert into POS_RECORD (NO, date, money, saler, number, standby1) "
                                           "select printf('L%06d', i), '2023-01-06 10:00:00', 3, 'admin', 1, "
                                           "hex(randomblob(200)) from n"));
    struct Watch
    {
        QElapsedTimer clock;
        qint64 last = 0;
        qint64 longestGap = 0;
        bool boxSeen = false;
        bool giveUp = false;
        QTimer timer;
    } watch;
    watch.timer.setInterval(20);
    QObject::connect(&watch.timer, &QTimer::timeout, [&watch] {
        const qint64 now = watch.clock.elapsed();
        watch.longestGap = std::max(watch.longestGap, now - watch.last);
        watch.last = now;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() != QLatin1String("serverWaitBox") || !w->isVisible())
                continue;
            watch.boxSeen = true;
            if (watch.giveUp) {
                if (auto* cancel = w->findChild<QAbstractButton*>(QStringLiteral("serverWaitCancel")))
                    cancel->click();
            }
        }
    });
    const auto run = [&](bool giveUp) {
        watch.giveUp = giveUp;
        watch.boxSeen = false;
        watch.longestGap = 0;
        watch.last = 0;
        watch.clock.start();
        watch.timer.start();
        chosen << large;
        boxes.Answer(IDYES);
        if (giveUp)
            dlg->Dispatch(CQueryStatDialog::ID_RESTORE_DATABASE);
        else
            RunToTheEnd(CQueryStatDialog::ID_RESTORE_DATABASE);
        watch.timer.stop();
    };

    const QByteArray live = ReadFile(folder.RecordsFile());
    run(true);
    EXPECT_TRUE(watch.boxSeen);
    EXPECT_LT(watch.longestGap, 300) << "the window went on answering";
    EXPECT_EQ(boxes.Texts().last(), QStringLiteral("已取消数据库恢复，现有数据没有改动。"));
    EXPECT_EQ(ReadFile(folder.RecordsFile()), live);
    EXPECT_TRUE(dlg->m_records.IsOpen());
    EXPECT_TRUE(QDir(QFileInfo(folder.RecordsFile()).absolutePath())
                    .entryList({QStringLiteral(".tillwright-copy-*")}, QDir::Files | QDir::Hidden)
                    .isEmpty());

    boxes.Clear();
    run(false);
    EXPECT_GE(watch.clock.elapsed(), 1000) << "the ledger is too small to show anything";
    EXPECT_TRUE(watch.boxSeen);
    EXPECT_LT(watch.longestGap, 300) << "the window went on answering";
    EXPECT_EQ(boxes.Texts().last(), QStringLiteral("数据库恢复成功!\n请重新运行程序!"));
    EXPECT_EQ(ReadFile(folder.RecordsFile()), ReadFile(large));
}

TEST_F(Maintenance, ANewLedgerStartsEmptyWithTheOldOneInTheTrash)
{
    QTemporaryDir home;
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    // Sends the trash to a temporary folder, so the test leaves nothing in the real trash of the
    // account.
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    const QByteArray old = ReadFile(folder.RecordsFile());

    // Declining comes first: both sales stay and the ledger is open, so the second run starts from
    // the same state.
    boxes.Answer(IDNO);
    dlg->Dispatch(CQueryStatDialog::ID_NEW_LEDGER);
    EXPECT_EQ(Sales().size(), 2);
    EXPECT_TRUE(dlg->m_records.IsOpen());

    boxes.Clear();
    boxes.Answer(IDYES);
    RunToTheEnd(CQueryStatDialog::ID_NEW_LEDGER);
    EXPECT_EQ(boxes.Calls()[0].caption, QStringLiteral("重新记账"));
    EXPECT_EQ(boxes.Calls()[0].type, unsigned(MB_ICONEXCLAMATION | MB_YESNO));
    EXPECT_EQ(boxes.Texts().last(), QStringLiteral("开始新的记账，请重启软件！"));
    EXPECT_TRUE(Sales().isEmpty());
    QStringList trashed;
    // Searches at any depth and allows a suffix after the name, so the test does not depend on the
    // layout of the trash. The matching ".trashinfo" file has another ending and is not counted.
    for (QDirIterator it(home.path(), {QStringLiteral("PosRecord*.posr")}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();)
        trashed << it.next();
    ASSERT_EQ(trashed.size(), 1);
    EXPECT_EQ(ReadFile(trashed.first()), old);

    // A null value means the variable was not set before, so it is removed and not set to an empty
    // text.
    if (previous.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", previous);
}

TEST_F(Maintenance, ANewLedgerWithoutItsTemplateKeepsTheOldOne)
{
    ASSERT_TRUE(QFile::remove(QDir(folder.Path()).filePath(QStringLiteral("data/NewPosRecord.posr"))));
    // The user agrees, so it is the missing template alone that stops the command. It must return
    // without ending the program.
    boxes.Answer(IDYES);
    dlg->Dispatch(CQueryStatDialog::ID_NEW_LEDGER);
    EXPECT_EQ(boxes.Texts().last(),
              QStringLiteral("找不到完好的空帐本文件 data/NewPosRecord.posr，没有重新记账，现有数据没有改动。"));
    EXPECT_EQ(Sales().size(), 2);
    EXPECT_TRUE(dlg->m_records.IsOpen());
}

} // namespace
