/*
 * Runs the ledger file operations, backup, restore and start of a new ledger, on real files in
 * temporary folders. The fixture fills a program folder with two sales and keeps a second folder
 * for the user's files, so leftovers in either can be told apart. Most checks compare whole file
 * contents, because a correct return value alone would not show that a refused or failed operation
 * left the ledger untouched. A switch outside the fixture makes copies fail, and it has to be off
 * again before the next test.
 */
#include "records/LedgerFiles.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <sys/stat.h>

using testing_support::ReadFile;
using testing_support::TestFolder;

namespace {

// A program folder whose ledger holds two sales, and a folder of the user's for backups.
class LedgerFilesTest : public ::testing::Test
{
protected:
    // Every sale gets a row in both tables, because Sales() joins them and would leave out a sale
    // without a detail row. The amounts agree: one piece at 12.5 makes 12.5.
    void SetUp() override
    {
        for (const char* no : {"0000001", "0000002"}) {
            TestFolder::Exec(m_folder.RecordsFile(),
                             QStringLiteral("INSERT INTO POS_RECORD (NO, date, money, saler, number) VALUES "
                                            "('%1', '2023-01-05 10:00:00', 12.5, '张三', 1)")
                                 .arg(QLatin1String(no)));
            TestFolder::Exec(m_folder.RecordsFile(),
                             QStringLiteral("INSERT INTO POS_RECORD_DETAIL (NO, name, num, price, money) VALUES "
                                            "('%1', '可乐', 1, 12.5, 12.5)")
                                 .arg(QLatin1String(no)));
        }
    }
    // The switch belongs to the ledger code, not to this object, so it would outlive the test.
    // Resetting it here also covers a test that a failed ASSERT leaves early.
    void TearDown() override { ledger::FailCopiesForTests(false); }

    // Gives one string for each sale line, such as "0000001|12.5|可乐", so one list comparison
    // covers both tables. The fixed order makes two results comparable.
    QStringList Sales(const QString& file) const
    {
        return TestFolder::Query(file,
                                 QStringLiteral("SELECT r.NO || '|' || r.money || '|' || d.name FROM POS_RECORD r "
                                                "JOIN POS_RECORD_DETAIL d ON d.NO = r.NO ORDER BY r.NO"));
    }
    QString Live() const { return m_folder.RecordsFile(); }
    QString Mine(const QString& name) const { return QDir(m_user.path()).filePath(name); }
    QString Template() const { return QDir(m_folder.Path()).filePath(QStringLiteral("data/NewPosRecord.posr")); }

