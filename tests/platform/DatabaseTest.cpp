/*
 * Tests the database layer against real settings and records files that a TestFolder supplies. The
 * fixture opens both files, and its tests write through CDatabase, read back through CRecordset or
 * db::Cursor, and compare the resulting texts; TestFolder::Query looks at a file by its path
 * instead of through the fixture's connections. The DatabaseOpen tests do without the fixture,
 * because most of them damage, swap or lock a file before the open they are checking. The open
 * calls take no path, so a TestFolder has to exist before them and outlive the connections.
 */
#include "platform/db/Database.h"
#include "data/DataSources.h"
#include "platform/text/Text.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <cstring>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <thread>

using testing_support::TestFolder;

namespace {

// Collects one column as texts, in the order the statement delivers the rows. No rows gives an
// empty list, so a test can expect {} for "nothing found". A statement that may return several
// rows needs an "order by" for a stable comparison.
QStringList Column(CDatabase& db, const QString& sql, const QString& column, const QVariantList& params = {})
{
    CRecordset rs(&db);
    rs.Open(CRecordset::forwardOnly, sql, params);
    QStringList values;
    while (!rs.IsEOF()) {
        values << rs.Field(column);
        rs.MoveNext();
    }
    return values;
}

class DatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no test runs on a
        // connection that did not open.
        ASSERT_TRUE(data::OpenSettings(m_settings));
        ASSERT_TRUE(data::OpenRecords(m_records));
    }

    // Declared before the connections on purpose: members are built in this order and destroyed in
    // reverse, so the folder is there first and goes last, after both databases.
    TestFolder m_folder;
    CDatabase m_settings;
    CDatabase m_records;
};

} // namespace

TEST_F(DatabaseTest, DeliveredFilesHoldTheTablesAndFirstRows)
{
    // Tables and column order as "select *" returns them.
    const struct
    {
        CDatabase* db;
        const char* table;
        QStringList columns;
    } tables[] = {
        {&m_settings, "USER", {"userId", "name", "code", "power"}},
        {&m_settings,
         "USER_SET",
         {"id", "userName", "userPower", "directLogin", "set1", "set2", "set3", "set4", "set5", "set6", "set7", "set8",
          "set9", "set10"}},
        {&m_settings,
         "INFO",
         {"id", "shopName", "ifSave", "remark1", "remark2", "saler", "showPrice", "set2", "set3", "set4", "set5",
          "set6", "set7", "set8", "set9", "set10"}},
        {&m_settings, "PRODUCT_NAME", {"productId", "items", "price"}},
        {&m_settings, "SALER", {"customerId", "items", "standby"}},
        {&m_settings, "AUTO_NUM", {"paymentId", "num", "standby1"}},
        {&m_records,
         "POS_RECORD",
         {"recordId", "NO", "date", "money", "saler", "number", "standby1", "standby2", "standby3", "standby4"}},
        {&m_records, "POS_RECORD_DETAIL", {"NO", "name", "num", "price", "money", "standby1"}},
        {&m_records, "AUTO_NUM", {"id", "num"}},
    };
    for (const auto& t : tables) {
        CRecordset rs(t.db);
        rs.Open(CRecordset::forwardOnly, QStringLiteral("select * from [%1]").arg(QLatin1String(t.table)));
        QStringList names;
        // The names come from the statement and not from a row, so this works for the records
        // tables too, which hold no rows yet.
        for (int i = 0; i < rs.GetODBCFieldCount(); ++i)
            names << rs.GetFieldName(i);
        EXPECT_EQ(names, t.columns) << t.table;
    }
    // Query gives one string per row with the columns joined by "|". The empty code between
    // "admin" and the power therefore shows as "||", and a second user would make the list longer
    // and fail the test.
    EXPECT_EQ(TestFolder::Query(m_folder.SettingsFile(), QStringLiteral("select name, code, power from USER")),
              QStringList{QStringLiteral("admin||管理员")});
    EXPECT_EQ(TestFolder::Query(m_folder.SettingsFile(), QStringLiteral("select id, directLogin from USER_SET")),
              QStringList{QStringLiteral("1|0.0")});
    EXPECT_EQ(TestFolder::Query(m_folder.SettingsFile(), QStringLiteral("select id from INFO")),
              QStringList{QStringLiteral("1")});
    EXPECT_EQ(TestFolder::Query(m_folder.SettingsFile(), QStringLiteral("select num, standby1 from AUTO_NUM")),
              QStringList{QStringLiteral("1|")});
    // count(*) returns a row even for an empty table, hence the expected "0" and not an empty
    // list.
    for (const char* table : {"POS_RECORD", "POS_RECORD_DETAIL", "AUTO_NUM"}) {
        EXPECT_EQ(TestFolder::Query(m_folder.RecordsFile(),
                                    QStringLiteral("select count(*) from %1").arg(QLatin1String(table))),
                  QStringList{QStringLiteral("0")});
    }
    // The sequence of the counter starts empty too, so a new ledger restarts at 1.
    m_records.ExecuteSQL(QStringLiteral("insert into AUTO_NUM ([num]) values('1')"));
    EXPECT_EQ(Column(m_records, QStringLiteral("select * from AUTO_NUM order by [id] desc"), QStringLiteral("id")),
              QStringList{QStringLiteral("1")});
}

