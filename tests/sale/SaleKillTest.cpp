// A till killed part-way through completing a sale: what it leaves behind must never let two
// sales share a number, and no receipt of it stays readable in the temporary folder.
#include "tests/support/FakeEscPosPrinter.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testing_support::FakeEscPosPrinter;
using testing_support::TestFolder;

// Each case runs the child program in a fresh folder, waits for it to die at the named point and
// then reads the records it left. The number check catches a sale stored without its counter step:
// with an empty counter the sale takes 0000000, and if the counter stayed at 0 the next start
// would show 0000000 again.
TEST(SaleKilled, NoNumberIsLeftToTheNextSaleAndNoReceiptFileStays)
{
    const struct
    {
        const char* command;
        const char* point;
    } cases[] = {{"save", "sale-row"}, {"save", "line"},    {"save", "number"},
                 {"print", "line"},    {"print", "number"}, {"print", "spooler"}};
    for (const auto& c : cases) {
        const std::string what = std::string(c.command) + " killed at " + c.point;
        TestFolder folder;
        TestFolder::Exec(folder.SettingsFile(), QStringLiteral("update INFO set ifSave='1'"));
        // Handed to the child as TMPDIR, so whatever is found here afterwards was left by the
        // killed process.
        QTemporaryDir temp;
        QTemporaryDir runtime; // Qt's own runtime folder stays out of the temporary one
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), temp.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        // The order matters to the child: program folder, command, kill point. The macro must
        // expand to a string literal for QStringLiteral to take it.
        child.start(QStringLiteral(TW_SALE_KILL_CHILD),
                    {folder.Path(), QString::fromLatin1(c.command), QString::fromLatin1(c.point)});
        ASSERT_TRUE(child.waitForFinished(30000)) << what;
        // CrashExit proves that the kill happened. A child that runs past its kill point returns
        // 3, a normal exit, and the checks below would then say nothing about a killed till.
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit)
            << what << ": exit " << child.exitCode() << " " << child.readAllStandardError().toStdString();

        const QString records = folder.RecordsFile();
        const auto one = [&](const char* sql) { return TestFolder::Query(records, QString::fromLatin1(sql)).value(0); };
        // The number the next start shows is the highest counter id.
        EXPECT_EQ(one("select count(*) from POS_RECORD where NO = printf('%07d', (select coalesce(max(id), 0) "
                      "from AUTO_NUM))"),
                  QStringLiteral("0"))
            << what << ": a stored sale holds the number the next sale will take";
        // The child enters two lines, so a whole sale has two detail rows. No sale and no rows
        // also passes; one sale with a single row gives 2 against 1 and fails.
        EXPECT_EQ(one("select count(*) * 2 from POS_RECORD"), one("select count(*) from POS_RECORD_DETAIL"))
            << what << ": every stored sale is whole";
        // The hand-over to the spooler comes after the database work, so here the sale must be
        // present and the counter moved on to 1.
        if (QString::fromLatin1(c.point) == QLatin1String("spooler")) {
            EXPECT_EQ(one("select count(*) from POS_RECORD"), QStringLiteral("1")) << what << ": stored before paper";
            EXPECT_EQ(one("select max(id) from AUTO_NUM"), QStringLiteral("1")) << what;
        }
        // Hidden entries are asked for as well, since a file whose name begins with a dot would
        // otherwise go unnoticed.
        EXPECT_TRUE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
            << what << ": "
            << QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(' ').toStdString();
    }
}

// Killed while a thermal printer takes the receipt: the sale is stored whole with its number before
// the paper moves, and the next start goes on with the next number.
TEST(SaleKilled, MidReceiptOnAThermalPrinter)
{
    TestFolder folder;
    TestFolder::Exec(folder.SettingsFile(), QStringLiteral("update INFO set ifSave='1'"));
    // Returns the exit status and code. The checks inside are EXPECT because ASSERT returns
    // without a value and does not compile in a lambda that returns one.
    const auto run = [&](FakeEscPosPrinter& printer, bool kill) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.start(QStringLiteral(TW_SALE_KILL_CHILD),
                    {folder.Path(), QStringLiteral("print"), QStringLiteral("thermal"), printer.Address()});
        if (kill) {
            // Part of the receipt is on paper.
            EXPECT_TRUE(printer.WaitForBytes(3000, 30000));
            // On Unix this is SIGKILL, so the child gets no chance to tidy up or finish a
            // transaction.
            child.kill();
        }
        EXPECT_TRUE(child.waitForFinished(30000));
        return std::pair(child.exitStatus(), child.exitCode());
    };
    const QString records = folder.RecordsFile();
    const auto one = [&](const char* sql) { return TestFolder::Query(records, QString::fromLatin1(sql)).value(0); };
    {
        FakeEscPosPrinter slow;
        // The slow reading keeps the child busy sending, so that it is still in the middle of the
        // receipt when the kill comes.
        slow.SetReadRate(2000);
        EXPECT_EQ(run(slow, true).first, QProcess::CrashExit);
        // A receipt that was cut would mean the kill came too late to test anything.
        EXPECT_TRUE(slow.Receipts().isEmpty() || slow.Receipts().first().cut == -1);
    }
    EXPECT_EQ(one("select count(*) from POS_RECORD"), QStringLiteral("1"));
    EXPECT_EQ(one("select count(*) from POS_RECORD_DETAIL"), QStringLiteral("2"));
    EXPECT_EQ(one("select max(id) from AUTO_NUM"), QStringLiteral("1"));
    EXPECT_EQ(one("pragma integrity_check"), QStringLiteral("ok"));

    FakeEscPosPrinter ready;
    // Same folder, so this start works on what the killed one left. 3 is what the child returns
    // when it reaches its end.
    EXPECT_EQ(run(ready, false), std::pair(QProcess::NormalExit, 3));
    EXPECT_EQ(ready.Receipts().size(), 1);
    EXPECT_EQ(one("select count(*) from POS_RECORD"), QStringLiteral("2"));
    EXPECT_EQ(one("select count(distinct NO) from POS_RECORD"), QStringLiteral("2"));
    // Two sales of two lines each; the first sale's rows are neither lost nor doubled.
    EXPECT_EQ(one("select count(*) from POS_RECORD_DETAIL"), QStringLiteral("4"));
}
