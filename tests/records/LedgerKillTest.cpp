// A program killed part-way through a backup, a restore or a deletion of many sales: the next
// start finds a whole, consistent ledger, and no file under a ledger's name is a partial copy.
#include "data/DataSources.h"
#include "platform/db/Database.h"
#include "records/LedgerFiles.h"
#include "tests/support/TestSupport.h"

#include <QDate>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using testing_support::ReadFile;
using testing_support::TestFolder;

namespace {

// Sales of today, two lines each, with enough text that copying the ledger takes a while.
void StoreSales(const QString& file, int sales, const QString& firstNo = QStringLiteral("0"))
{
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    TestFolder::Exec(file,
                     QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                                    "insert into POS_RECORD (NO, date, money, saler, number, standby1, standby2, "
                                    "standby3, standby4) select printf('%2%06d', i), '%3 10:00:00', 7, "
                                    "'admin', 2, hex(randomblob(300)), '', '', '现金' from n")
                         .arg(sales)
                         .arg(firstNo, today));
    TestFolder::Exec(file, QStringLiteral("insert into POS_RECORD_DETAIL (NO, name, num, price, money, standby1) "
                                          "select NO, '可乐', 1, 3, 3, 3 from POS_RECORD where NO like '%1%' union all "
                                          "select NO, '面包', 1, 4, 4, 4 from POS_RECORD where NO like '%1%'")
                               .arg(firstNo));
}

// Runs the child until it says it started, then kills it after the delay (when there is one).
void KillAfter(const QString& folder, const QStringList& args, int delayMs, const std::string& what)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(TW_LEDGER_KILL_CHILD), QStringList{folder} + args);
    ASSERT_TRUE(child.waitForStarted(10000)) << what;
    while (!child.canReadLine() && child.state() == QProcess::Running)
        child.waitForReadyRead(100);
    ASSERT_EQ(child.readLine().trimmed(), QByteArray("go"))
        << what << ": exit " << child.exitCode() << " " << child.readAllStandardError().toStdString();
    // Without a delay the child dies at its own kill point.
    if (delayMs >= 0) {
        QThread::msleep(static_cast<unsigned long>(delayMs));
        child.kill();
    }
    ASSERT_TRUE(child.waitForFinished(30000)) << what;
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit)
        << what << ": exit " << child.exitCode() << " " << child.readAllStandardError().toStdString();
}

// The ledger opens as the next start opens it, and every sale has its lines.
void ExpectWholeLedger(const std::string& what)
{
    CDatabase records;
    ASSERT_TRUE(data::OpenRecords(records)) << what;
    records.Close();
    const QString file = db::DataSourceFile(data::kRecordsSource);
    EXPECT_TRUE(ledger::IsRecordsDatabase(file)) << what;
    EXPECT_EQ(TestFolder::Query(file, QStringLiteral("select count(*) from POS_RECORD r where (select count(*) from "
                                                     "POS_RECORD_DETAIL d where d.NO = r.NO) <> 2"))
                  .value(0),
              QStringLiteral("0"))
        << what << ": a sale without its lines";
}

const int kDelaysMs[] = {0, 3, 10, 25, 60, 150};

} // namespace

TEST(LedgerKilled, MidBackupNoFileOfTheChosenNameIsPartial)
{
    for (const int delay : kDelaysMs) {
        const std::string what = "killed " + std::to_string(delay) + " ms into backups";
        TestFolder folder;
        StoreSales(folder.RecordsFile(), 20000);
        const QByteArray live = ReadFile(folder.RecordsFile());
        QTemporaryDir user;
        const QString target = QDir(user.path()).filePath(QStringLiteral("备份.posr"));
        KillAfter(folder.Path(), {QStringLiteral("backup"), target}, delay, what);
        EXPECT_EQ(ReadFile(folder.RecordsFile()), live) << what;
        // Under the chosen name there is nothing, or a whole copy.
        if (QFile::exists(target)) {
            EXPECT_TRUE(ReadFile(target) == live) << what << ": a partial backup under the chosen name";
        }
        for (const QString& name : QDir(user.path()).entryList(QDir::Files | QDir::Hidden)) {
            if (name.endsWith(QLatin1String(".posr"), Qt::CaseInsensitive)) {
                EXPECT_EQ(name, QStringLiteral("备份.posr")) << what;
            }
        }
        ExpectWholeLedger(what);
    }
}

TEST(LedgerKilled, MidRestoreTheLedgerIsOneOfTheWholeFiles)
{
    for (const int delay : kDelaysMs) {
        const std::string what = "killed " + std::to_string(delay) + " ms into restores";
        TestFolder folder;
        QTemporaryDir user;
        const QString first = QDir(user.path()).filePath(QStringLiteral("一.posr"));
        const QString second = QDir(user.path()).filePath(QStringLiteral("二.posr"));
        ASSERT_TRUE(QFile::copy(folder.RecordsFile(), first));
        ASSERT_TRUE(QFile::copy(folder.RecordsFile(), second));
        StoreSales(first, 20000, QStringLiteral("A"));
        StoreSales(second, 15000, QStringLiteral("B"));
        StoreSales(folder.RecordsFile(), 100, QStringLiteral("L"));
        const QList<QByteArray> whole = {ReadFile(folder.RecordsFile()), ReadFile(first), ReadFile(second)};
        KillAfter(folder.Path(), {QStringLiteral("restore"), first, second}, delay, what);
        EXPECT_TRUE(whole.contains(ReadFile(folder.RecordsFile()))) << what << ": the ledger is none of the files";
        EXPECT_EQ(ReadFile(first), whole[1]) << what;
        EXPECT_EQ(ReadFile(second), whole[2]) << what;
        ExpectWholeLedger(what);
    }
}

TEST(LedgerKilled, MidDeletionOfManySalesAllOrNoneAreGone)
{
    // Enough sales that the deletion writes into the ledger file before it ends.
    for (const int linesLeft : {5999, 3000, 1}) {
        const std::string what = "killed with " + std::to_string(linesLeft) + " lines left to delete";
        TestFolder folder;
        StoreSales(folder.RecordsFile(), 3000);
        KillAfter(folder.Path(), {QStringLiteral("delete"), QString::number(linesLeft)}, -1, what);
        ExpectWholeLedger(what);
        EXPECT_EQ(TestFolder::Query(folder.RecordsFile(), QStringLiteral("select count(*) from POS_RECORD")).value(0),
                  QStringLiteral("3000"))
            << what;
    }
}
