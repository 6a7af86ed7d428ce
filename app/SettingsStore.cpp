/*
 * Turns setting changes into database updates and matching changes to the working copy. A Change
 * carries both halves: the text for its column and a function that sets the cached field. Store
 * opens a connection and hands over to Write, which groups the changes by row inside one
 * transaction and runs the cache functions before or after it, as each Change asks.
 */
#include "app/SettingsStore.h"

#include "data/DataSources.h"
#include "platform/db/Database.h"
#include "platform/window/MessageBox.h"

#include <QStringList>

#include <array>

namespace settings {

namespace {

const char* RowFilter(Row row)
{
    switch (row) {
    case Row::Login:
        return "update USER_SET set %1 where [id]=1";
    case Row::Options:
        return "update USER_SET set %1 where [directLogin]=6";
    case Row::Shop:
        break;
    }
    return "update INFO set %1 where [id]='1'";
}

template <typename T> std::function<void(AppSettings&)> CacheOf(const Setting<T>& s, const T& value)
{
    // An empty function marks a setting with no cached field; Apply skips it.
    if (!s.cached)
        return {};
    // The value is captured by copy, so the function does not depend on the lifetime of the
    // constructor's argument.
    return [field = s.cached, value](AppSettings& a) { a.*field = value; };
}

void Apply(std::initializer_list<Change> changes, Cache when)
{
    for (const Change& c : changes) {
        if (c.when == when && c.cache)
            c.cache(Settings());
    }
}

} // namespace

QString SelectRow(Row row)
{
    switch (row) {
    case Row::Login:
        return QStringLiteral("select * from [USER_SET] where [id]=1");
    case Row::Options:
        return QStringLiteral("select * from USER_SET where [directLogin]=6");
    case Row::Shop:
        break;
    }
    return QStringLiteral("select * from INFO");
}

QString Name(const Column& column)
{
    return QString::fromLatin1(column.name);
}

Change::Change(const Setting<QString>& s, const QString& value, Cache w)
    : column(s.column), stored(value), cache(CacheOf(s, value)), when(w)
{
}

Change::Change(const Setting<bool>& s, bool value, Cache w)
    : column(s.column), stored(value ? QStringLiteral("1") : QStringLiteral("0")), cache(CacheOf(s, value)), when(w)
{
}

Change::Change(const Setting<int>& s, int value, Cache w)
    : column(s.column), stored(QString::number(value)), cache(CacheOf(s, value)), when(w)
{
}

Change Change::Derived(std::function<void(AppSettings&)> cache, Cache when)
{
    // The null column name makes Write pass over this change when it builds statements, so the row
    // given here has no effect.
    Change c(Setting<QString>{{Row::Shop, nullptr}}, QString(), when);
    c.cache = std::move(cache);
    return c;
}

void Write(CDatabase& database, std::initializer_list<Change> changes, const Statements& alongside)
{
    Apply(changes, Cache::BeforeSave);
    const std::array<Row, 3> rows = {Row::Login, Row::Options, Row::Shop};
    // Stands outside the try block, so a failure to begin does not lead to a rollback.
    database.BeginTrans();
    try {
        if (alongside)
            alongside(database);
        for (Row row : rows) {
            QStringList assignments;
            QVariantList values;
            for (const Change& c : changes) {
                // Columns are matched within their row because names repeat: set2 exists in all
                // three. Changing kUserName, kReceiptLanguage and kUserPower gives two statements,
                // one setting userName and userPower, the other set1.
                if (c.column.row != row || !c.column.name)
                    continue;
                const QString assignment = QStringLiteral("[%1]=?").arg(Name(c.column));
                // One value a column: the server refuses a column set twice in one statement.
                Q_ASSERT(!assignments.contains(assignment));
                assignments << assignment;
                values << c.stored;
            }
            if (!assignments.isEmpty())
                database.ExecuteSQL(QString::fromLatin1(RowFilter(row)).arg(assignments.join(QStringLiteral(", "))),
                                    values);
        }
        database.CommitTrans();
    } catch (...) {
        database.Rollback();
        // Skips the AfterSave step, while fields already set by BeforeSave keep their new values.
        throw;
    }
    Apply(changes, Cache::AfterSave);
}

bool Store(QWidget* owner, std::initializer_list<Change> changes, const Statements& alongside)
{
    CDatabase database;
    if (!data::OpenSettings(database)) {
        Apply(changes, Cache::BeforeSave);
        ShowMessageBox(owner, data::kCannotOpenDatabase);
        return false;
    }
    // A rejected statement leaves here as an exception, so a false result means only that the
    // database could not be opened.
    Write(database, changes, alongside);
    database.Close();
    return true;
}

} // namespace settings
