/*
 * Runs the program's statements on a PostgreSQL server through libpq, which is loaded at run time.
 * ServerStatement rewrites Access-shaped text into the server's dialect, Run sends it and collects
 * the rows as text, and WaitForSocket does the waiting for both Run and Connect. A lost connection
 * is dropped and made again by the next statement, but a group that lost its connection is refused
 * until it is ended. Commit notes the group's transaction number before it commits, so an
 * unanswered commit can be asked about later. The deadlines and the wait hook are shared by all
 * connections, while the action deadline belongs to one thread.
 */
#include "platform/db/ServerDriver.h"

#include "platform/db/Database.h"
#include "platform/text/Text.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <dlfcn.h>
#include <libpq-fe.h>
#include <poll.h>
#include <vector>

namespace db {
namespace {

// The server's client library, loaded when a till first connects to a server: a till on its own
// file starts without it and the libraries it brings, and where it is missing a server ledger
// cannot be reached.
#define TW_PQ_FUNCTIONS(X)                                                                                             \
    X(PQclear)                                                                                                         \
    X(PQconnectPoll)                                                                                                   \
    X(PQconnectStartParams)                                                                                            \
    X(PQconsumeInput)                                                                                                  \
    X(PQerrorMessage)                                                                                                  \
    X(PQfinish)                                                                                                        \
    X(PQfname)                                                                                                         \
    X(PQftype)                                                                                                         \
    X(PQgetResult)                                                                                                     \
    X(PQgetisnull)                                                                                                     \
    X(PQgetvalue)                                                                                                      \
    X(PQisBusy)                                                                                                        \
    X(PQnfields)                                                                                                       \
    X(PQntuples)                                                                                                       \
    X(PQresStatus)                                                                                                     \
    X(PQresultErrorMessage)                                                                                            \
    X(PQresultStatus)                                                                                                  \
    X(PQsendQueryParams)                                                                                               \
    X(PQsetNoticeProcessor)                                                                                            \
    X(PQsocket)                                                                                                        \
    X(PQstatus)

constexpr const char* kPqLibrary = "libpq.so.5";

// One pointer for each function in the list above, under the function's own name. The types come
// from the libpq header through decltype, so nothing is linked. A further libpq call needs its
// name in the list first.
struct PqLibrary
{
#define TW_PQ_POINTER(name) decltype(&::name) name = nullptr;
    TW_PQ_FUNCTIONS(TW_PQ_POINTER)
#undef TW_PQ_POINTER
    bool loaded = false;
};

// Loaded once, whichever thread needs it first.
const PqLibrary& Pq()
{
    // A failed load is kept as well: once the library was not found, the program must be started
    // again to find it.
    static const PqLibrary library = [] {
        PqLibrary l;
        // RTLD_NOW makes a library with unresolved references fail here and not at some later
        // call. The handle is not closed, since the pointers taken from it are used until the
        // program ends.
        void* handle = dlopen(kPqLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return l;
        // One name that cannot be found leaves loaded false, and Connect then refuses. The other
        // methods need no check of their own, as they call the library only once Connect has made
        // a connection.
        bool all = true;
#define TW_PQ_RESOLVE(name)                                                                                            \
    l.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                                                \
    all = all && l.name;
        TW_PQ_FUNCTIONS(TW_PQ_RESOLVE)
#undef TW_PQ_RESOLVE
        l.loaded = all;
        return l;
    }();
    return library;
}

// Shared by every connection and read without a lock, so it must not be changed while another
// thread is connecting or running a statement.
ServerDeadlines& Deadlines()
{
    static ServerDeadlines deadlines;
    return deadlines;
}

// The deadline of the action in hand on this thread, as QDeadlineTimer::deadline(); -1 for none.
thread_local qint64 t_actionDeadline = -1;

// HookRunsHere looks at this from whichever thread is waiting, without a lock, so set the hook
// while no wait is running.
ServerWaitHook& WaitHook()
{
    static ServerWaitHook hook;
    return hook;
}

// The hook is the window's: only the window's thread gives it turns.
bool HookRunsHere()
{
    return WaitHook() && QCoreApplication::instance() &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

// A deadline of ms, or the action's when that comes first.
QDeadlineTimer Bounded(qint64 ms)
{
    // With 5000 ms of the action left, a wait of 13000 ms ends after 5000. An action already over
    // has 0 left, so the result has expired and the wait gives up at its first check.
    QDeadlineTimer own(ms);
    if (t_actionDeadline >= 0) {
        QDeadlineTimer action;
        action.setDeadline(t_actionDeadline);
        if (action.remainingTime() < own.remainingTime())
            return action;
    }
    return own;
}

// Tells the hook, once, that a wait it was shown is over.
struct WaitEnd
{
    // References to the caller's variables, which must be declared before this object so that they
    // are still there when it is destroyed.
    QElapsedTimer& waited;
    bool& shown;
    ~WaitEnd()
    {
        // Runs on the way out by exception too, so the window can take its waiting display down.
        // The hook must not throw here, as an exception leaving a destructor ends the program. Its
        // answer is ignored.
        if (shown && HookRunsHere()) {
            ServerWait w;
            w.waitedMs = waited.elapsed();
            w.finished = true;
            WaitHook()(w);
        }
    }
};

// Time slices of a wait while the window is kept answering.
constexpr int kWaitSliceMs = 40;

// Result types by their server type number (pg_type.oid).
constexpr Oid kBool = 16;
constexpr Oid kFloat4 = 700;
constexpr Oid kFloat8 = 701;
constexpr Oid kNumeric = 1700;
constexpr Oid kTimestamp = 1114;
constexpr Oid kTimestampTz = 1184;

// Reads the server's text form of a value, which is what Run asks for. NULL comes back as a null
// QString, an empty text as an empty one that is not null.
QString ValueText(const PGresult* result, int row, int column)
{
    if (Pq().PQgetisnull(result, row, column))
        return QString();
    const char* raw = Pq().PQgetvalue(result, row, column);
    switch (Pq().PQftype(result, column)) {
    case kFloat4:
    case kFloat8:
    // Going through a double drops the column's scale, so 12.50 and 12.5 give the same text.
    case kNumeric:
        // The same one number form as on the file engine: 200000, never 2e+05.
        return text::FormatG(QByteArray(raw).toDouble());
    case kTimestamp:
    case kTimestampTz: {
        // "YYYY-MM-DD HH:MM:SS", without fractions of a second or a zone.
        const QString t = QString::fromUtf8(raw);
        // Ten characters of date, a space and eight of time: "2024-03-05 14:07:09.123+08" becomes
        // "2024-03-05 14:07:09". This counts on the server's ISO date style.
        return t.left(19);
    }
    case kBool:
        return raw[0] == 't' ? QStringLiteral("1") : QStringLiteral("0");
    default:
        // An empty text stays apart from NULL.
        return *raw ? QString::fromUtf8(raw) : QStringLiteral("");
    }
}

// The text belongs to the connection, so it must be copied out before PQfinish. libpq ends it with
// a line break, hence the trimming.
QString ServerMessage(const pg_conn* conn)
{
    return QString::fromUtf8(Pq().PQerrorMessage(conn)).trimmed();
}

// The server folds unquoted names to lower case but takes quoted ones literally. Lowering here
// lets [Order] become "order" and still match a table created as Order without quotes.
QString Quoted(const QString& name)
{
    QString n = name.toLower();
    n.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

// Doubles single quotes only: it's becomes 'it''s'. Backslashes pass as they are, which counts on
// the server's standard_conforming_strings setting, on by default.
QString TextLiteral(const QString& value)
{
    QString v = value;
    v.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + v + QLatin1Char('\'');
}

} // namespace

bool g_loseCommitAnswers = false;

// With this on, Commit drops the connection after the server has confirmed, so the group is stored
// and only the answer is lost.
void LoseCommitAnswersForTests(bool lose)
{
    g_loseCommitAnswers = lose;
}

// A nested deadline can only shorten the outer one: 30 s inside an action with 10 s left keeps the
// 10, while 2 s takes over until this object ends. Objects must end in reverse order on the thread
// that made them, or a stale deadline is put back.
ServerActionDeadline::ServerActionDeadline(int milliseconds) : m_previous(t_actionDeadline)
{
    const QDeadlineTimer mine(milliseconds);
    if (t_actionDeadline < 0 || mine.deadline() < t_actionDeadline)
        t_actionDeadline = mine.deadline();
}

ServerActionDeadline::~ServerActionDeadline()
{
    t_actionDeadline = m_previous;
}

// -1 means no action is in hand and 0 means its time is over. QueryNative and Begin test for
// exactly 0, so the two must stay apart.
qint64 ServerActionDeadline::Remaining()
{
    if (t_actionDeadline < 0)
        return -1;
    QDeadlineTimer action;
    action.setDeadline(t_actionDeadline);
    return action.remainingTime();
}

// An empty hook turns the turns off; a wait without a stop flag then sleeps in one piece.
void SetServerWaitHook(ServerWaitHook hook)
{
    WaitHook() = std::move(hook);
}

QString CommitOutcomeUnknownText()
{
    return QStringLiteral(
        "数据库服务器收到了保存的请求，但没有回答是否已经保存，现在还不能确定这次的改动是否已经保存。\n"
        "请等数据库服务器恢复后再操作：再次保存前程序会先向服务器问清楚。");
}

QString ServerWaitCancelledText()
{
    return QStringLiteral("已取消等待数据库服务器，这次的改动没有保存。");
}

void SetServerDeadlinesForTests(const ServerDeadlines& deadlines)
{
    Deadlines() = deadlines;
}

ServerDeadlines CurrentServerDeadlines()
{
    return Deadlines();
}

// Looks beside the database file for one of the same base name: shop.db leads to shop.server, and
// shop.v2.db to shop.v2.server. The database file itself need not exist. An empty result means no
// connection string was found.
QString ServerConnectionFor(const QString& databaseFile)
{
    if (databaseFile.isEmpty())
        return QString();
    const QFileInfo info(databaseFile);
    QFile file(info.dir().filePath(info.completeBaseName() + QStringLiteral(".server")));
    // Only a regular file is read: a pipe of that name would hold up every connection.
    if (!QFileInfo(file.fileName()).isFile() || !file.open(QIODevice::ReadOnly))
        return QString();
    QStringList parts;
    // Settings may stand one to a line, as the lines are joined with spaces, which is how a
    // connection string separates them. Only a line that begins with # is a comment, so a # inside
    // a value is kept.
    for (const QString& line : QString::fromUtf8(file.read(64 * 1024)).split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (!t.isEmpty() && !t.startsWith(QLatin1Char('#')))
            parts << t;
    }
    return parts.join(QLatin1Char(' '));
}

// Copies the statement in one pass, token by token, so a quoted text or a bracketed name is
// consumed whole and nothing inside it is rewritten. For example, [Name] like ? and d >= #2024-3-5
// 9:07:00# becomes "name" ilike $1 escape '' and d >= timestamp '2024-03-05 09:07:00'.
QString ServerStatement(const QString& sql)
{
    QString out;
    out.reserve(sql.size() + 32);
    const qsizetype n = sql.size();
    int parameter = 0;
    // After "like": the pattern operand gets "escape ''" behind it, as the file engine knows no
    // escape character.
    bool escapeAfterOperand = false;
    // Called for each token but not for spaces, so the flag lives exactly until the token after
    // "like". The pattern must therefore be one literal or one parameter: a function call or a
    // parenthesis there clears the flag and gets no escape clause.
    const auto operandDone = [&](bool wasOperand) {
        if (escapeAfterOperand && wasOperand)
            out += QStringLiteral(" escape ''");
        escapeAfterOperand = false;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = sql[i];
        if (c.isSpace()) {
            out += c;
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // A quoted text; the double-quoted form is a text too in these statements.
            QString value;
            // Steps over the opening quote. The loop leaves i on the closing one, which the outer
            // loop then passes; a text that is never closed runs to the end of the statement.
            ++i;
            while (i < n) {
                if (sql[i] == c) {
                    // A doubled quote stands for one quote character: "say ""hi""" is collected as
                    // say "hi" and written as 'say "hi"'. The server would take the double-quoted
                    // form for a name.
                    if (i + 1 < n && sql[i + 1] == c) {
                        value += c;
                        i += 2;
                        continue;
                    }
                    break;
                }
                value += sql[i++];
            }
            out += TextLiteral(value);
            operandDone(true);
            continue;
        }
        if (c == QLatin1Char('[')) {
            // A bracket that is never closed takes the rest of the statement as the name.
            const qsizetype end = sql.indexOf(QLatin1Char(']'), i + 1);
            const qsizetype stop = end < 0 ? n : end;
            out += Quoted(sql.mid(i + 1, stop - i - 1));
            i = stop;
            operandDone(false);
            continue;
        }
        if (c == QLatin1Char('#')) {
            const qsizetype end = sql.indexOf(QLatin1Char('#'), i + 1);
            // Without a second #, or when the text between is not a date, nothing is consumed and
            // the # is copied at the end of the loop like any other character.
            if (end > i) {
                const QString canonical = CanonicalDateTime(sql.mid(i + 1, end - i - 1));
                if (!canonical.isEmpty()) {
                    out += QStringLiteral("timestamp '") + canonical + QLatin1Char('\'');
                    i = end;
                    operandDone(true);
                    continue;
                }
            }
        }
        if (c == QLatin1Char('?')) {
            // The server numbers its parameters, so the first ? becomes $1, the second $2. The
            // values must be passed in the same order and number; a ? inside a quoted text was
            // consumed above and does not count.
            out += QLatin1Char('$') + QString::number(++parameter);
            operandDone(true);
            continue;
        }
        if (c.isLetter() || c == QLatin1Char('_')) {
            qsizetype end = i;
            // Takes the whole word, so a longer name that merely contains "like" or "year" is left
            // alone.
            while (end < n && (sql[end].isLetterOrNumber() || sql[end] == QLatin1Char('_')))
                ++end;
            const QString word = sql.mid(i, end - i);
            const QString lower = word.toLower();
            qsizetype next = end;
            while (next < n && sql[next].isSpace())
                ++next;
            const bool call = next < n && sql[next] == QLatin1Char('(');
            operandDone(false);
            if (lower == QLatin1String("like")) {
                // The file engine's like ignores the case of ASCII letters, while the server's
                // like does not; ilike keeps searches finding the same rows.
                out += QStringLiteral("ilike");
                escapeAfterOperand = true;
            } else if (call && (lower == QLatin1String("year") || lower == QLatin1String("month") ||
                                lower == QLatin1String("day"))) {
                // Only a call is rewritten, so a column named year stays. year(d) becomes
                // date_part('year', d): the opening parenthesis is swallowed here and the closing
                // one is copied later.
                out += QStringLiteral("date_part('") + lower + QStringLiteral("', ");
                end = next + 1;
            } else {
                out += word;
            }
            // Leaves i on the last character consumed, as the loop itself adds one.
            i = end - 1;
            continue;
        }
        operandDone(false);
        out += c;
    }
    return out;
}

// Turns the file engine's table script into separate server statements, in script order. In
// timeColumns a column SoldAt makes "SoldAt TEXT" into "SoldAt timestamp(0)", whole seconds, in
// every table that has it; other TEXT columns stay.
QStringList ServerSchema(const QString& script, const QStringList& timeColumns)
{
    static const QRegularExpression comment(QStringLiteral("--[^\n]*"));
    static const QRegularExpression autoNumber(QStringLiteral(R"(\bINTEGER\s+PRIMARY\s+KEY\s+AUTOINCREMENT\b)"),
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression real(QStringLiteral(R"(\bREAL\b)"), QRegularExpression::CaseInsensitiveOption);
    QList<QPair<QRegularExpression, QString>> times;
    for (const QString& column : timeColumns) {
        times.append({QRegularExpression(QStringLiteral(R"(\b%1\s+TEXT\b)").arg(QRegularExpression::escape(column)),
                                         QRegularExpression::CaseInsensitiveOption),
                      column + QStringLiteral(" timestamp(0)")});
    }
    QString text = script;
    // Comments go before the split, since a semicolon inside one would cut a statement in two.
    // Quoted texts are not recognised, so the script must hold no "--" or ";" inside them.
    text.remove(comment);
    QStringList statements;
    for (QString statement : text.split(QLatin1Char(';'))) {
        statement = statement.trimmed();
        if (statement.isEmpty())
            continue;
        // The dialect differences of the ledger's tables, all of them.
        statement.replace(autoNumber, QStringLiteral("bigint generated by default as identity primary key"));
        statement.replace(real, QStringLiteral("double precision"));
        for (const auto& [pattern, replacement] : times)
            statement.replace(pattern, replacement);
        statements << statement;
    }
    return statements;
}

// Defined here, where ServerConnection is a complete type. Database.h only declares the class, and
// deleting it there would not run its destructor.
void ServerConnectionDeleter::operator()(ServerConnection* connection) const
{
    delete connection;
}

ServerConnection::~ServerConnection()
{
    Drop();
}

void ServerConnection::Drop()
{
    // Without this test, closing a connection that was never made would load the library, or call
    // a null pointer where it is missing.
    if (m_conn)
        Pq().PQfinish(m_conn);
    m_conn = nullptr;
}

// Makes a new connection in place of the present one; a group open on the old one is lost. m_conn
// stays null after a failure to connect, and the kept connection string lets the next statement
// try again. m_pendingXid is left alone, as it must outlive the reconnection.
void ServerConnection::Connect(const QString& conninfo)
{
    Drop();
    m_conninfo = conninfo;
    m_broken = false;
    m_inTransaction = false;
    if (!Pq().loaded)
        throw CDBException(
            QStringLiteral("不能连接数据库服务器：找不到连接数据库服务器所需的程序库 %1（请安装软件包 libpq5）")
                .arg(QLatin1String(kPqLibrary)));
    // Held in variables because the values array below only points into them, and libpq reads it
    // when the connection is started.
    const QByteArray timeout = QByteArray::number(std::max(2, Deadlines().connectSeconds));
    const QByteArray info = conninfo.toUtf8();
    // Ours come first, so that the shop's connection string may override them; keepalives make a
    // server that vanished from the network show as lost within seconds.
    const char* keys[] = {"connect_timeout",     "client_encoding",  "application_name", "keepalives_idle",
                          "keepalives_interval", "keepalives_count", "dbname",           nullptr};
    // The final 1 in the call below lets dbname carry a whole connection string, whose settings
    // replace the earlier ones: keepalives_idle=30 there wins over the 5 here.
    const char* values[] = {timeout.constData(), "UTF8", "Tillwright", "5", "2", "2", info.constData(), nullptr};
    // Connected step by step, so the window goes on answering and the action's deadline holds.
    pg_conn* conn = Pq().PQconnectStartParams(keys, values, 1);
    if (!conn)
        throw CDBException(QStringLiteral("不能连接数据库服务器：内存不足"));
    // libpq leaves connect_timeout to the caller when a connection is made step by step, so this
    // deadline is what ends the attempt.
    const QDeadlineTimer deadline = Bounded(std::max(2, Deadlines().connectSeconds) * 1000LL);
    QElapsedTimer waited;
    waited.start();
    bool shown = false;
    {
        WaitEnd end{waited, shown};
        // Set for the length of the wait only, as WaitForSocket takes the socket from m_conn. It
        // is cleared again on each way out, so a half-made connection is never mistaken for an
        // open one.
        m_conn = conn;
        // libpq asks that the first wait be for writing, before PQconnectPoll has been called at
        // all.
        PostgresPollingStatusType step = PGRES_POLLING_WRITING;
        while (Pq().PQstatus(conn) != CONNECTION_BAD && step != PGRES_POLLING_OK && step != PGRES_POLLING_FAILED) {
            if (!WaitForSocket(step == PGRES_POLLING_WRITING, deadline, waited, shown)) {
                m_conn = nullptr;
                Pq().PQfinish(conn);
                if (m_cancelled)
                    throw CDBException(ServerWaitCancelledText());
                throw CDBException(QStringLiteral("不能连接数据库服务器：timeout expired"));
            }
            step = Pq().PQconnectPoll(conn);
        }
        m_conn = nullptr;
    }
    if (Pq().PQstatus(conn) != CONNECTION_OK) {
        // Copied before PQfinish, which frees the connection and its message.
        const QString message = ServerMessage(conn);
        Pq().PQfinish(conn);
        throw CDBException(QStringLiteral("不能连接数据库服务器：") + message);
    }
    // Must be set before the settings below are sent: they go through Run, and EnsureConnected
    // would otherwise start connecting all over again.
    m_conn = conn;
    // The server's notices ("schema ... does not exist, skipping") are not for the till's user.
    Pq().PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    // A statement the server cannot finish in time, a lock held by a till that stopped, are
    // given up by the server itself.
    const int ms = Deadlines().statementMs;
    ExecuteNative(QStringLiteral("set statement_timeout = %1").arg(ms));
    ExecuteNative(QStringLiteral("set lock_timeout = %1").arg(ms));
    // Ends a group whose till has gone quiet between statements, so its locks do not stay. With
    // 8000 ms per statement the limit is 30000; with 20000 it is 60000.
    ExecuteNative(QStringLiteral("set idle_in_transaction_session_timeout = %1").arg(std::max(ms * 3, 30000)));
}

void ServerConnection::EnsureConnected()
{
    // Connecting again here would run the rest of the group by itself, storing half of it.
    // Statements are refused until Rollback or Commit ends the group.
    if (m_broken)
        throw CDBException(QStringLiteral("与数据库服务器的连接已中断，这次的改动没有保存。"));
    if (!m_conn) {
        if (m_conninfo.isEmpty())
            throw CDBException(QStringLiteral("the connection is not open"));
        Connect(m_conninfo);
    }
}

// True means libpq should look at the connection again, false that the wait is over. After false,
// m_cancelled tells a wait that was given up from a deadline that passed.
bool ServerConnection::WaitForSocket(bool forWriting, const QDeadlineTimer& deadline, QElapsedTimer& waited,
                                     bool& shown)
{
    m_cancelled = false;
    for (;;) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            return false;
        if (m_stop && m_stop->load()) {
            m_cancelled = true;
            return false;
        }
        const bool hook = HookRunsHere();
        // The socket is asked for on each round, as libpq may move to another one while
        // connecting.
        pollfd fd{Pq().PQsocket(m_conn), static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
        // With a hook or a stop flag to look at, the sleep is at most 40 ms: 25 ms left sleeps 25,
        // 13000 left sleeps 40. Otherwise it lasts until the socket is ready or the deadline
        // comes.
        const int slice = static_cast<int>(hook || m_stop ? std::min<qint64>(left, kWaitSliceMs) : left);
        const int ready = ::poll(&fd, 1, slice);
        // A poll that failed, by a signal for instance, counts as ready too: the caller's next
        // libpq call finds out how the connection stands.
        if (ready != 0)
            return true;
        if (hook) {
            ServerWait w;
            w.waitedMs = waited.elapsed();
            w.leftMs = deadline.remainingTime();
            // Set before the hook is called, so WaitEnd reports the end even when this very turn
            // gives the wait up. An answer within the first slice never reaches the hook.
            shown = true;
            if (!WaitHook()(w)) {
                m_cancelled = true;
                return false;
            }
        }
    }
}

// Sends one statement and reads its answer to the end; every statement here passes through it.
// Rows are kept only when names and rows are both given. It throws CDBException either with m_conn
// still set, when the server refused the statement, or with m_conn null, when the connection is
// gone.
void ServerConnection::Run(const QByteArray& sql, const QVariantList& params, QStringList* names,
                           QVector<QStringList>* rows)
{
    EnsureConnected();
    std::vector<QByteArray> texts;
    std::vector<const char*> values;
    texts.reserve(params.size());
    for (const QVariant& v : params) {
        if (v.isNull()) {
            // An empty entry keeps texts in step with the parameters; the null pointer beside it
            // is what libpq sends as NULL.
            texts.emplace_back();
            values.push_back(nullptr);
            continue;
        }
        // Seventeen significant digits bring back the very same double: 0.1 goes as
        // 0.10000000000000001.
        if (v.typeId() == QMetaType::Double)
            texts.push_back(QByteArray::number(v.toDouble(), 'g', 17));
        else
            texts.push_back(v.toString().toUtf8());
        values.push_back(texts.back().constData());
    }
    // Never returns, and the code after each call relies on that. The connection is dropped even
    // if it might recover, since a late answer would be read as the next statement's. The caller
    // builds the message first, while the connection still exists.
    const auto lost = [this](const QString& what) {
        Drop();
        if (m_inTransaction)
            m_broken = true;
        throw CDBException(what);
    };
    // No parameter types are given, so the server infers them from the statement. The last 0 asks
    // for results as text, which ValueText needs. This call accepts a single statement, not
    // several joined by semicolons.
    if (!Pq().PQsendQueryParams(m_conn, sql.constData(), static_cast<int>(values.size()), nullptr, values.data(),
                                nullptr, nullptr, 0))
        lost(QStringLiteral("与数据库服务器的连接已中断：") + ServerMessage(m_conn));
    // The server gives up a statement after statement_timeout; this deadline is for a server
    // that no longer answers at all, or for the end of the action in hand.
    const int waitMs = Deadlines().statementMs + 3000;
    // The 3000 ms on top let the server's own timeout arrive first, as an ordinary error that
    // leaves the connection usable: with 10000 ms per statement, this side gives up after 13000.
    const QDeadlineTimer deadline = Bounded(waitMs);
    QElapsedTimer waited;
    waited.start();
    bool shown = false;
    WaitEnd end{waited, shown};
    QString error;
    // Read until libpq returns no further result, even after an error; otherwise the connection
    // would refuse the next statement.
    for (;;) {
        // PQgetResult would block while libpq is busy, leaving the window, the stop flag and the
        // deadline without a turn.
        while (Pq().PQisBusy(m_conn)) {
            if (!WaitForSocket(false, deadline, waited, shown)) {
                if (m_cancelled)
                    lost(ServerWaitCancelledText());
                // Rounded to the nearest second and at least 1: 12600 ms is shown as 13, 200 ms as
                // 1.
                lost(QStringLiteral(
                         "数据库服务器 %1 秒内没有回答，连接已断开，这次的改动没有保存。请检查服务器和网络后再试。")
                         .arg(std::max<qint64>(1, (waited.elapsed() + 500) / 1000)));
            }
            if (!Pq().PQconsumeInput(m_conn))
                lost(QStringLiteral("与数据库服务器的连接已中断：") + ServerMessage(m_conn));
        }
        PGresult* result = Pq().PQgetResult(m_conn);
        if (!result)
            break;
        const ExecStatusType status = Pq().PQresultStatus(result);
        if (status == PGRES_TUPLES_OK && names && rows && error.isEmpty()) {
            names->clear();
            rows->clear();
            const int columns = Pq().PQnfields(result);
            const int count = Pq().PQntuples(result);
            for (int c = 0; c < columns; ++c)
                *names << QString::fromUtf8(Pq().PQfname(result, c));
            rows->reserve(count);
            for (int r = 0; r < count; ++r) {
                QStringList row;
                row.reserve(columns);
                for (int c = 0; c < columns; ++c)
                    row << ValueText(result, r, c);
                rows->append(row);
            }
        } else if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && error.isEmpty()) {
            // Only the first error is kept. Where the server gave no words, the name of the status
            // stands in, so the error is never empty and cannot pass for success.
            error = QString::fromUtf8(Pq().PQresultErrorMessage(result)).trimmed();
            if (error.isEmpty())
                error = QString::fromUtf8(Pq().PQresStatus(status));
        }
        // The names and rows are copies by now, so they outlive the result.
        Pq().PQclear(result);
    }
    // The server can send an error and then close the connection, as at a shutdown. Its own reason
    // is preferred to the connection's message.
    if (Pq().PQstatus(m_conn) == CONNECTION_BAD)
        lost(QStringLiteral("与数据库服务器的连接已中断：") + (error.isEmpty() ? ServerMessage(m_conn) : error));
    if (!error.isEmpty())
        throw CDBException(error);
}

void ServerConnection::Execute(const QString& sql, const QVariantList& params)
{
    Run(ServerStatement(sql).toUtf8(), params, nullptr, nullptr);
}

void ServerConnection::Query(const QString& sql, const QVariantList& params, QStringList& names,
                             QVector<QStringList>& rows)
{
    QueryNative(ServerStatement(sql), params, names, rows);
}

void ServerConnection::ExecuteNative(const QString& sql, const QVariantList& params)
{
    Run(sql.toUtf8(), params, nullptr, nullptr);
}

// Sends the text without translating it. Outside a group the statement may run twice, so it must
// be one that changes nothing.
void ServerConnection::QueryNative(const QString& sql, const QVariantList& params, QStringList& names,
                                   QVector<QStringList>& rows)
{
    const QByteArray text = sql.toUtf8();
    if (m_inTransaction) {
        Run(text, params, &names, &rows);
        return;
    }
    // A read outside a group changes nothing, so after a server restart it is sent once more on
    // a new connection.
    try {
        // m_conn tells the failures apart: still set, the server refused the statement and would
        // again; null, the connection was lost and the second Run makes a new one. A silent server
        // can so cost two full waits.
        Run(text, params, &names, &rows);
    } catch (const CDBException&) {
        // Not sent again when the cashier gave the wait up, or the action's time is over.
        if (m_conn || m_cancelled || ServerActionDeadline::Remaining() == 0)
            throw;
        Run(text, params, &names, &rows);
    }
}

void ServerConnection::Begin()
{
    if (m_inTransaction)
        throw CDBException(QStringLiteral("a transaction is already open"));
    // Beginning changes nothing either: a connection the server dropped while idle is made again.
    try {
        Run("BEGIN", {}, nullptr, nullptr);
    } catch (const CDBException&) {
        // Not sent again when the cashier gave the wait up, or the action's time is over.
        if (m_conn || m_cancelled || ServerActionDeadline::Remaining() == 0)
            throw;
        Run("BEGIN", {}, nullptr, nullptr);
    }
    // Set only once the server has begun the group, so a connection lost during BEGIN is not
    // marked broken and can be made again.
    m_inTransaction = true;
}

// Returns only when the group is known to be stored. If the connection goes before the number is
// read, COMMIT was never sent and the error stands. If it goes afterwards, the server is asked
// about that number, and "committed" turns the failure into a normal return.
void ServerConnection::Commit()
{
    if (!m_inTransaction)
        throw CDBException(QStringLiteral("no transaction is open"));
    // The group's transaction number, so that a connection lost while the server commits can be
    // asked about afterwards instead of leaving the till to guess (and store the sale twice).
    QString xid;
    try {
        QStringList names;
        QVector<QStringList> rows;
        Run("select txid_current()", {}, &names, &rows);
        xid = rows.value(0).value(0);
        Run("COMMIT", {}, nullptr, nullptr);
        if (g_loseCommitAnswers) {
            Drop();
            throw CDBException(QStringLiteral("与数据库服务器的连接已中断"));
        }
    } catch (...) {
        // Worked out before CommittedAfterAll runs, as that connects again and sets m_conn.
        const bool lost = !m_conn && !xid.isEmpty();
        m_inTransaction = false;
        m_broken = false;
        if (lost) {
            switch (CommittedAfterAll(xid)) {
            case PendingCommit::Committed:
                return;
            case PendingCommit::Unknown:
                // Asked again before anything else is stored, so a sale is never stored twice.
                // The server had the commit: the change may well be stored, so the message that
                // it was not would be wrong.
                m_pendingXid = xid;
                throw CDBException(CommitOutcomeUnknownText());
            default:
                break;
            }
        }
        // Passes on the first failure, not one met while asking: CommittedAfterAll has finished
        // with its own by now.
        throw;
    }
    m_inTransaction = false;
}

// Asks on a new connection, giving up the present one. "in progress" means the old session has not
// ended yet, so the outcome is still open, and any failure to ask counts as Unknown as well.
PendingCommit ServerConnection::CommittedAfterAll(const QString& xid)
{
    try {
        Connect(m_conninfo);
        QStringList names;
        QVector<QStringList> rows;
        // The number travels as text; the cast gives the parameter its type.
        Run("select txid_status($1::bigint)", {xid}, &names, &rows);
        const QString status = rows.value(0).value(0);
        if (status == QLatin1String("committed"))
            return PendingCommit::Committed;
        if (status == QLatin1String("in progress"))
            return PendingCommit::Unknown;
        return PendingCommit::NotCommitted;
    } catch (const CDBException&) {
        return PendingCommit::Unknown;
    }
}

// Must not be called inside an open group, as asking replaces the connection. A definite answer is
// given once: the number is then forgotten and the next call returns None, so the caller has to
// act on it at once.
PendingCommit ServerConnection::ResolvePendingCommit()
{
    if (m_pendingXid.isEmpty())
        return PendingCommit::None;
    const PendingCommit answer = CommittedAfterAll(m_pendingXid);
    if (answer != PendingCommit::Unknown)
        m_pendingXid.clear();
    return answer;
}

// Does nothing without a group, so it may follow a Commit that failed.
void ServerConnection::Rollback()
{
    if (!m_inTransaction)
        return;
    // Cleared before ROLLBACK is sent, so that losing the connection here does not mark it broken;
    // the next statement then simply connects again.
    m_inTransaction = false;
    if (m_broken) {
        // The server dropped the group with the connection.
        m_broken = false;
        return;
    }
    try {
        Run("ROLLBACK", {}, nullptr, nullptr);
    } catch (const CDBException&) {
        // A connection lost now has taken the group with it all the same.
        if (m_conn)
            throw;
    }
}

qint64 ServerConnection::LastInsertId()
{
    QStringList names;
    QVector<QStringList> rows;
    // lastval() is remembered per server session, so this must run on the connection that made the
    // insert. It uses Run and not QueryNative, whose repeat on a new connection would ask a
    // session that inserted nothing.
    Run("select lastval()", {}, &names, &rows);
    return rows.isEmpty() ? 0 : rows.first().value(0).toLongLong();
}

// Asks for one table at a time and stops at the first found; an empty list gives false. Only
// schemas on the connection's search path count, without the system ones, so a table of the same
// name elsewhere in the database is not taken for the program's.
bool ServerConnection::HasAnyTable(const QStringList& tables)
{
    for (const QString& table : tables) {
        QStringList names;
        QVector<QStringList> rows;
        QueryNative(QStringLiteral("select 1 from information_schema.tables where table_schema = "
                                   "any(current_schemas(false)) and lower(table_name) = lower($1)"),
                    {table}, names, rows);
        if (!rows.isEmpty())
            return true;
    }
    return false;
}

} // namespace db