TEST_F(DatabaseTest, TextsAndNumbersReadBackAsTheProgramWroteThem)
{
    // An apostrophe travels as a bound parameter and is found again as typed.
    const QString name = QStringLiteral("O'Neil \"的\" 店");
    m_settings.ExecuteSQL(QStringLiteral("insert into SALER ([items],[standby]) values (?, ?)"),
                          {name, QStringLiteral("138'0000")});
    EXPECT_EQ(
        Column(m_settings, QStringLiteral("select * from SALER where [items] = ?"), QStringLiteral("standby"), {name}),
        QStringList{QStringLiteral("138'0000")});

    // Numbers go in as the program writes them, into the text of a statement or bound as values,
    // and read back in the same plain form: every cent, and no exponent for round numbers.
    const struct
    {
        // Money is formatted into the statement and number is bound, so both ways of writing are
        // covered. 0.1 + 0.2 is 0.30000000000000004 as a double and must come back as "0.3"; 1e7
        // must come back as "10000000".
        double money;
        double number;
        const char* moneyText;
        const char* numberText;
    } numbers[] = {
        {12345.67, 7, "12345.67", "7"},
        {200000, 100000, "200000", "100000"},
        {0.0001, 1e7, "0.0001", "10000000"},
        {0.1 + 0.2, 2.5, "0.3", "2.5"},
    };
    int n = 0;
    // The four rows stay in the table for the sum further down: 12345.67 + 200000 = 212345.67,
    // while 0.0001 and 0.3 are left out by the "> 1" condition.
    for (const auto& c : numbers) {
        // Numbers the rows A-1 to A-4, so the select below finds just the row written in the same
        // pass.
        const QString no = QStringLiteral("A-%1").arg(++n);
        // Only %1 is filled in as text; the seven question marks take the seven bound values in
        // order. standby2 is left out of the column list so that it stays NULL.
        m_records.ExecuteSQL(QStringLiteral("insert into POS_RECORD ([NO],[date],[money],[saler],[number],[standby1],"
                                            "[standby3],[standby4]) values (?, ?, %1, ?, ?, ?, ?, ?)")
                                 .arg(text::FormatG(c.money)),
                             {no, QStringLiteral("2024-03-09 10:05:00"), QStringLiteral("admin"), c.number, QString(),
                              QString(), QString()});
        CRecordset rs(&m_records);
        rs.Open(CRecordset::forwardOnly, QStringLiteral("select * from POS_RECORD where [NO] = ?"), {no});
        // Has to stop the test here, since the field checks below need a current row.
        ASSERT_FALSE(rs.IsEOF());
        EXPECT_EQ(rs.Field(QStringLiteral("money")), QString::fromLatin1(c.moneyText)) << c.moneyText;
        EXPECT_EQ(rs.Field(QStringLiteral("number")), QString::fromLatin1(c.numberText)) << c.numberText;
        // The remaining checks are made for the first row only; recordId, for instance, is 1 just
        // for that one.
        if (n > 1)
            continue;
        EXPECT_EQ(rs.Field(QStringLiteral("date")), QStringLiteral("2024-03-09 10:05:00"));
        EXPECT_EQ(rs.Field(QStringLiteral("standby2")), QString()); // never written: NULL
        // Indexes count from 0 in table order, so 8 is standby3, which the insert bound as a null
        // QString. An unwritten column and a null text thus both read as empty.
        EXPECT_EQ(rs.Field(8), QString());                          // and by index
        EXPECT_EQ(rs.Field(QStringLiteral("recordId")), QStringLiteral("1"));
        // The whole row reads the same texts, column by column; past the last row there is none.
        ASSERT_EQ(rs.Row().size(), rs.GetODBCFieldCount());
        for (int i = 0; i < rs.GetODBCFieldCount(); ++i)
            EXPECT_EQ(rs.Row()[i], rs.Field(i)) << i;
        // The condition on NO matched a single row, so one step leads past the end.
        rs.MoveNext();
        EXPECT_THROW(rs.Row(), CDBException);
    }
    // The engine really holds them as numbers: sums and comparisons work on them.
    EXPECT_EQ(Column(m_records, QStringLiteral("select sum([money]) as s from POS_RECORD where [money] > 1"),
                     QStringLiteral("s")),
              QStringList{QStringLiteral("212345.67")});

    // A number written into a text column reads back as the number's text.
    m_settings.ExecuteSQL(QStringLiteral("insert into PRODUCT_NAME ([items],[price]) values (?, 12.5)"),
                          {QStringLiteral("可乐")});
    EXPECT_EQ(Column(m_settings, QStringLiteral("select * from PRODUCT_NAME"), QStringLiteral("price")),
              QStringList{QStringLiteral("12.5")});
}

