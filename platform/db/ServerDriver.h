#pragma once

#include "platform/db/Database.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <atomic>
#include <functional>

// The server engine: a data source whose database lives on a PostgreSQL server, reached through
// libpq. A data source is on a server when a text file "<name>.server" stands beside its
// database file (data/PosRecord.server beside data/PosRecord.posr); it holds a libpq connection
// string ("host=... dbname=... user=..."), and the password may come from ~/.pgpass instead.
//
// The connection runs the program's Access-shaped statements after ServerStatement has turned
// them into the server's dialect. Every wait on the server has a deadline, so a lost server
// makes a statement fail with a message instead of holding up the till.
struct pg_conn;
class QDeadlineTimer;
class QElapsedTimer;

namespace db {

// The connection string of a database file's server, or an empty text when the file's data
// source stays on the file. Lines starting with "#" are comments.
QString ServerConnectionFor(const QString& databaseFile);

// Access-shaped statement text as the server runs it: bracketed names become quoted lower-case
// identifiers (the server's tables are made with unquoted, so lower-case,
// names), "#y-m-d h:m:s#" literals become timestamps, year()/month()/day() become date_part(),
// like becomes ilike without an escape character (the case rule and the pattern rule of the
// file engine), double-quoted texts single-quoted ones, and "?" marks become $1, $2, ...
QString ServerStatement(const QString& sql);

// A schema script in the server's dialect: auto numbers become identity columns, REAL double
// precision, and the TEXT columns named in timeColumns timestamps. One statement per entry.
QStringList ServerSchema(const QString& script, const QStringList& timeColumns);

// Deadlines, in milliseconds.
struct ServerDeadlines
{
    int connectSeconds = 5;
    int statementMs = 10000;
};
void SetServerDeadlinesForTests(const ServerDeadlines& deadlines);
// Tests: the connection drops just after the server committed, before its answer is read.
void LoseCommitAnswersForTests(bool lose);
ServerDeadlines CurrentServerDeadlines();

// One deadline for a whole user action on the server (a sale's save: its connection, its
// statements and its commit), shorter than the sum of the per-statement deadlines. The innermost
// scope of a thread holds; without one only the per-statement deadlines hold.
class ServerActionDeadline
{
public:
    explicit ServerActionDeadline(int milliseconds);
    ~ServerActionDeadline();
    ServerActionDeadline(const ServerActionDeadline&) = delete;
    ServerActionDeadline& operator=(const ServerActionDeadline&) = delete;
    // Milliseconds left to the current action's deadline; -1 when none is set.
    static qint64 Remaining();

private:
    qint64 m_previous;
};

// Called over and over while the program waits on the server, so the window can go on
// answering and show the wait: waited and left in milliseconds (left -1 when no deadline is
// known); finished once when the wait is over. Returning false gives the wait up, which counts
// as the server not answering.
struct ServerWait
{
    qint64 waitedMs = 0;
    qint64 leftMs = -1;
    bool finished = false;
};
using ServerWaitHook = std::function<bool(const ServerWait&)>;
void SetServerWaitHook(ServerWaitHook hook);

// The text of a wait given up by the user.
QString ServerWaitCancelledText();

// The text of a commit the server received but never answered, nor could be asked about: the
// change may have been stored or not, and it is not known yet which.
QString CommitOutcomeUnknownText();

class ServerConnection
{
public:
    ServerConnection() = default;
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    // Throws CDBException with the server's message when it cannot be reached or refuses.
    void Connect(const QString& conninfo);
    bool IsConnected() const { return m_conn != nullptr; }

    // The statement is translated by ServerStatement first; values are bound parameters.
    void Execute(const QString& sql, const QVariantList& params);
    void Query(const QString& sql, const QVariantList& params, QStringList& names, QVector<QStringList>& rows);
    // Statements already in the server's dialect.
    void ExecuteNative(const QString& sql, const QVariantList& params = {});
    void QueryNative(const QString& sql, const QVariantList& params, QStringList& names, QVector<QStringList>& rows);

    void Begin();
    void Commit();
    void Rollback();
    bool InTransaction() const { return m_inTransaction; }

    // The id the last insert on this connection drew from an auto-number column.
    qint64 LastInsertId();

    bool HasAnyTable(const QStringList& tables);

    // A reader on a thread of its own is stopped from another thread by setting stop: a wait on
    // the server then ends within a moment, as a wait given up (the connection is dropped).
    void SetStopFlag(const std::atomic<bool>* stop) { m_stop = stop; }

    // A group whose commit was sent but whose answer never came, nor could be asked for: the
    // server may yet have stored it. Asked again here; Unknown while the server is still away.
    PendingCommit ResolvePendingCommit();

private:
    // Waits until the socket can be read (or written), giving the wait hook its turns; false
    // when the deadline passed or the wait was given up (m_cancelled says which).
    bool WaitForSocket(bool forWriting, const QDeadlineTimer& deadline, QElapsedTimer& waited, bool& shown);
    void Run(const QByteArray& sql, const QVariantList& params, QStringList* names, QVector<QStringList>* rows);
    void EnsureConnected();
    // Whether the transaction of that number was committed, asked on a new connection.
    PendingCommit CommittedAfterAll(const QString& xid);
    void Drop();

    pg_conn* m_conn = nullptr;
    QString m_conninfo;
    bool m_inTransaction = false;
    // The connection broke inside a transaction: nothing runs until the caller rolls back, so
    // the rest of a half-sent group is never stored on its own.
    bool m_broken = false;
    bool m_cancelled = false;
    const std::atomic<bool>* m_stop = nullptr;
    QString m_pendingXid;
};

} // namespace db
