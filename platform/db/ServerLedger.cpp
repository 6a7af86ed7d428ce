#include "platform/db/ServerLedger.h"

#include "platform/db/Database.h"
#include "platform/db/ServerDriver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <sqlite3.h>
#include <unistd.h>

namespace db {
namespace {

// Bounds how much of a table a backup holds in memory at once; a result shorter than this also
// marks the table's last page.
constexpr int kRowsPerRead = 20000;

LedgerProgressHook& ProgressHook()
{
    // Starts out empty, which means no reporting: backup and restore then skip counting the rows
    // beforehand as well.
    static LedgerProgressHook hook;
    return hook;
}

// Tells the hook how far an operation is; throws when the user gave it up. The end is told once.
class ProgressReport
{
public:
    explicit ProgressReport(qint64 total) : m_total(total) { Step(0); }
    // Runs during unwinding too, so a failed or cancelled operation still ends its display, with
    // the last count reached. The answer is ignored because nothing is left to give up. The hook
    // must not throw here, since an exception leaving a destructor ends the program.
    ~ProgressReport()
    {
        if (ProgressHook()) {
            LedgerProgress p;
            p.done = m_done;
            p.total = m_total;
            p.finished = true;
            ProgressHook()(p);
        }
    }
    void Step(qint64 done)
    {
        // Stored before the hook is asked, so the destructor reports this count even when the
        // answer is to give up.
        m_done = done;
        if (!ProgressHook())
            return;
        LedgerProgress p;
        p.done = done;
        p.total = m_total;
        if (!ProgressHook()(p))
            throw CDBException(QStringLiteral("已取消，数据库没有改动。"));
    }

private:
    qint64 m_total = 0;
    qint64 m_done = 0;
};
// Rows in one restore insert, and rows between two progress steps of a backup. PostgreSQL takes at
// most 65535 parameters in a statement, so 500 rows leave room for 131 columns; a wider table
// needs a smaller number.
constexpr int kRowsPerInsert = 500;

void Connect(ServerConnection& connection, const QString& dataSourceName)
{
    const QString conninfo = ServerConnectionFor(DataSourceFile(dataSourceName));
    if (conninfo.isEmpty())
        throw CDBException(QStringLiteral("销售记录不在数据库服务器上"));
    connection.Connect(conninfo);
}

// Owns the database handle and closes it on scope exit. Statements are prepared in inner scopes so
// that they are finalized before the close. A copy would close the same handle twice, so pass it
// by reference.
struct Sqlite
{
    sqlite3* db = nullptr;
    ~Sqlite()
    {
        if (db)
            sqlite3_close_v2(db);
    }
    // Takes several statements separated by semicolons and stops at the first that fails.
    void Exec(const char* sql) const
    {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw CDBException(QString::fromUtf8(sqlite3_errmsg(db)));
    }
};

// SQLite usually hands back a handle even when opening fails; it lands in file.db, so the
// destructor releases it after the throw as well. A locked file is retried for up to 3 seconds.
void OpenSqlite(Sqlite& file, const QString& path, int flags)
{
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &file.db, flags, nullptr) != SQLITE_OK)
        throw CDBException(QStringLiteral("不能打开销售小票数据库 %1").arg(path));
    sqlite3_busy_timeout(file.db, 3000);
}

// Prepares a select without stepping it, so the names come from the table's definition and no row
// is read. They follow the order of "select *", which the restore relies on to match values to
// names, and are lower-case because the server's identifiers are quoted that way.
QStringList SqliteColumns(const Sqlite& file, const QString& table)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(file.db, QByteArray("select * from ").append(table.toUtf8()).constData(), -1, &stmt,
                           nullptr) != SQLITE_OK)
        throw CDBException(QString::fromUtf8(sqlite3_errmsg(file.db)));
    QStringList names;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i)
        names << QString::fromUtf8(sqlite3_column_name(stmt, i)).toLower();
    sqlite3_finalize(stmt);
    return names;
}

QString TableNames(const ServerTables& tables)
{
    QStringList names;
    for (const ServerTable& t : tables)
        names << t.name;
    return names.join(QStringLiteral(", "));
}

// One statement names all the tables, because PostgreSQL refuses to truncate a table that another
// one outside the statement references by foreign key. The list must hold at least one table.
// Callers run this inside a transaction, so a later failure brings the rows back.
void Truncate(ServerConnection& server, const ServerTables& tables)
{
    server.ExecuteNative(QStringLiteral("truncate %1 restart identity").arg(TableNames(tables)));
}

} // namespace