TEST_F(DatabaseTest, DateLiteralsAndDayFunctions)
{
    // The times lie on both sides of a midnight, with one exactly on it, so an inclusive bound and
    // an exclusive one give different rows.
    const char* times[] = {"2024-03-09 23:59:59", "2024-03-10 00:00:00", "2024-03-10 09:05:00", "2024-12-01 08:00:00"};
    for (const char* t : times) {
        // NO gets the same text as the date, so the NO column of a result tells which times were
        // matched.
        m_records.ExecuteSQL(QStringLiteral("insert into POS_RECORD ([NO],[date],[money]) values (?, ?, 1)"),
                             {QString::fromLatin1(t), QString::fromLatin1(t)});
    }
    const struct
    {
        // Compared as texts, "2024-03-10" sorts before "2024-3-10" because "0" comes before "3".
        // The first condition would then find nothing and the second would find all four rows.
        const char* where;
        QStringList numbers;
    } cases[] = {
        // Date literals without leading zeros still compare as times, not as texts.
        {"[date] >= #2024-3-10 0:0:0# and [date] <= #2024-3-10 23:59:59#",
         {"2024-03-10 00:00:00", "2024-03-10 09:05:00"}},
        {"[date] < #2024-3-10 0:0:0#", {"2024-03-09 23:59:59"}},
        {"year([date])=2024 and Month([date])=3 and DAY([date])=10", {"2024-03-10 00:00:00", "2024-03-10 09:05:00"}},
        {"month([date])=12", {"2024-12-01 08:00:00"}},
        // A "#" inside a quoted text is text, not a date.
        {"[NO] = '#2024-3-10#'", {}},
    };
    for (const auto& c : cases) {
        QStringList expected;
        for (const QString& n : c.numbers)
            expected << n;
        EXPECT_EQ(
            Column(m_records,
                   QStringLiteral("select * from POS_RECORD where %1 order by [date]").arg(QLatin1String(c.where)),
                   QStringLiteral("NO")),
            expected)
            << c.where;
    }
    // A day that does not exist gives an empty result and is not moved on to March.
    EXPECT_EQ(db::CanonicalDateTime(QStringLiteral("2024-2-30")), QString());
    // Slashes are accepted, single digits are padded and the missing seconds become 00.
    EXPECT_EQ(db::CanonicalDateTime(QStringLiteral("2024/3/9 7:5")), QStringLiteral("2024-03-09 07:05:00"));
}

