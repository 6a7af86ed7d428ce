#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// A statement the database engine rejected, with the engine's own message.
class CDBException : public std::exception
{
public:
    explicit CDBException(QString message) : m_strError(std::move(message)), m_utf8(m_strError.toUtf8()) {}
    const char* what() const noexcept override { return m_utf8.constData(); }

    QString m_strError;

private:
    QByteArray m_utf8;
};

class CDatabase;

namespace db {

// The data-source registry: a data-source name stands for one database file. It is filled at
// every start, so it needs no store of its own.
void RegisterDataSource(const QString& name, const QString& databaseFile, const QString& defaultFolder);
QString DataSourceFile(const QString& name);
void ForgetDataSources();

// Access-shaped statement text turned into what the engine runs: "#y-m-d h:m:s#" date literals
// become quoted canonical date-time texts. Quoted texts and bracketed names are left alone.
QString TranslateStatement(const QString& sql);

// "YYYY-MM-DD HH:MM:SS" from a date or date-time text written with or without leading zeros;
// empty when the text is not a date.
QString CanonicalDateTime(const QString& text);

// A connection of its own, read-only, to an engine file, with the statements' functions; for
// reading a large result beside the window's connection (another thread may use it). nullptr
// when the file cannot be opened. Close it with CloseHandle.
sqlite3* OpenReadOnly(const QString& file);
void CloseHandle(sqlite3* handle);

// A forward-only cursor over one statement of an engine connection, one row at a time, for
// results too large to hold. Throws CDBException when the engine rejects the statement or
// fails while stepping (an interrupted statement fails too).
class Cursor
{
public:
    Cursor(sqlite3* handle, const QString& sql, const QVariantList& params = {});
    // On the connection of an open engine file, whose statements of the same text are kept
    // prepared from one run to the next (a window's repeated small queries).
    Cursor(CDatabase& database, const QString& sql, const QVariantList& params = {});
    ~Cursor();
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    bool Next(); // the next row; false after the last
    int Columns() const;
    // A column of the current row, as CRecordset reads it.
    QString Text(int column) const;
    // The column's text as the engine holds it (UTF-8), valid until the next row; empty for NULL.
    QByteArrayView Utf8(int column) const;
    qint64 Int64(int column) const;
    double Double(int column) const;
    QByteArray Blob(int column) const;
    // The engine's type of the column's value: SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, ...
    int Type(int column) const;

private:
    sqlite3* m_handle;
    sqlite3_stmt* m_stmt;
    CDatabase* m_keeper = nullptr;
    QString m_sql;
};

// What the cashier reads when a database statement or connection fails: a Chinese line saying
// what happened and what to do, then the engine's own text. A text that is the program's own
// Chinese already comes back as it is.
QString ExplainEngineError(const QString& engineText);

// A group whose commit was sent to a server whose answer never came, nor could be asked for: the
// server may yet have stored it.
enum class PendingCommit
{
    None,         // no such group
    Committed,    // it was stored after all
    NotCommitted, // it was not stored
    Unknown       // the server cannot be asked yet
};

class SheetConnection;  // platform/db/SpreadsheetDriver.h
class ServerConnection; // platform/db/ServerDriver.h
struct ServerConnectionDeleter
{
    void operator()(ServerConnection* connection) const;
};
struct SheetConnectionDeleter
{
    void operator()(SheetConnection* connection) const;
};

} // namespace db

// A connection to one database, opened by data-source name.
class CDatabase
{
public:
    CDatabase() = default;
    ~CDatabase();
    CDatabase(const CDatabase&) = delete;
    CDatabase& operator=(const CDatabase&) = delete;

    // connect is "ODBC;UID=...;PWD=...". Returns false when the source is unknown, the file is
    // missing, or it is not a database, or when the source is on a server (platform/db/
    // ServerDriver.h) that cannot be reached; OpenError() then says why. Never creates a file.
    bool Open(const QString& dataSourceName, bool exclusive = false, bool readOnly = false,
              const QString& connect = QStringLiteral("ODBC;"), bool useCursorLib = true);
    bool IsOpen() const { return m_db != nullptr || m_sheet != nullptr || m_server != nullptr; }
    // Whether the open file holds at least one of these tables (names ignore letter case).
    bool HasAnyTable(const QStringList& tables);
    // Closing a workbook connection writes the workbook when a statement changed it; a write
    // that fails throws CDBException (the connection is closed all the same).
    void Close();

