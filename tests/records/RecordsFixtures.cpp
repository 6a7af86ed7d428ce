/*
 * Writes sales straight into a SQLite file and reads query results back through the program's own
 * database connection. Store opens its own handle and passes every insert to Run, which binds and
 * executes one statement. Numbers and SortedRows go through data::OpenRecords instead, so the file
 * given to Store has to be the one that call opens if they are to see its rows. JoinedForm only
 * builds SQL and its parameters; running them is left to the caller. Failures to open, prepare or
 * insert are thrown as std::runtime_error.
 */
#include "tests/records/RecordsFixtures.h"

#include "admin/ProductText.h"
#include "data/DataSources.h"
#include "platform/db/Database.h"

#include <QDate>
#include <sqlite3.h>
#include <stdexcept>

namespace records_testing {
namespace {

void Run(sqlite3* db, const char* sql, const QVariantList& values)
{
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    for (int i = 0; i < values.size(); ++i) {
        const QVariant& v = values[i];
        // An invalid QVariant is the one way to store NULL. Doubles are bound as numbers, and any
        // other type goes in as UTF-8 text.
        if (!v.isValid()) {
            sqlite3_bind_null(s, i + 1);
        } else if (v.typeId() == QMetaType::Double) {
            sqlite3_bind_double(s, i + 1, v.toDouble());
        } else {
            const QByteArray b = v.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, since b is gone before the step below
            // runs.
            sqlite3_bind_text(s, i + 1, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
        }
    }
    const int rc = sqlite3_step(s);
    sqlite3_finalize(s);
    // A statement that returns a row yields SQLITE_ROW and throws too, so this serves inserts and
    // the like, not selects.
    if (rc != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errmsg(db));
}

} // namespace

records::Statement JoinedForm(const records::QueryCriteria& c, bool showProductCode)
{
    QStringList conditions;
    QVariantList params;
    // Adds a condition and its parameter together, which keeps params in placeholder order. The
    // blank check looks at field while the comparison uses value; they differ only for the
    // product.
    auto text = [&](const QString& column, const QString& field, const QString& value) {
        if (field.trimmed().isEmpty()) {
            // NULL like '%%' is not true, so a blank criterion still drops rows whose column is
            // NULL, including sales without lines through b.[name].
            conditions << column + QStringLiteral(" like ?");
            params << QStringLiteral("%%");
        } else if (c.exact) {
            conditions << column + QStringLiteral(" = ?");
            params << value;
        } else {
            conditions << column + QStringLiteral(" like ?");
            params << QStringLiteral("%") + value + QStringLiteral("%");
        }
    };
    // The date and money bounds are written into the SQL text and add nothing to params.
    if (c.timeOn)
        conditions << QStringLiteral("a.[date] between #%1# and #%2#")
                          .arg(records::TimeBound(c.start, 1), records::TimeBound(c.end, 59));
    text(QStringLiteral("a.[NO]"), c.receiptNo, c.receiptNo);
    conditions << QStringLiteral("a.[money] between %1 and %2")
                      .arg(records::BoundValue(c.lowerBound, false))
                      .arg(records::BoundValue(c.upperBound, true));
    text(QStringLiteral("a.[saler]"), c.cashier, c.cashier);
    text(QStringLiteral("a.[standby1]"), c.remark, c.remark);
    text(QStringLiteral("a.[standby2]"), c.customer, c.customer);
    text(QStringLiteral("a.[standby3]"), c.phone, c.phone);
    text(QStringLiteral("a.[standby4]"), c.payment, c.payment);
    text(QStringLiteral("b.[name]"), c.product, ShownProductText(c.product, showProductCode));
    // Only a.* is selected, so a sale with two matching lines gives two identical rows, which
    // distinct reduces to one.
    return records::Statement{
        QStringLiteral("select distinct * from (select a.* from POS_RECORD a left join POS_RECORD_DETAIL b "
                       "on a.[NO] = b.[NO] where ") +
            conditions.join(QStringLiteral(" and ")) + QStringLiteral(") j"),
        params};
}

void Store(const QString& recordsFile, const StoredSale& sale)
{
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is an error; the tables must exist already as
    // well.
    if (sqlite3_open_v2(recordsFile.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open the records file");
    // Gives NULL for a column named in nullFields. Money and number bypass it, so listing them
    // there has no effect.
    auto field = [&](const char* name, const QVariant& v) {
        return sale.nullFields.contains(QString::fromLatin1(name)) ? QVariant() : v;
    };
    Run(db,
        "insert into POS_RECORD (NO, date, money, saler, number, standby1, standby2, standby3, standby4) "
        "values (?,?,?,?,?,?,?,?,?)",
        {field("NO", sale.no), field("date", sale.date), sale.money, field("saler", sale.saler), sale.number,
         field("standby1", sale.remark), field("standby2", sale.customer), field("standby3", sale.phone),
         field("standby4", sale.payment)});
    for (const StoredSale::Line& l : sale.lines) {
        const double amount = l.num * l.price;
        // Lines use sale.no even when the sale's own NO is stored as NULL. With num 2 and price
        // 3.5, money is 7, and standby1 is 7 too unless discounted is zero or more.
        Run(db, "insert into POS_RECORD_DETAIL (NO, name, num, price, money, standby1) values (?,?,?,?,?,?)",
            {sale.no, l.name.isNull() ? QVariant() : QVariant(l.name), l.num, l.price, amount,
             l.discounted < 0 ? amount : l.discounted});
    }
    sqlite3_close(db);
}

QStringList Numbers(const QString& sql, const QVariantList& params)
{
    CDatabase db;
    if (!data::OpenRecords(db))
        throw std::runtime_error("cannot open the records");
    // Declared after db, so it is destroyed before the connection it reads from.
    CRecordset rs(&db);
    rs.Open(CRecordset::forwardOnly, sql, params);
    QStringList numbers;
    for (; !rs.IsEOF(); rs.MoveNext())
        numbers << rs.Field(QStringLiteral("NO"));
    return numbers;
}

QStringList SortedRows(const QString& sql, const QVariantList& params)
{
    CDatabase db;
    if (!data::OpenRecords(db))
        throw std::runtime_error("cannot open the records");
    CRecordset rs(&db);
    rs.Open(CRecordset::forwardOnly, sql, params);
    QStringList rows;
    for (; !rs.IsEOF(); rs.MoveNext()) {
        QStringList cells;
        for (int i = 0; i < rs.GetODBCFieldCount(); ++i)
            cells << rs.Field(i);
        rows << cells.join(QLatin1Char('|'));
    }
    // Sorting compares whole rows as text, so "10|" comes before "9|"; it lets two statements be
    // compared regardless of their row order.
    rows.sort();
    return rows;
}

QString Today(const QString& time)
{
    // The time is appended unchecked, and the date is read at each call, so calls on either side
    // of midnight differ.
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd ")) + time;
}

} // namespace records_testing