    TestFolder m_folder;
    // Kept apart from the program folder, so backups and test files never show up in a listing of
    // the data folder.
    QTemporaryDir m_user;
};

TEST(LedgerNames, BackupNameHasNoLeadingZeros)
{
    // January 5 must give "2023-1-5", not "2023-01-05"; the second date checks that two-digit
    // months and days stay whole.
    EXPECT_EQ(ledger::SuggestedBackupName(QDate(2023, 1, 5)), QStringLiteral("2023-1-5销售小票数据库备份.posr"));
    EXPECT_EQ(ledger::SuggestedBackupName(QDate(2024, 12, 31)), QStringLiteral("2024-12-31销售小票数据库备份.posr"));
}

TEST_F(LedgerFilesTest, BackupAndRestoreKeepEverySale)
{
    const QStringList before = Sales(Live());
    // Without this, two empty lists would compare equal at the end and prove nothing.
    ASSERT_EQ(before.size(), 2);
    // A name with blanks, quotes and Chinese characters is only a name.
    const QString backup = Mine(QStringLiteral("周一 'a\" 备份.posr"));
    ASSERT_TRUE(ledger::BackupLedger(Live(), backup));
    EXPECT_EQ(ReadFile(backup), ReadFile(Live()));

    // Both tables are emptied, so a restore that did nothing, or brought back only one of them,
    // would fail the comparison with the earlier list.
    TestFolder::Exec(Live(), QStringLiteral("DELETE FROM POS_RECORD_DETAIL"));
    TestFolder::Exec(Live(), QStringLiteral("DELETE FROM POS_RECORD"));
    EXPECT_EQ(ledger::RestoreLedger(Live(), backup), ledger::RestoreResult::Restored);
    EXPECT_EQ(Sales(Live()), before);
    // Nothing but the ledger files is left in the data folder.
    EXPECT_EQ(QDir(QFileInfo(Live()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("NewPosRecord.posr"), QStringLiteral("PosRecord.posr"),
                           QStringLiteral("Tillwright.tlwr")}));
}

// Builds one file of each unsuitable kind, then offers them in turn to the same live ledger. Other
// spellings of the live file must give SameFile, everything else NotRecords.
TEST_F(LedgerFilesTest, RestoreRefusesWhatIsNotAnotherLedger)
{
    const QString dataFolder = QFileInfo(Live()).absolutePath();
    QFile text(Mine(QStringLiteral("notes.posr")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("这不是数据库\n");
    text.close();
    // Opening for writing creates the file, and the temporary object closes it at once, which
    // leaves zero bytes.
    QFile(Mine(QStringLiteral("empty.posr"))).open(QIODevice::WriteOnly);
    ASSERT_TRUE(ledger::BackupLedger(Live(), Mine(QStringLiteral("whole.posr"))));
    QFile truncated(Mine(QStringLiteral("truncated.posr")));
    ASSERT_TRUE(truncated.open(QIODevice::WriteOnly));
    // The start is that of a real ledger, so a check of the first bytes alone would accept it.
    // left() returns everything when there is less, so the case relies on a ledger longer than
    // 1536 bytes.
    truncated.write(ReadFile(Live()).left(1536));
    truncated.close();
    // A symbolic link has a different path but leads to the live ledger, so comparing path texts
    // is not enough to notice it.
    ASSERT_TRUE(QFile::link(Live(), Mine(QStringLiteral("link.posr"))));
    QDir(m_user.path()).mkdir(QStringLiteral("folder.posr"));
    // A plain open of a pipe for reading waits for a writer, and none ever comes here.
    // RestoreLedger() has to turn it down without such a wait, or the test would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(Mine(QStringLiteral("pipe.posr"))).constData(), 0600), 0);

    const struct
    {
        QString chosen;
        ledger::RestoreResult expected;
    } cases[] = {
        {Live(), ledger::RestoreResult::SameFile},
        {Live().toUpper(), ledger::RestoreResult::SameFile},
        {Mine(QStringLiteral("link.posr")), ledger::RestoreResult::SameFile},
        {dataFolder + QStringLiteral("/../data/PosRecord.posr"), ledger::RestoreResult::SameFile},
        {Mine(QStringLiteral("notes.posr")), ledger::RestoreResult::NotRecords},
        {Mine(QStringLiteral("empty.posr")), ledger::RestoreResult::NotRecords},
        {Mine(QStringLiteral("truncated.posr")), ledger::RestoreResult::NotRecords},
        {Mine(QStringLiteral("folder.posr")), ledger::RestoreResult::NotRecords},
        {Mine(QStringLiteral("pipe.posr")), ledger::RestoreResult::NotRecords},
        {Mine(QStringLiteral("missing.posr")), ledger::RestoreResult::NotRecords},
        {m_folder.SettingsFile(), ledger::RestoreResult::NotRecords},
    };
    // Read once before the loop; each refusal is then checked against the same bytes, so a change
    // made by an earlier case cannot go unnoticed.
    const QByteArray live = ReadFile(Live());
    for (const auto& c : cases) {
        EXPECT_EQ(ledger::RestoreLedger(Live(), c.chosen), c.expected) << c.chosen.toStdString();
        EXPECT_EQ(ReadFile(Live()), live) << c.chosen.toStdString();
    }
}

TEST_F(LedgerFilesTest, AFailedCopyChangesNothing)
{
    const QString backup = Mine(QStringLiteral("old.posr"));
    ASSERT_TRUE(ledger::BackupLedger(Live(), backup));
    // Makes the live ledger differ from the backup. If they were equal, a restore that copied in
    // spite of the switch would look like one that changed nothing.
    TestFolder::Exec(Live(), QStringLiteral("DELETE FROM POS_RECORD WHERE NO = '0000002'"));
    const QByteArray live = ReadFile(Live());
    const QByteArray earlierBackup = ReadFile(backup);

    ledger::FailCopiesForTests(true);
    // The target already exists, so this also shows that a failed backup does not empty or shorten
    // the earlier file.
    EXPECT_FALSE(ledger::BackupLedger(Live(), backup));
    EXPECT_EQ(ReadFile(backup), earlierBackup);
    EXPECT_EQ(ledger::RestoreLedger(Live(), backup), ledger::RestoreResult::CopyFailed);
    EXPECT_EQ(ReadFile(Live()), live);
    // The template is in place, so the answer is Failed and not TemplateMissing, and the old
    // ledger must still be under its own name.
    EXPECT_EQ(ledger::StartNewLedger(Live(), Template()), ledger::NewLedgerResult::Failed);
    EXPECT_EQ(ReadFile(Live()), live);

    // With the switch off, the next failure has a real cause: the target's parent folder does not
    // exist.
    ledger::FailCopiesForTests(false);
    EXPECT_FALSE(ledger::BackupLedger(Live(), Mine(QStringLiteral("no such folder/x.posr"))));
    // Hidden files are listed too, so a temporary file left by a failed copy would be found.
    EXPECT_EQ(QDir(m_user.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("old.posr")});
}

// The old ledger lands in the desktop's trash (files/ and info/ of the home trash, where the
// file manager looks), also on an account whose data folder does not exist yet.
TEST_F(LedgerFilesTest, NewLedgerPutsTheOldOneInTheTrash)
{
    struct Case
    {
        const char* what;
        bool setDataHome;     // XDG_DATA_HOME set (to a folder not made yet), or HOME only
        const char* dataHome; // relative to the temporary home
    };
    // Put back whatever a failed check leaves.
    struct Restore
    {
        // qgetenv() gives a null array for an unset variable and an empty one for a variable set
        // to nothing. The destructor needs that difference to choose between unsetting and
        // setting.
        QByteArray data = qgetenv("XDG_DATA_HOME");
        QByteArray home = qgetenv("HOME");
        QString cwd = QDir::currentPath();
        ~Restore()
        {
            if (data.isNull())
                qunsetenv("XDG_DATA_HOME");
            else
                qputenv("XDG_DATA_HOME", data);
            qputenv("HOME", home);
            QDir::setCurrent(cwd);
        }
    } restore;
    // The data home lies below a new temporary home: "new/data" needs two missing folders made,
    // ".local/share" is the fallback when only HOME is set, and "." is cleaned to the home itself,
    // which exists.
    for (const Case& c :
         {Case{"XDG_DATA_HOME not made yet", true, "new/data"}, Case{"no ~/.local/share yet", false, ".local/share"},
          Case{"XDG_DATA_HOME there", true, "."}}) {
        SCOPED_TRACE(c.what);
        TestFolder folder;
        TestFolder::Exec(folder.RecordsFile(),
                         QStringLiteral("INSERT INTO POS_RECORD (NO, date, money, saler, number) VALUES "
                                        "('0000001', '2023-01-05 10:00:00', 12.5, '张三', 1)"));
        const QString live = folder.RecordsFile();
        const QString newTemplate = QDir(folder.Path()).filePath(QStringLiteral("data/NewPosRecord.posr"));
        // Must be read before the call, since afterwards this path holds the new ledger.
        const QByteArray old = ReadFile(live);
        // A new home for each case means an empty trash, so the old ledger can keep its plain name
        // there without a clash.
        QTemporaryDir home;
        const QString dataHome = QDir::cleanPath(QDir(home.path()).filePath(QString::fromLatin1(c.dataHome)));
        qputenv("HOME", QFile::encodeName(home.path()));
        if (c.setDataHome)
            qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
        else
            qunsetenv("XDG_DATA_HOME");
        QDir::setCurrent(folder.Path()); // a trash made in the wrong place shows here

        EXPECT_EQ(ledger::StartNewLedger(live, newTemplate), ledger::NewLedgerResult::Started);
        // Leaves the program folder before it is removed at the end of this round.
        QDir::setCurrent(restore.cwd);
        EXPECT_TRUE(ledger::IsRecordsDatabase(live));

        const QString trash = QDir(dataHome).filePath(QStringLiteral("Trash"));
        const QString inTrash = QDir(trash).filePath(QStringLiteral("files/PosRecord.posr"));
        EXPECT_EQ(ReadFile(inTrash), old);
        QFile info(QDir(trash).filePath(QStringLiteral("info/PosRecord.posr.trashinfo")));
        ASSERT_TRUE(info.open(QIODevice::ReadOnly)) << info.fileName().toStdString();
        const QString infoText = QString::fromUtf8(info.readAll());
        EXPECT_TRUE(infoText.startsWith(QStringLiteral("[Trash Info]\n"))) << infoText.toStdString();
        // The path may be written plainly or percent-encoded. In the second form a blank becomes
        // %20, while slashes stay as they are because they are excluded from the encoding.
        EXPECT_TRUE(infoText.contains(QStringLiteral("Path=") + QFileInfo(live).absoluteFilePath()) ||
                    infoText.contains(QStringLiteral("Path=") +
                                      QString::fromUtf8(QUrl::toPercentEncoding(QFileInfo(live).absoluteFilePath(),
                                                                                QByteArrayLiteral("/")))))
            << infoText.toStdString();
        // Made private, as the trash asks.
        struct stat st
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(trash).constData(), &st), 0);
        // The mask drops the file type bits and keeps the permissions: all rights for the owner,
        // none for others.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // A trash path that came out empty or relative would put these folders in the current
        // folder or beside the ledger.
        EXPECT_FALSE(QFileInfo::exists(QDir(folder.Path()).filePath(QStringLiteral("files"))));
        EXPECT_FALSE(QFileInfo::exists(QDir(folder.Path()).filePath(QStringLiteral("data/files"))));
        EXPECT_FALSE(QFileInfo::exists(QDir(folder.Path()).filePath(QStringLiteral("info"))));
    }
}

// A missing template and a damaged one give the same result, and in both cases the template must
// be found unusable before the old ledger is moved.
TEST_F(LedgerFilesTest, NewLedgerWithoutItsTemplateMovesNothing)
{
    const QByteArray live = ReadFile(Live());
    ASSERT_TRUE(QFile::remove(Template()));
    EXPECT_EQ(ledger::StartNewLedger(Live(), Template()), ledger::NewLedgerResult::TemplateMissing);
    QFile text(Template());
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("garbage");
    text.close();
    EXPECT_EQ(ledger::StartNewLedger(Live(), Template()), ledger::NewLedgerResult::TemplateMissing);
    EXPECT_EQ(ReadFile(Live()), live);
}

} // namespace