    enum : unsigned
    {
        openReadOnly = 0x0002,
        noOdbcDialog = 0x0008
    };
    // Opens a connection string "DRIVER={...};...;DBQ=file" on the spreadsheet driver
    // (platform/db/SpreadsheetDriver.h). Throws CDBException when the driver is not installed
    // or the file cannot be opened as a workbook.
    bool OpenEx(const QString& connect, unsigned options = 0);
    db::SheetConnection* Sheet() const { return m_sheet.get(); }

    // Runs one statement; "?" marks the bound parameters, in order. Throws CDBException.
    void ExecuteSQL(const QString& sql, const QVariantList& params = {});

    // A group of statements stored whole or not at all.
    void BeginTrans();
    void CommitTrans();
    void Rollback();

    // Asks the server about a group whose commit went unanswered (see db::PendingCommit); a file
    // database has none.
    db::PendingCommit ResolvePendingCommit();

    // Keeps other connections from writing the table until this one's group ends, so a value read
    // from it inside the group (the next counter) is this connection's alone. A file database's
    // group holds the whole file already. The name is one of the program's tables, never input.
    void HoldTableUntilCommit(const QString& table);

    // The id the last insert on this connection drew from an auto-number column. Throws
    // CDBException.
    qint64 LastInsertId();

    QString GetDatabaseName() const { return m_file; }
    QString OpenError() const { return m_openError; }
    sqlite3* Handle() const { return m_db; }
    // Whether the connection is to a server (platform/db/ServerDriver.h).
    bool OnServer() const { return m_server != nullptr; }

private:
    friend class db::Cursor;
    // Statements kept prepared for db::Cursor, the last used first; finalized on closing.
    sqlite3_stmt* TakePrepared(const QString& sql);
    void KeepPrepared(const QString& sql, sqlite3_stmt* stmt);
    std::vector<std::pair<QString, sqlite3_stmt*>> m_prepared;

    friend class CRecordset;
    void CloseSheet();
    void ExecuteSheet(const QString& sql, const QVariantList& params);
    void QuerySheet(const QString& sql, const QVariantList& params, QStringList& names, QVector<QStringList>& rows);

    sqlite3* m_db = nullptr;
    QString m_file;
    QString m_openError;
    std::unique_ptr<db::SheetConnection, db::SheetConnectionDeleter> m_sheet;
    std::unique_ptr<db::ServerConnection, db::ServerConnectionDeleter> m_server;
};

// A forward-only result. Every column reads as text: NULL as "", integers in decimal, other
// numbers in the program's one number form (text::FormatG: "7", "12.5", "200000"), date-times
// as "YYYY-MM-DD HH:MM:SS".
class CRecordset
{
public:
    enum OpenType
    {
        forwardOnly = 3
    };

    explicit CRecordset(CDatabase* database) : m_database(database) {}

    // Throws CDBException when the engine rejects the statement.
    bool Open(int openType, const QString& sql, const QVariantList& params = {});
    bool IsOpen() const { return m_open; }
    void Close();

    bool IsEOF() const { return !m_open || m_row >= m_rows.size(); }
    void MoveNext();

    void GetFieldValue(int index, QString& value) const;
    void GetFieldValue(const QString& name, QString& value) const;
    QString Field(int index) const;
    QString Field(const QString& name) const;
    // Every column of the current row, in order, without copying them one by one. A row of a
    // sheet leaves out its empty fields at the end.
    const QStringList& Row() const;

    short GetODBCFieldCount() const { return static_cast<short>(m_names.size()); }
    QString GetFieldName(int index) const { return m_names.value(index); }

private:
    int IndexOf(const QString& name) const;

    CDatabase* m_database;
    bool m_open = false;
    QStringList m_names;
    QVector<QStringList> m_rows;
    qsizetype m_row = 0;
};