TEST_F(DatabaseTest, RejectedStatementsThrowWithTheEngineMessage)
{
    try {
        m_settings.ExecuteSQL(QStringLiteral("select * from NO_SUCH_TABLE"));
        // Reached only if the bad statement was accepted; without it the test would pass with no
        // exception at all.
        FAIL() << "no exception";
    } catch (const CDBException& e) {
        EXPECT_TRUE(e.m_strError.contains(QStringLiteral("NO_SUCH_TABLE"))) << e.m_strError.toStdString();
    }
    CRecordset rs(&m_settings);
    // One placeholder and no value: the mismatch must throw, not run with the parameter unset.
    EXPECT_THROW(rs.Open(CRecordset::forwardOnly, QStringLiteral("select * from USER where name = ?"), {}),
                 CDBException);
    // Two statements in one call are refused as a whole. The count below shows that the first
    // delete did not run either, since the user is still there.
    EXPECT_THROW(m_settings.ExecuteSQL(QStringLiteral("delete from USER; delete from INFO")), CDBException);
    EXPECT_EQ(TestFolder::Query(m_folder.SettingsFile(), QStringLiteral("select count(*) from USER")),
              QStringList{QStringLiteral("1")});
}

TEST_F(DatabaseTest, EngineTextsReachTheCashierExplainedInChinese)
{
    // A write the engine refuses, as a read-only file refuses it.
    QString readOnly;
    // SQLite then refuses writes on this connection, which yields the engine's genuine text
    // without changing file permissions.
    m_records.ExecuteSQL(QStringLiteral("PRAGMA query_only = ON"));
    try {
        m_records.ExecuteSQL(QStringLiteral("insert into POS_RECORD ([NO]) values ('1')"));
    } catch (const CDBException& e) {
        readOnly = e.m_strError;
    }
    m_records.ExecuteSQL(QStringLiteral("PRAGMA query_only = OFF"));
    // Also catches the case where nothing was thrown: readOnly would still be empty.
    ASSERT_EQ(readOnly, QStringLiteral("attempt to write a readonly database"));

    const struct
    {
        QString engine;
        const char* says; // the start of the Chinese line
    } cases[] = {
        {readOnly, "数据库文件是只读的"},
        {QStringLiteral("database or disk is full"), "磁盘已满"},
        {QStringLiteral("database is locked"), "数据库正被另一个程序使用"},
        {QStringLiteral("FATAL:  the database system is shutting down"), "数据库服务器正在关闭"},
        {QStringLiteral(
             "不能连接数据库服务器：connection to server at \"127.0.0.1\", port 5432 failed: timeout expired"),
         "连接数据库服务器超时"},
        {QStringLiteral("server closed the connection unexpectedly"), "与数据库服务器的连接断了"},
        {QStringLiteral("no such table: POS_RECORD"), "数据库中缺少本程序要用的表"},
        {QStringLiteral("something no one foresaw"), "数据库不接受这项操作"},
    };
    // An explained text has the Chinese explanation as its first line, free of Latin letters, and
    // after the first line break the engine's text unchanged. "database is locked" thus becomes
    // two lines, the second being the original.
    for (const auto& c : cases) {
        const QString shown = db::ExplainEngineError(c.engine);
        const QString first = shown.section(QLatin1Char('\n'), 0, 0);
        EXPECT_TRUE(first.startsWith(QString::fromUtf8(c.says))) << shown.toStdString();
        EXPECT_FALSE(first.contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) << shown.toStdString();
        EXPECT_EQ(shown.section(QLatin1Char('\n'), 1), c.engine);
    }
    // The program's own Chinese is shown as it is, and nothing is explained twice.
    const QString own = QStringLiteral("与数据库服务器的连接已中断，这次的改动没有保存。");
    EXPECT_EQ(db::ExplainEngineError(own), own);
    // The explained text still contains the English words on its second line, so a second call
    // must recognise it as done and not match those words again.
    const QString once = db::ExplainEngineError(QStringLiteral("database is locked"));
    EXPECT_EQ(db::ExplainEngineError(once), once);
}