bool IsServerSource(const QString& dataSourceName)
{
    return !ServerConnectionFor(DataSourceFile(dataSourceName)).isEmpty();
}

void CreateServerTables(const QString& conninfo, const QString& script, const QStringList& timeColumns)
{
    ServerConnection connection;
    connection.Connect(conninfo);
    static const QRegularExpression created(QStringLiteral(R"(^\s*CREATE\s+TABLE\s+(?:IF\s+NOT\s+EXISTS\s+)?(\w+))"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QStringList statements = ServerSchema(script, timeColumns);
    QStringList tables;
    for (const QString& statement : statements) {
        // Picks out table names only: "CREATE TABLE IF NOT EXISTS Sale (" gives Sale, while an
        // index statement does not match and is merely executed below.
        const QRegularExpressionMatch m = created.match(statement);
        if (m.hasMatch())
            tables << m.captured(1);
    }
    if (connection.HasAnyTable(tables))
        throw CDBException(QStringLiteral("这个数据库已经有帐本的表了"));
    // PostgreSQL can roll back table creation, so a statement failing halfway leaves none of the
    // earlier tables behind.
    connection.Begin();
    try {
        for (const QString& statement : statements)
            connection.ExecuteNative(statement);
        connection.Commit();
    } catch (...) {
        connection.Rollback();
        throw;
    }
}

void SetLedgerProgressHook(LedgerProgressHook hook)
{
    ProgressHook() = std::move(hook);
}

bool ReportLedgerProgress(const LedgerProgress& progress)
{
    return !ProgressHook() || ProgressHook()(progress);
}

std::vector<qint64> BackupServerLedger(const QString& dataSourceName, const ServerTables& tables,
                                       const QString& emptyTemplate, const QString& target)
{
    ServerConnection server;
    Connect(server, dataSourceName);
    std::vector<qint64> counts(tables.size(), 0);
    qint64 total = 0;
    // The sum serves only the progress display, so it is skipped without a hook. Two tables a and
    // b give "select (select count(*) from a) + (select count(*) from b)"; an empty list would
    // leave nothing to select.
    if (ProgressHook() && !tables.empty()) {
        QStringList parts;
        for (const ServerTable& t : tables)
            parts << QStringLiteral("(select count(*) from %1)").arg(t.name);
        QStringList names;
        QVector<QStringList> rows;
        server.QueryNative(QStringLiteral("select ") + parts.join(QStringLiteral(" + ")), {}, names, rows);
        total = rows.value(0).value(0).toLongLong();
    }
    ProgressReport progress(total);
    qint64 moved = 0;
    const QString folder = QFileInfo(target).absolutePath();
    // Made in the target's own folder so that the final rename stays within one file system, where
    // it replaces the target in a single step.
    QTemporaryFile copy(QDir(folder).filePath(QStringLiteral(".tillwright-backup-XXXXXX")));
    {
        QFile source(emptyTemplate);
        // Comparing the written size with the source's catches a short write, and the flush brings
        // out errors still waiting in the buffer, such as a full disk.
        if (!source.open(QIODevice::ReadOnly) || !copy.open() || copy.write(source.readAll()) != source.size() ||
            !copy.flush())
            throw CDBException(QStringLiteral("不能在 %1 写备份文件").arg(folder));
        copy.close();
    }
    {
        Sqlite file;
        OpenSqlite(file, copy.fileName(), SQLITE_OPEN_READWRITE);
        // With the rollback journal the finished database is one file; in WAL mode, content could
        // sit in a second file that the rename would not carry along. The single transaction also
        // avoids a disk sync for every row.
        file.Exec("PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; BEGIN");
        // One snapshot for all the tables: a sale stored by another till meanwhile is either
        // wholly in the backup or not at all.
        server.ExecuteNative(QStringLiteral("begin isolation level repeatable read read only"));
        try {
            for (std::size_t n = 0; n < tables.size(); ++n) {
                const ServerTable& t = tables[n];
                // The template decides which columns are copied: a column that exists only on the
                // server is left out, and one missing there makes the query fail.
                const QStringList columns = SqliteColumns(file, t.name);
                QStringList marks;
                for (int i = 0; i < columns.size(); ++i)
                    marks << QStringLiteral("?");
                sqlite3_stmt* insert = nullptr;
                const QByteArray insertSql =
                    QStringLiteral("insert into %1 (%2) values (%3)")
                        .arg(t.name, columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))
                        .toUtf8();
                if (sqlite3_prepare_v2(file.db, insertSql.constData(), -1, &insert, nullptr) != SQLITE_OK)
                    throw CDBException(QString::fromUtf8(sqlite3_errmsg(file.db)));
                std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(insert, sqlite3_finalize);
                QStringList quoted;
                for (const QString& c : columns)
                    quoted << QLatin1Char('"') + c + QLatin1Char('"');
                const bool byPlace = t.key.isEmpty();
                const QString key = byPlace ? QStringLiteral("ctid") : t.key;
                // Each page continues after the last key of the page before, so a key column has
                // to be unique and not null, or rows at a page border could be missed. With 45000
                // rows the reads return 20000, 20000 and 5000; with 40000 a third read returns
                // nothing and ends the loop.
                QString last;
                for (;;) {
                    QStringList names;
                    QVector<QStringList> rows;
                    const QString keyText = byPlace ? QStringLiteral("ctid::text") : key;
                    const QString after = last.isNull() ? QString()
                                                        : QStringLiteral(" where %1 > $1%2")
                                                              .arg(key, byPlace ? QStringLiteral("::tid") : QString());
                    server.QueryNative(QStringLiteral("select %1, %2 from %3%4 order by %5 limit %6")
                                           .arg(keyText, quoted.join(QLatin1Char(',')), t.name, after, key)
                                           .arg(kRowsPerRead),
                                       last.isNull() ? QVariantList{} : QVariantList{last}, names, rows);
                    for (const QStringList& row : rows) {
                        for (int i = 0; i < columns.size(); ++i) {
                            // The key text comes first in the row, so column i is at i + 1. The
                            // bind index is also i + 1, but because SQLite counts parameters from
                            // 1.
                            const QString& v = row[i + 1];
                            if (v.isNull()) {
                                sqlite3_bind_null(insert, i + 1);
                            } else {
                                // The bytes live only to the end of this block, so SQLite is told
                                // to take its own copy. Values arrive as text, and the affinity of
                                // the template's columns turns them into numbers where declared
                                // so.
                                const QByteArray b = v.toUtf8();
                                sqlite3_bind_text(insert, i + 1, b.constData(), static_cast<int>(b.size()),
                                                  SQLITE_TRANSIENT);
                            }
                        }
                        if (sqlite3_step(insert) != SQLITE_DONE)
                            throw CDBException(QString::fromUtf8(sqlite3_errmsg(file.db)));
                        // A reset keeps the old bindings, which does no harm because the loop
                        // above binds every parameter again for the next row.
                        sqlite3_reset(insert);
                        ++counts[n];
                        if (++moved % kRowsPerInsert == 0)
                            progress.Step(moved);
                    }
                    if (rows.size() < kRowsPerRead)
                        break;
                    last = rows.last().first();
                }
            }
            // Nothing was changed on the server; this only ends the snapshot before the file's own
            // commit.
            server.ExecuteNative(QStringLiteral("commit"));
        } catch (...) {
            // A lost connection makes the rollback fail too; that second error is swallowed so the
            // caller gets the first one, which tells the cause.
            try {
                server.ExecuteNative(QStringLiteral("rollback"));
            } catch (const CDBException&) {
            }
            throw;
        }
        file.Exec("COMMIT");
    }
    QFile written(copy.fileName());
    // The database was closed at the end of the block above, so its content is complete here. It
    // is forced to disk before the rename, or a power cut could leave the target's name on
    // unfinished data.
    if (!written.open(QIODevice::ReadWrite) || ::fsync(written.handle()) != 0)
        throw CDBException(QStringLiteral("不能写备份文件 %1").arg(target));
    written.close();
    if (std::rename(QFile::encodeName(copy.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        throw CDBException(QStringLiteral("不能写备份文件 %1").arg(target));
    // Up to here any exception lets the destructor delete the copy. After the rename the file
    // belongs to the caller under its new name.
    copy.setAutoRemove(false);
    return counts;
}

std::vector<qint64> RestoreServerLedger(const QString& dataSourceName, const ServerTables& tables,
                                        const QString& recordsFile)
{
    // Opened before the server is touched, and read-only, so a missing file is an error instead of
    // being created empty.
    Sqlite file;
    OpenSqlite(file, recordsFile, SQLITE_OPEN_READONLY);
    ServerConnection server;
    Connect(server, dataSourceName);
    std::vector<qint64> counts(tables.size(), 0);
    qint64 total = 0;
    if (ProgressHook()) {
        for (const ServerTable& t : tables) {
            sqlite3_stmt* count = nullptr;
            const QByteArray sql = QStringLiteral("select count(*) from %1").arg(t.name).toUtf8();
            // A failure here only makes the total too small; the same table is prepared again
            // below, where an error does stop the restore.
            if (sqlite3_prepare_v2(file.db, sql.constData(), -1, &count, nullptr) == SQLITE_OK &&
                sqlite3_step(count) == SQLITE_ROW)
                total += sqlite3_column_int64(count, 0);
            sqlite3_finalize(count);
        }
    }
    ProgressReport progress(total);
    qint64 moved = 0;
    server.Begin();
    try {
        Truncate(server, tables);
        for (std::size_t n = 0; n < tables.size(); ++n) {
            const ServerTable& t = tables[n];
            const QStringList columns = SqliteColumns(file, t.name);
            QStringList quoted;
            for (const QString& c : columns)
                quoted << QLatin1Char('"') + c + QLatin1Char('"');
            sqlite3_stmt* select = nullptr;
            // Inserting in rowid order keeps the stored order for tables that have no key to sort
            // by.
            const QByteArray selectSql = QStringLiteral("select * from %1 order by rowid").arg(t.name).toUtf8();
            if (sqlite3_prepare_v2(file.db, selectSql.constData(), -1, &select, nullptr) != SQLITE_OK)
                throw CDBException(QString::fromUtf8(sqlite3_errmsg(file.db)));
            std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(select, sqlite3_finalize);
            QVariantList values;
            QStringList tuples;
            // Sends the collected rows as one insert and starts a new batch. 1200 rows go as 500,
            // 500 and 200; after exactly 1000 the closing call finds nothing and returns, as it
            // does for an empty table. A refusal from the progress step throws from here, and the
            // batches already sent are rolled back.
            const auto flush = [&] {
                if (tuples.isEmpty())
                    return;
                server.ExecuteNative(QStringLiteral("insert into %1 (%2) values %3")
                                         .arg(t.name, quoted.join(QLatin1Char(',')), tuples.join(QLatin1Char(','))),
                                     values);
                moved += tuples.size();
                tuples.clear();
                values.clear();
                progress.Step(moved);
            };
            int rc;
            while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
                QStringList marks;
                for (int i = 0; i < columns.size(); ++i) {
                    if (sqlite3_column_type(select, i) == SQLITE_NULL) {
                        values << QVariant();
                    } else {
                        // The text has to be fetched before its length: the call may convert a
                        // number to text, and the byte count then refers to that result.
                        const auto* raw = reinterpret_cast<const char*>(sqlite3_column_text(select, i));
                        values << QString::fromUtf8(raw, sqlite3_column_bytes(select, i));
                    }
                    // Numbered after the value is appended, so marks run on through the batch:
                    // with two columns the first row is ($1,$2) and the second ($3,$4). Clearing
                    // values in flush starts again at $1.
                    marks << QLatin1Char('$') + QString::number(values.size());
                }
                tuples << QLatin1Char('(') + marks.join(QLatin1Char(',')) + QLatin1Char(')');
                ++counts[n];
                if (tuples.size() >= kRowsPerInsert)
                    flush();
            }
            // The loop also stops on a read error, which must not pass for the end of the table,
            // or a partly read file would be committed as the whole ledger.
            if (rc != SQLITE_DONE)
                throw CDBException(QString::fromUtf8(sqlite3_errmsg(file.db)));
            flush();
        }
        for (const ServerTable& t : tables) {
            if (t.identity.isEmpty())
                continue;
            // Rows inserted with their own ids do not advance the counter, so the next sale would
            // draw an id already in use. The false makes the given number the next one drawn: a
            // highest id of 41 gives 42, and an empty table gives 1.
            server.ExecuteNative(QStringLiteral("select setval(pg_get_serial_sequence('%1', '%2'), "
                                                "coalesce(max(%2), 0) + 1, false) from %1")
                                     .arg(t.name, t.identity));
        }
        server.Commit();
    } catch (...) {
        server.Rollback();
        throw;
    }
    return counts;
}

// Shares the truncate with the restore, but commits straight after it, without progress reports
// since no rows are moved.
void EmptyServerLedger(const QString& dataSourceName, const ServerTables& tables)
{
    ServerConnection server;
    Connect(server, dataSourceName);
    server.Begin();
    try {
        Truncate(server, tables);
        server.Commit();
    } catch (...) {
        server.Rollback();
        throw;
    }
}

} // namespace db
