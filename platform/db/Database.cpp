/*
 * Runs SQL on a SQLite file, a PostgreSQL server or an open sheet behind one connection class.
 * RegisterDataSource has to come first: CDatabase::Open looks the name up in a process-wide
 * registry, then connects to a server if one is configured for that file, or opens the file
 * itself. ExecuteSQL and CRecordset::Open send each statement to the sheet, the server or the
 * file, in that order of preference. Text for a file goes through TranslateStatement before it is
 * prepared and bound. CRecordset copies a whole result into memory, while Cursor steps a live
 * statement and can hand it back to its CDatabase for reuse. Opening reports failure by its return
 * value; running a statement throws CDBException.
 */
#include "platform/db/Database.h"

#include "platform/db/ServerDriver.h"

#include "platform/text/Text.h"

#include <QDate>
#include <QHash>
#include <QRegularExpression>
#include <cmath>
#include <sqlite3.h>
#include <vector>

namespace db {
namespace {

// How long a statement waits for another connection's lock before the engine says "locked".
constexpr int kBusyMilliseconds = 3000;

struct DataSource
{
    // Empty in a default-made entry, which is how DataSourceFile shows that a name is not
    // registered.
    QString file;
    QString defaultFolder;
};

// The static lives inside the function so that it is built at the first call, whatever order the
// program's other statics are set up in.
QHash<QString, DataSource>& Registry()
{
    static QHash<QString, DataSource> registry;
    return registry;
}

// Date functions of the statements: year(), month() and day() of a stored date-time text.
void DatePart(sqlite3_context* ctx, int argc, sqlite3_value** argv, int part)
{
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // The engine can return a null pointer here when memory runs out; the empty text then fails
    // the date check and the result is null.
    const auto* raw = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const QString canonical = CanonicalDateTime(QString::fromUtf8(raw ? raw : ""));
    if (canonical.isEmpty()) {
        sqlite3_result_null(ctx);
        return;
    }
    // Offsets into the fixed form "YYYY-MM-DD hh:mm:ss". For "2024/3/5" the canonical text is
    // "2024-03-05 00:00:00", and part 1 takes two characters from offset 5, "03", so month() gives
    // 3.
    static const int starts[] = {0, 5, 8};
    static const int lengths[] = {4, 2, 2};
    sqlite3_result_int(ctx, canonical.mid(starts[part], lengths[part]).toInt());
}

void YearFn(sqlite3_context* c, int n, sqlite3_value** v)
{
    DatePart(c, n, v, 0);
}
void MonthFn(sqlite3_context* c, int n, sqlite3_value** v)
{
    DatePart(c, n, v, 1);
}
void DayFn(sqlite3_context* c, int n, sqlite3_value** v)
{
    DatePart(c, n, v, 2);
}

// gbk(text): the text's bytes in the shop's code page, so that an order by it is the list's
// byte-wise text order.
void GbkFn(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto* raw = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    // The byte count is passed along so that a text holding a zero character is not cut short
    // there.
    const QByteArray bytes = text::ToGbk(QString::fromUtf8(raw ? raw : "", sqlite3_value_bytes(argv[0])));
    // A blob result is compared byte by byte, which gives the order wanted. SQLITE_TRANSIENT makes
    // the engine copy the bytes before this local array goes away.
    sqlite3_result_blob(ctx, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

// tw_units2(x), tw_units8(x): the sum of figures in whole units of 10^-2 or 10^-8, each
// rounded half away from zero (x * scale + (x > 0) - 0.5, cut toward zero, as the engine casts
// it). One call a row, as the engine's own sum(), instead of the arithmetic and the cast written
// out per row. Null when a figure is a text (its leading number is for an exact sum of the
// texts) or a sum leaves 64 bits.
struct UnitSum
{
    // Starts at zero without a constructor, because the engine clears the aggregate's memory when
    // it first hands it out.
    qint64 units;
    // Once set it stays set for the group, so later rows are skipped and the result is null.
    bool spoiled;
};

void UnitsStep(sqlite3_context* context, int, sqlite3_value** values)
{
    // The same block comes back for each row of a group; it is null only when the engine has no
    // memory for it.
    auto* sum = static_cast<UnitSum*>(sqlite3_aggregate_context(context, sizeof(UnitSum)));
    if (!sum || sum->spoiled)
        return;
    switch (sqlite3_value_type(values[0])) {
    case SQLITE_NULL:
        return;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        break;
    default:
        sum->spoiled = true;
        return;
    }
    const double x = sqlite3_value_double(values[0]);
    // The scale arrives as the function's user data, 100 or 100000000. With scale 100, 0.125 gives
    // 12.5 + 1 - 0.5 = 13 and -0.125 gives -12.5 + 0 - 0.5 = -13; zero gives -0.5, which the cast
    // cuts to 0.
    const double scaled = x * *static_cast<const double*>(sqlite3_user_data(context)) + (x > 0 ? 1 : 0) - 0.5;
    // The bound lies just under 2^63, so the cast to 64 bits is defined. Written as a negated
    // "less than", the test also catches a value that is not a number. The addition is checked
    // separately, since two figures that fit can have a sum that does not.
    if (!(std::abs(scaled) < 9e18) || __builtin_add_overflow(sum->units, static_cast<qint64>(scaled), &sum->units))
        sum->spoiled = true;
}

void UnitsFinal(sqlite3_context* context)
{
    // Size 0 asks for the block without creating one, so it is null when no row was stepped. Such
    // an empty group gives 0, as does a group of nulls, where the engine's own sum() would give
    // null.
    auto* sum = static_cast<UnitSum*>(sqlite3_aggregate_context(context, 0));
    if (sum && sum->spoiled)
        sqlite3_result_null(context);
    else
        sqlite3_result_int64(context, sum ? sum->units : 0);
}

// tw_ids(x, ...): the whole numbers of every row, in the order the rows came, packed as 64-bit
// integers of this machine in one blob; a list's ids read in the engine's own loop.
void IdsStep(sqlite3_context* context, int argc, sqlite3_value** values)
{
    // The engine's block holds just a pointer, because that memory is released without running
    // destructors. It starts as null, and the list is made at the first row.
    auto** ids = static_cast<std::vector<qint64>**>(sqlite3_aggregate_context(context, sizeof(void*)));
    if (!ids)
        return;
    if (!*ids)
        *ids = new std::vector<qint64>;
    // The values of one row lie next to each other: tw_ids(a, b) over the rows (1, 2) and (3, 4)
    // packs 1, 2, 3, 4. A null is stored as 0, so it cannot be told from a real 0.
    for (int i = 0; i < argc; ++i)
        (*ids)->push_back(sqlite3_value_int64(values[i]));
}

// Also called when the statement is stopped half-way, so the list is always let go.
void IdsFinal(sqlite3_context* context)
{
    auto** ids = static_cast<std::vector<qint64>**>(sqlite3_aggregate_context(context, 0));
    // No rows gives an empty blob and not null.
    if (!ids || !*ids) {
        sqlite3_result_zeroblob(context, 0);
        return;
    }
    // The engine has to take its own copy, as the list is deleted on the next line.
    sqlite3_result_blob64(context, (*ids)->data(), (*ids)->size() * sizeof(qint64), SQLITE_TRANSIENT);
    delete *ids;
    *ids = nullptr;
}

// Functions belong to one connection, so this has to run on each handle after it is opened; a
// statement that uses one of them fails to prepare on a handle without them.
void AddFunctions(sqlite3* handle)
{
    // Static because the engine keeps the address, not the value, and UnitsStep reads through it
    // as long as the connection lives.
    static const double fen = 100;
    static const double units8 = 100000000;
    sqlite3_create_function(handle, "tw_units2", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, const_cast<double*>(&fen),
                            nullptr, UnitsStep, UnitsFinal);
    sqlite3_create_function(handle, "tw_units8", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, const_cast<double*>(&units8),
                            nullptr, UnitsStep, UnitsFinal);
    // The -1 lets the function take a varying number of arguments, so several columns can be
    // packed in one pass.
    sqlite3_create_function(handle, "tw_ids", -1, SQLITE_UTF8, nullptr, nullptr, IdsStep, IdsFinal);
    sqlite3_create_function(handle, "year", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, YearFn, nullptr, nullptr);
    sqlite3_create_function(handle, "month", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, MonthFn, nullptr, nullptr);
    sqlite3_create_function(handle, "day", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, DayFn, nullptr, nullptr);
    sqlite3_create_function(handle, "gbk", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, GbkFn, nullptr, nullptr);
}

QString EngineMessage(sqlite3* handle)
{
    return QString::fromUtf8(sqlite3_errmsg(handle));
}

// Prepares one statement; throws with the engine's message.
sqlite3_stmt* PrepareText(sqlite3* handle, const QString& sql)
{
    const QByteArray text = TranslateStatement(sql).toUtf8();
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    // On failure the engine leaves stmt null, so there is nothing to finalize before the throw.
    if (sqlite3_prepare_v2(handle, text.constData(), static_cast<int>(text.size()), &stmt, &tail) != SQLITE_OK)
        throw CDBException(EngineMessage(handle));
    // Text with nothing but blanks or a comment prepares without error but yields no statement.
    if (!stmt)
        throw CDBException(QStringLiteral("empty statement"));
    // The engine compiles just the first statement and points tail at the rest. "delete from a; "
    // passes, while "delete from a; delete from b" is refused instead of silently losing its
    // second half. A comment after the semicolon is refused too.
    for (const char* p = tail; p && *p; ++p) {
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != ';') {
            sqlite3_finalize(stmt);
            throw CDBException(QStringLiteral("only one statement may be run at a time"));
        }
    }
    return stmt;
}

// Binds the parameters of a prepared statement; on failure finalizes it and throws.
void BindAll(sqlite3* handle, sqlite3_stmt* stmt, const QVariantList& params)
{
    if (sqlite3_bind_parameter_count(stmt) != params.size()) {
        sqlite3_finalize(stmt);
        throw CDBException(QStringLiteral("statement expects %1 parameters, %2 given")
                               .arg(sqlite3_bind_parameter_count(stmt))
                               .arg(params.size()));
    }
    for (int i = 0; i < params.size(); ++i) {
        const QVariant& v = params[i];
        int rc = SQLITE_OK;
        if (v.isNull()) {
            // The engine numbers parameters from 1 and the list counts from 0, hence i + 1 in each
            // bind.
            rc = sqlite3_bind_null(stmt, i + 1);
        } else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong) {
            rc = sqlite3_bind_int64(stmt, i + 1, v.toLongLong());
        } else if (v.typeId() == QMetaType::Double) {
            rc = sqlite3_bind_double(stmt, i + 1, v.toDouble());
        } else {
            // Whatever is not null, a signed whole number or a double is bound as text. A bool
            // therefore arrives as "true" or "false" and does not equal a stored 1 or 0.
            const QByteArray s = v.toString().toUtf8();
            rc = sqlite3_bind_text(stmt, i + 1, s.constData(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK) {
            sqlite3_finalize(stmt);
            throw CDBException(EngineMessage(handle));
        }
    }
}

// Prepares one statement with its parameters bound; throws with the engine's message.
sqlite3_stmt* Prepare(sqlite3* handle, const QString& sql, const QVariantList& params)
{
    sqlite3_stmt* stmt = PrepareText(handle, sql);
    // No cleanup is needed here if this throws, because BindAll has finalized the statement by
    // then.
    BindAll(handle, stmt, params);
    return stmt;
}

// Statements a connection keeps prepared.
constexpr size_t kKeptStatements = 8;

QString ColumnText(sqlite3_stmt* stmt, int i)
{
    // The stored type of this row's value decides the form, not the column's declared type. Null
    // becomes a null QString, which callers can tell from an empty text with isNull().
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_NULL:
        return QString();
    case SQLITE_INTEGER:
        return QString::number(sqlite3_column_int64(stmt, i));
    case SQLITE_FLOAT:
        // In the form the program wrote it: 200000 reads "200000", never "2e+05".
        return text::FormatG(sqlite3_column_double(stmt, i));
    default: {
        // The text is fetched before its length: the fetch may convert the value, and the byte
        // count has to be that of the converted form.
        const auto* raw = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        return QString::fromUtf8(raw, sqlite3_column_bytes(stmt, i));
    }
    }
}

} // namespace

sqlite3* OpenReadOnly(const QString& file)
{
    sqlite3* handle = nullptr;
    // Opening does not read the file's contents, so a file that is not a database shows itself at
    // the first statement and not here.
    if (sqlite3_open_v2(file.toUtf8().constData(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr) !=
        SQLITE_OK) {
        // The engine usually hands out a handle even when opening fails, and it has to be closed
        // all the same; closing null does nothing.
        sqlite3_close(handle);
        return nullptr;
    }
    sqlite3_busy_timeout(handle, kBusyMilliseconds);
    AddFunctions(handle);
    return handle;
}

void CloseHandle(sqlite3* handle)
{
    // With the v2 call, a handle that still has unfinished statements stays alive until the last
    // of them is finalized, so a Cursor may outlive this call.
    if (handle)
        sqlite3_close_v2(handle);
}

Cursor::Cursor(sqlite3* handle, const QString& sql, const QVariantList& params)
    : m_handle(handle), m_stmt(Prepare(handle, sql, params))
{
}

// The database must outlive the cursor, since the destructor asks it for its current handle.
Cursor::Cursor(CDatabase& database, const QString& sql, const QVariantList& params)
    : m_handle(database.Handle()), m_stmt(nullptr), m_keeper(&database), m_sql(sql)
{
    if (!m_handle)
        throw CDBException(QStringLiteral("不能打开数据库"));
    // Taking removes the statement from the database's list, so two cursors open on the same text
    // never share one: the second finds nothing and prepares its own.
    m_stmt = database.TakePrepared(sql);
    if (!m_stmt)
        m_stmt = PrepareText(m_handle, sql);
    // If this throws, the statement is finalized and the destructor does not run, so it is neither
    // leaked nor put back in the list.
    BindAll(m_handle, m_stmt, params);
}

Cursor::~Cursor()
{
    // The statement goes back only if the database still has the connection it was made on. After
    // a Close or a new Open the handles differ, and the statement is finalized below, which also
    // lets the old connection go.
    if (m_keeper && m_stmt && m_keeper->Handle() == m_handle) {
        // The reset ends the read and its lock on the file; without it a kept statement could hold
        // up writers. Clearing the bindings frees the copied values and leaves nothing for the
        // next user.
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        m_keeper->KeepPrepared(m_sql, m_stmt);
        return;
    }
    sqlite3_finalize(m_stmt);
}

bool Cursor::Next()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw CDBException(EngineMessage(m_handle));
}

QByteArray Cursor::Blob(int column) const
{
    // An empty blob also comes back as a null pointer, so null and empty both give an empty array.
    const void* data = sqlite3_column_blob(m_stmt, column);
    return data ? QByteArray(static_cast<const char*>(data), sqlite3_column_bytes(m_stmt, column)) : QByteArray();
}

int Cursor::Columns() const
{
    return sqlite3_column_count(m_stmt);
}

QString Cursor::Text(int column) const
{
    return ColumnText(m_stmt, column);
}

// The view points into the engine's memory. It holds until the next call to Next, a read that
// converts the same column, or the end of the cursor; copy it to keep it longer.
QByteArrayView Cursor::Utf8(int column) const
{
    const auto* raw = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    return raw ? QByteArrayView(raw, sqlite3_column_bytes(m_stmt, column)) : QByteArrayView();
}

// A null reads as 0; use Type to tell the two apart.
qint64 Cursor::Int64(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

double Cursor::Double(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

// Ask for the type before reading the value in another form, because after a conversion the engine
// no longer promises a meaningful answer.
int Cursor::Type(int column) const
{
    return sqlite3_column_type(m_stmt, column);
}

void RegisterDataSource(const QString& name, const QString& databaseFile, const QString& defaultFolder)
{
    // Registering a name again replaces its entry; connections already open are not affected.
    Registry().insert(name, DataSource{databaseFile, defaultFolder});
}

QString DataSourceFile(const QString& name)
{
    return Registry().value(name).file;
}

void ForgetDataSources()
{
    Registry().clear();
}

// Turns "2024/3/5 9:07" into "2024-03-05 09:07:00", and a date alone into midnight of that day.
// With the fixed width, text order is time order, and DatePart can cut by position. An empty
// result means the text is not a date; a two-digit year is taken as written, so 24 becomes 0024.
QString CanonicalDateTime(const QString& text)
{
    static const QRegularExpression re(
        QStringLiteral(R"(^\s*(\d{1,4})[-/](\d{1,2})[-/](\d{1,2})(?:[ T]+(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?)?\s*$)"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return QString();
    const int y = m.captured(1).toInt();
    const int mo = m.captured(2).toInt();
    const int d = m.captured(3).toInt();
    // Groups that did not take part in the match are empty, and toInt makes them 0.
    const int h = m.captured(4).toInt();
    const int mi = m.captured(5).toInt();
    const int s = m.captured(6).toInt();
    // The pattern checks just the number of digits; this refuses values such as 30 February, year
    // 0 or 24:00.
    if (!QDate::isValid(y, mo, d) || h > 23 || mi > 59 || s > 59)
        return QString();
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
}

namespace {

struct EngineCause
{
    const char* pattern; // lower case, found anywhere in the engine's text
    const char* chinese;
};

// The causes a till meets, the most telling first: several can show in one text.
const EngineCause kEngineCauses[] = {
    {"readonly database", "数据库文件是只读的，这次的改动没有保存。请让管理员检查程序文件夹中数据库文件的写入权限。"},
    {"read-only", "数据库文件是只读的，这次的改动没有保存。请让管理员检查程序文件夹中数据库文件的写入权限。"},
    {"database or disk is full", "磁盘已满，这次的改动没有保存。请腾出磁盘空间后再试。"},
    {"no space left", "磁盘已满，这次的改动没有保存。请腾出磁盘空间后再试。"},
    {"could not extend file", "数据库服务器的磁盘已满，这次的改动没有保存。请让管理员腾出空间后再试。"},
    {"database is locked", "数据库正被另一个程序使用，这次的改动没有保存。请稍等片刻再试。"},
    {"database table is locked", "数据库正被另一个程序使用，这次的改动没有保存。请稍等片刻再试。"},
    {"disk i/o error", "读写数据库文件时磁盘出错，这次的改动没有保存。请检查磁盘后再试。"},
    {"malformed", "数据库文件已损坏。请让管理员用备份恢复数据库。"},
    {"file is not a database", "数据库文件已损坏或不是本程序的数据库。请让管理员用备份恢复数据库。"},
    {"unable to open database", "不能打开数据库文件。请检查程序文件夹中的数据库文件是否还在，以及它的权限。"},
    {"no such table", "数据库中缺少本程序要用的表，它可能不是本程序的数据库。请让管理员检查数据库文件。"},
    {"no such column", "数据库中缺少本程序要用的列，它可能不是本程序的数据库。请让管理员检查数据库文件。"},
    {"unique constraint", "要保存的内容与已有的记录重复，这次的改动没有保存。"},
    {"shutting down", "数据库服务器正在关闭，这次的改动没有保存。请等服务器重新启动后再试。"},
    {"starting up", "数据库服务器正在启动，这次的改动没有保存。请稍等片刻再试。"},
    {"administrator command", "数据库服务器被管理员停下了，这次的改动没有保存。请等服务器重新启动后再试。"},
    {"statement timeout", "数据库服务器没有在规定时间内回应，这次的改动没有保存。请稍后再试。"},
    {"timeout expired", "连接数据库服务器超时，这次的改动没有保存。请检查网络和服务器后再试。"},
    {"timed out", "数据库服务器没有在规定时间内回应，这次的改动没有保存。请检查网络和服务器后再试。"},
    {"password authentication failed", "数据库服务器拒绝了登录（用户名或密码不对）。请让管理员检查连接设置。"},
    {"does not exist", "数据库服务器上缺少本程序要用的数据库、表或用户。请让管理员检查连接设置和数据库。"},
    {"deadlock", "另一台收银机同时在改同一批数据，这次的改动没有保存。请再试一次。"},
    {"could not serialize", "另一台收银机同时在改同一批数据，这次的改动没有保存。请再试一次。"},
    {"connection refused", "连接不上数据库服务器，这次的改动没有保存。请检查服务器是否开着以及网络后再试。"},
    {"could not connect", "连接不上数据库服务器，这次的改动没有保存。请检查服务器是否开着以及网络后再试。"},
    {"could not translate host name", "找不到数据库服务器的地址，这次的改动没有保存。请检查网络和连接设置。"},
    {"server closed the connection", "与数据库服务器的连接断了，这次的改动没有保存。请检查网络和服务器后再试。"},
    {"no connection to the server", "与数据库服务器的连接断了，这次的改动没有保存。请检查网络和服务器后再试。"},
    {"connection to server", "连接不上数据库服务器，这次的改动没有保存。请检查网络和服务器后再试。"},
    {"not open", "数据库没有打开，这次的改动没有保存。请关闭窗口后重新打开再试。"},
};

// Looks for a character from U+4E00 to U+9FFF; Chinese punctuation alone does not count.
bool HasChinese(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    }
    return false;
}

} // namespace

// Puts an explanation on the first line and keeps the engine's own words below it. Calling it
// again on its own result changes nothing, so a message may pass through several layers.
QString ExplainEngineError(const QString& engineText)
{
    const QString text = engineText.trimmed();
    const QString lower = text.toLower();
    // The first entry that matches wins, so the order of the table matters. A text with both
    // "connection to server" and "password authentication failed" is explained as a refused login,
    // because that entry stands earlier.
    for (const EngineCause& cause : kEngineCauses) {
        if (lower.contains(QLatin1String(cause.pattern))) {
            const QString chinese = QString::fromUtf8(cause.chinese);
            // A text the program has explained already is not explained twice.
            if (text.startsWith(chinese))
                return text;
            return chinese + QLatin1Char('\n') + text;
        }
    }
    // Text that already holds Chinese is taken as written for the user, which includes the general
    // explanation added below on an earlier call.
    if (text.isEmpty() || HasChinese(text))
        return text;
    return QStringLiteral("数据库不接受这项操作，这次的改动没有保存。请记下下面的原文并告诉管理员。") +
           QLatin1Char('\n') + text;
}

// Rewrites date literals between # signs as quoted text: "d > #2024/3/5#" becomes "d > '2024-03-05
// 00:00:00'". Everything else is copied as it stands.
QString TranslateStatement(const QString& sql)
{
    if (!sql.contains(QLatin1Char('#')))
        return sql;
    QString out;
    out.reserve(sql.size() + 16);
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = sql[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('[')) {
            // Copy a quoted text or a bracketed name unchanged, with doubled quotes inside.
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            out += c;
            ++i;
            while (i < n) {
                out += sql[i];
                if (sql[i] == close) {
                    // A doubled quote is part of the text and does not end it: in 'it''s #1' both
                    // quotes are copied and the scan stays inside, so the # is left alone.
                    // Brackets have no such doubling here.
                    if (close != QLatin1Char(']') && i + 1 < n && sql[i + 1] == close) {
                        out += sql[++i];
                    } else {
                        break;
                    }
                }
                ++i;
            }
            // i stands on the closing mark, and the loop's own step moves past it. If the mark is
            // missing, i is already at the end and the loop stops.
            continue;
        }
        if (c == QLatin1Char('#')) {
            const qsizetype end = sql.indexOf(QLatin1Char('#'), i + 1);
            // With no second # the search gives -1 and the sign is copied as an ordinary
            // character. The same happens when the text between is not a date, and the scan goes
            // on right after the first #.
            if (end > i) {
                const QString canonical = CanonicalDateTime(sql.mid(i + 1, end - i - 1));
                if (!canonical.isEmpty()) {
                    out += QLatin1Char('\'') + canonical + QLatin1Char('\'');
                    i = end;
                    continue;
                }
            }
        }
        out += c;
    }
    return out;
}

} // namespace db

CDatabase::~CDatabase()
{
    // An exception that left a destructor would end the program.
    try {
        Close();
    } catch (const CDBException&) {
        // A workbook that cannot be written here has no one left to tell.
    }
}

bool CDatabase::Open(const QString& dataSourceName, bool exclusive, bool readOnly, const QString& connect,
                     bool useCursorLib)
{
    Q_UNUSED(exclusive);
    Q_UNUSED(useCursorLib);
    Q_UNUSED(connect); // the engine's files carry no password of their own
    // Closing first means that a failed Open leaves the object closed, not still joined to the
    // earlier source.
    Close();
    m_openError.clear();
    const QString file = db::DataSourceFile(dataSourceName);
    if (file.isEmpty())
        return false;
    // When a connection string is found for the file, the server is used and the file itself is
    // not opened.
    const QString server = db::ServerConnectionFor(file);
    if (!server.isEmpty()) {
        // Held locally until Connect succeeds, so m_server is not set to a connection that failed.
        std::unique_ptr<db::ServerConnection, db::ServerConnectionDeleter> connection(new db::ServerConnection);
        try {
            connection->Connect(server);
        } catch (const CDBException& e) {
            m_openError = e.m_strError;
            return false;
        }
        m_server = std::move(connection);
        m_file = file;
        return true;
    }
    sqlite3* handle = nullptr;
    // Without the create flag, a missing file is an error and not a new empty database.
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(file.toUtf8().constData(), &handle, flags, nullptr) != SQLITE_OK) {
        sqlite3_close(handle);
        return false;
    }
    // Before anything touches the file: another connection's lock is waited for, not taken as a
    // broken database.
    sqlite3_busy_timeout(handle, db::kBusyMilliseconds);
    // Touch the file now, so that a file that is not a database fails here and not later.
    const char* setup = "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; PRAGMA foreign_keys=OFF;"
                        "SELECT count(*) FROM sqlite_master;";
    if (sqlite3_exec(handle, setup, nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(handle);
        return false;
    }
    db::AddFunctions(handle);
    m_db = handle;
    m_file = file;
    return true;
}

// False means either that none of the tables is there or that the question could not be answered.
bool CDatabase::HasAnyTable(const QStringList& tables)
{
    if (m_server) {
        try {
            return m_server->HasAnyTable(tables);
        } catch (const CDBException& e) {
            m_openError = e.m_strError;
            return false;
        }
    }
    if (!m_db)
        return false;
    for (const QString& table : tables) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, "select 1 from sqlite_master where type='table' and name=? collate nocase", -1,
                               &stmt, nullptr) != SQLITE_OK)
            return false;
        const QByteArray name = table.toUtf8();
        // The name is bound as a value, and the statement compares without regard to letter case,
        // so "USER" also finds a table made as "user".
        sqlite3_bind_text(stmt, 1, name.constData(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        const bool found = sqlite3_step(stmt) == SQLITE_ROW;
        sqlite3_finalize(stmt);
        if (found)
            return true;
    }
    return false;
}

// The caller owns the statement from here on and must give it back through KeepPrepared or
// finalize it.
sqlite3_stmt* CDatabase::TakePrepared(const QString& sql)
{
    for (auto it = m_prepared.begin(); it != m_prepared.end(); ++it) {
        if (it->first == sql) {
            sqlite3_stmt* stmt = it->second;
            m_prepared.erase(it);
            return stmt;
        }
    }
    return nullptr;
}

// Takes over the statement, which should be reset by then. The newest goes to the front, so the
// ninth pushes out the one that was returned longest ago. The same text can be in the list twice
// if two cursors ran it at once.
void CDatabase::KeepPrepared(const QString& sql, sqlite3_stmt* stmt)
{
    m_prepared.insert(m_prepared.begin(), {sql, stmt});
    if (m_prepared.size() > db::kKeptStatements) {
        sqlite3_finalize(m_prepared.back().second);
        m_prepared.pop_back();
    }
}

void CDatabase::Close()
{
    // Kept statements go first, since one left over would keep the engine's connection alive after
    // it is closed below.
    for (const auto& kept : m_prepared)
        sqlite3_finalize(kept.second);
    m_prepared.clear();
    if (m_sheet)
        CloseSheet();
    // Leaving the server rolls back what a group left open.
    m_server.reset();
    if (m_db) {
        // Autocommit is off while a transaction is open. It is rolled back explicitly because a
        // cursor still in use would keep the closed connection alive, and the transaction's lock
        // with it.
        if (!sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    m_file.clear();
}

void CDatabase::ExecuteSQL(const QString& sql, const QVariantList& params)
{
    if (m_sheet) {
        ExecuteSheet(sql, params);
        return;
    }
    if (m_server) {
        m_server->Execute(sql, params);
        return;
    }
    if (!m_db)
        throw CDBException(QStringLiteral("the connection is not open"));
    sqlite3_stmt* stmt = db::Prepare(m_db, sql, params);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
        throw CDBException(db::EngineMessage(m_db));
}

void CDatabase::BeginTrans()
{
    if (m_server) {
        m_server->Begin();
        return;
    }
    // IMMEDIATE takes the write lock at the start. Any wait for another writer happens here,
    // before work is done, and not at the first change, where a reader turning writer can be
    // refused.
    ExecuteSQL(QStringLiteral("BEGIN IMMEDIATE"));
}

db::PendingCommit CDatabase::ResolvePendingCommit()
{
    return m_server ? m_server->ResolvePendingCommit() : db::PendingCommit::None;
}

void CDatabase::HoldTableUntilCommit(const QString& table)
{
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    // A table name cannot be a bound parameter and goes into the statement's text, so it is held
    // to letters, digits and underscores first.
    if (!plainName.match(table).hasMatch())
        throw CDBException(QStringLiteral("invalid table name %1").arg(table));
    // Just the server needs a lock of its own. In a file, the transaction from BeginTrans already
    // keeps other writers out of the whole database, so it is enough to check that the connection
    // is open.
    if (m_server)
        m_server->ExecuteNative(QStringLiteral("lock table %1 in exclusive mode").arg(table.toLower()));
    else if (!m_db)
        throw CDBException(QStringLiteral("the connection is not open"));
}

void CDatabase::CommitTrans()
{
    if (m_server) {
        m_server->Commit();
        return;
    }
    // If another connection's lock makes this fail, the transaction stays open: the caller can
    // commit again or call Rollback.
    ExecuteSQL(QStringLiteral("COMMIT"));
}

void CDatabase::Rollback()
{
    if (m_server) {
        m_server->Rollback();
        return;
    }
    // The engine refuses a ROLLBACK outside a transaction, and some errors, such as a full disk,
    // may already have rolled back by themselves. The check makes this call harmless in both
    // cases.
    if (m_db && !sqlite3_get_autocommit(m_db))
        ExecuteSQL(QStringLiteral("ROLLBACK"));
}

qint64 CDatabase::LastInsertId()
{
    if (m_server)
        return m_server->LastInsertId();
    if (!m_db)
        throw CDBException(QStringLiteral("the connection is not open"));
    // Counts inserts on this connection alone, and is 0 before the first one.
    return sqlite3_last_insert_rowid(m_db);
}

bool CRecordset::Open(int openType, const QString& sql, const QVariantList& params)
{
    Q_UNUSED(openType);
    // Drops the earlier result first, so a statement that fails to prepare leaves an empty, closed
    // set and not old rows.
    Close();
    if (!m_database || !m_database->IsOpen())
        throw CDBException(QStringLiteral("the connection is not open"));
    if (m_database->Sheet()) {
        m_database->QuerySheet(sql, params, m_names, m_rows);
        m_open = true;
        return true;
    }
    if (m_database->m_server) {
        try {
            m_database->m_server->Query(sql, params, m_names, m_rows);
        } catch (...) {
            // The query may have filled part of the names or rows before it failed; they are
            // cleared before the error goes on.
            Close();
            throw;
        }
        m_open = true;
        return true;
    }
    sqlite3* handle = m_database->Handle();
    sqlite3_stmt* stmt = db::Prepare(handle, sql, params);
    const int columns = sqlite3_column_count(stmt);
    for (int i = 0; i < columns; ++i)
        m_names << QString::fromUtf8(sqlite3_column_name(stmt, i));
    // The rows are read at once, so no read lock outlives this call and a later write on
    // another connection never waits for this set.
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        QStringList row;
        row.reserve(columns);
        for (int i = 0; i < columns; ++i)
            row << db::ColumnText(stmt, i);
        m_rows << std::move(row);
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) {
        // An error half-way discards the rows read so far, so a caller never sees a partial list
        // as if it were whole.
        const QString message = db::EngineMessage(handle);
        Close();
        throw CDBException(message);
    }
    m_open = true;
    return true;
}

void CRecordset::Close()
{
    m_open = false;
    m_names.clear();
    m_rows.clear();
    m_row = 0;
}

void CRecordset::MoveNext()
{
    // Stops one past the last row, so further calls at the end do nothing.
    if (m_row < m_rows.size())
        ++m_row;
}

// Letter case is ignored, and when two columns share a name the first one is found; the later one
// can be reached by index.
int CRecordset::IndexOf(const QString& name) const
{
    for (int i = 0; i < m_names.size(); ++i) {
        if (m_names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void CRecordset::GetFieldValue(int index, QString& value) const
{
    if (IsEOF() || index < 0 || index >= m_names.size())
        throw CDBException(QStringLiteral("invalid column %1").arg(index));
    value = m_rows[m_row].value(index); // a sheet's row leaves out its empty fields at the end
}

void CRecordset::GetFieldValue(const QString& name, QString& value) const
{
    const int index = IndexOf(name);
    if (index < 0)
        throw CDBException(QStringLiteral("no column named %1").arg(name));
    GetFieldValue(index, value);
}

// The reference points into the set itself and ends with the next Open or Close. A sheet's row may
// be shorter than the list of names, so check its size before indexing.
const QStringList& CRecordset::Row() const
{
    if (IsEOF())
        throw CDBException(QStringLiteral("no current row"));
    return m_rows[m_row];
}

QString CRecordset::Field(int index) const
{
    QString v;
    GetFieldValue(index, v);
    return v;
}

QString CRecordset::Field(const QString& name) const
{
    QString v;
    GetFieldValue(name, v);
    return v;
}