TEST_F(DatabaseTest, ATransactionStoresAllOrNothing)
{
    // The first insert succeeds and the second names an unknown column. The failed statement alone
    // does not undo the first one; the explicit Rollback does, and the count of 0 proves it.
    m_records.BeginTrans();
    m_records.ExecuteSQL(QStringLiteral("insert into POS_RECORD ([NO]) values ('1')"));
    EXPECT_THROW(m_records.ExecuteSQL(QStringLiteral("insert into POS_RECORD_DETAIL ([nope]) values (1)")),
                 CDBException);
    m_records.Rollback();
    EXPECT_EQ(TestFolder::Query(m_folder.RecordsFile(), QStringLiteral("select count(*) from POS_RECORD")),
              QStringList{QStringLiteral("0")});
}

TEST(DatabaseOpen, RefusesWhatIsNotAnOpenableDatabase)
{
    TestFolder folder;
    // The same object is used for each attempt, so a refused open must leave it closed and fit for
    // the next one.
    CDatabase db;
    EXPECT_FALSE(db.Open(QStringLiteral("NoSuchSource"), false, false, data::ConnectText()));

    // A missing file is not created.
    QFile::remove(folder.RecordsFile());
    // SQLite by default creates a missing file when opening it, so the refusal has to be
    // deliberate.
    EXPECT_FALSE(data::OpenRecords(db));
    EXPECT_FALSE(QFile::exists(folder.RecordsFile()));

    // A file that is not a database.
    QFile f(folder.SettingsFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // SQLite reads a file only when first needed, so garbage like this is noticed only if opening
    // also reads from the database.
    f.write(QByteArray(4096, 'x'));
    // Closing flushes the bytes to disk before the open looks at them.
    f.close();
    EXPECT_FALSE(data::OpenSettings(db));
    EXPECT_FALSE(db.IsOpen());
}

TEST(DatabaseOpen, AnEmptyFileOrTheOtherKindIsNotADatabaseOfThatKind)
{
    TestFolder folder;
    CDatabase db;
    // The other kind's file in place: it opens as a database, but not as this kind.
    QFile::remove(folder.RecordsFile());
    // QFile::copy does not overwrite, which is why the records file is removed first.
    ASSERT_TRUE(QFile::copy(folder.SettingsFile(), folder.RecordsFile()));
    EXPECT_FALSE(data::OpenRecords(db));
    for (const QString& file : {folder.SettingsFile(), folder.RecordsFile()}) {
        QFile f(file);
        // To SQLite a file of 0 bytes is a valid database without tables, so it can be refused
        // only by looking for the expected contents.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)); // 0 bytes
    }
    EXPECT_FALSE(data::OpenSettings(db));
    EXPECT_FALSE(data::OpenRecords(db));
    EXPECT_FALSE(db.IsOpen());
    EXPECT_EQ(QFile(folder.SettingsFile()).size(), 0) << "nothing is written into the empty file";
}

TEST(DatabaseOpen, WaitsForALockHeldByAnotherProcessWhileOpening)
{
    TestFolder folder;
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(folder.RecordsFile().toUtf8().constData(), &other), SQLITE_OK);
    // A second connection, opened directly through SQLite, plays the other process and holds the
    // exclusive lock before the open starts.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // Lets go of the lock after half a second while the main thread is in OpenRecords, which must
    // keep waiting that long to succeed.
    std::thread release([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    CDatabase db;
    QElapsedTimer waited;
    waited.start();
    const bool opened = data::OpenRecords(db);
    // The thread still uses the other connection, so it must be finished before that connection is
    // closed; a thread that is not joined would also end the program on destruction.
    release.join();
    sqlite3_close(other);
    EXPECT_TRUE(opened);
    EXPECT_GE(waited.elapsed(), 300) << "the open waited for the lock";
}

TEST(DatabaseOpen, ConnectionsSeeEachOthersChanges)
{
    TestFolder folder;
    CDatabase a;
    CDatabase b;
    ASSERT_TRUE(data::OpenSettings(a));
    ASSERT_TRUE(data::OpenSettings(b));
    // Stays open until the end of the test, so the write on b and the later read on a both happen
    // beside an unfinished set.
    CRecordset open(&a);
    open.Open(CRecordset::forwardOnly, QStringLiteral("select * from USER"));
    // A set still open on one connection does not hold up a write on another.
    b.ExecuteSQL(QStringLiteral("insert into USER ([name],[code],[power]) values (?, ?, ?)"),
                 {QStringLiteral("小王"), QString(), QStringLiteral("普通用户")});
    EXPECT_EQ(Column(a, QStringLiteral("select * from USER where [power] = '普通用户'"), QStringLiteral("name")),
              QStringList{QStringLiteral("小王")});
}

// A statement kept prepared on its connection runs again as new: its parameters, the rows written
// since, the aggregates of the records lists; a failed run leaves it usable, and closing lets the
// file go (it can be replaced and opened again).
TEST_F(DatabaseTest, KeptStatementsRunAgainAsNewAndCloseWithTheirConnection)
{
    // A copy of the records file taken before any insert, to be put in its place at the end.
    const QString empty = m_folder.RecordsFile() + QStringLiteral(".empty");
    ASSERT_TRUE(QFile::copy(m_folder.RecordsFile(), empty));
    auto insert = [&](const QString& no, double money) {
        m_records.ExecuteSQL(QStringLiteral("insert into POS_RECORD ([NO],[money],[number]) values (?, ?, 1)"),
                             {no, money});
    };
    insert(QStringLiteral("1"), 1.25);
    insert(QStringLiteral("2"), -2.5);
    // The text stays identical between runs, so the kept statement is used again. The columns are
    // the row count, the money total in hundredths (1.25 counts as 125) and the record ids packed
    // into a blob.
    const QString sql = QStringLiteral("select count(*), tw_units2([money]), tw_ids([recordId]) from POS_RECORD "
                                       "where [NO] <> ?");
    struct Run
    {
        const char* without;
        qint64 count;
        qint64 fen;
        QList<qint64> ids;
    };
    // An aggregate without "group by" gives one row even when no record matches, so Next must
    // succeed in every run. The cursor ends with the call, before the next run starts.
    auto run = [&](const QString& without) {
        db::Cursor rows(m_records, sql, {without});
        EXPECT_TRUE(rows.Next());
        const QByteArray packed = rows.Blob(2);
        QList<qint64> ids;
        // Each id takes 8 bytes in the machine's own byte order. memcpy is used because the blob's
        // data need not be aligned for a qint64.
        for (qsizetype at = 0; at + 8 <= packed.size(); at += 8) {
            qint64 id = 0;
            std::memcpy(&id, packed.constData() + at, 8);
            ids << id;
        }
        return Run{nullptr, rows.Int64(0), rows.Int64(1), ids};
    };
    // The last case repeats the first, so a parameter or a total left over from the runs between
    // would show. Leaving out record 1 gives count 1, -250 and id 2.
    const Run cases[] = {
        {"", 2, 125 - 250, {1, 2}},
        {"1", 1, -250, {2}},
        {"2", 1, 125, {1}},
        {"", 2, 125 - 250, {1, 2}},
    };
    for (const Run& c : cases) {
        SCOPED_TRACE(c.without);
        const Run got = run(QString::fromLatin1(c.without));
        EXPECT_EQ(got.count, c.count);
        EXPECT_EQ(got.fen, c.fen);
        EXPECT_EQ(got.ids, c.ids);
    }
    insert(QStringLiteral("3"), 3);
    // The null QString must not arrive as SQL NULL: "NO <> NULL" is true for no row, and the list
    // would be empty instead of 1, 2, 3.
    EXPECT_EQ(run(QString()).ids, (QList<qint64>{1, 2, 3}));
    // Wrong parameters fail, and the statement runs again after.
    EXPECT_THROW(db::Cursor(m_records, sql, {}), CDBException);
    EXPECT_EQ(run(QStringLiteral("3")).count, 2);

    // Must also release the kept statements, since SQLite holds a connection's file open while
    // statements on it are unfinished. On Windows the remove below would then fail.
    m_records.Close();
    ASSERT_TRUE(QFile::remove(m_folder.RecordsFile()));
    // QFile::rename does not replace an existing file, so the remove has to come first.
    ASSERT_TRUE(QFile::rename(empty, m_folder.RecordsFile()));
    ASSERT_TRUE(data::OpenRecords(m_records));
    // The same text now has to be prepared for the new connection; a count of 0 shows that it
    // reads the replaced file and not the old one with its three rows.
    EXPECT_EQ(run(QString()).count, 0);
}
