#include "records/QueryCriteria.h"

#include "admin/ProductText.h"

#include "platform/db/Database.h"
#include "platform/text/Text.h"

namespace records {
namespace {

bool IsBlank(const QString& s)
{
    for (QChar c : s) {
        if (!c.isSpace())
            return false;
    }
    return true;
}

// One text criterion: a blank field asks only for a value (the column is not null), a typed one
// for equality or containment.
void AddTextCondition(QStringList& conditions, QVariantList& params, const QString& column, const QString& field,
                      const QString& value, bool exact)
{
    if (IsBlank(field)) {
        conditions << column + QStringLiteral(" is not null");
    } else if (exact) {
        conditions << column + QStringLiteral(" = ?");
        params << value;
    } else {
        conditions << column + QStringLiteral(" like ?");
        params << QStringLiteral("%") + value + QStringLiteral("%");
    }
}

constexpr int kNumbersPerStatement = 500;

} // namespace

int BoundValue(const QString& text, bool upper)
{
    if (text == kUnbounded || IsBlank(text))
        return upper ? kHighestAmount : kLowestAmount;
    return text::LeadingInt(text);
}

QString TimeBound(const QDateTime& time, int seconds)
{
    const QDate d = time.date();
    const QTime t = time.time();
    return QString::asprintf("%d-%d-%d %d:%d:%d", d.year(), d.month(), d.day(), t.hour(), t.minute(), seconds);
}

Statement CriteriaStatement(const QueryCriteria& c, bool showProductCode)
{
    // One row per sale straight from POS_RECORD, the product looked up among the sale's lines,
    // so the indexes on date, NO and the lines' NO do the work.
    QStringList conditions;
    QVariantList params;
    if (c.timeOn) {
        conditions << QStringLiteral("a.[date] between ? and ?");
        params << db::CanonicalDateTime(TimeBound(c.start, 1)) << db::CanonicalDateTime(TimeBound(c.end, 59));
    }
    AddTextCondition(conditions, params, QStringLiteral("a.[NO]"), c.receiptNo, c.receiptNo, c.exact);
    conditions << QStringLiteral("a.[money] between ? and ?");
    params << BoundValue(c.lowerBound, false) << BoundValue(c.upperBound, true);
    AddTextCondition(conditions, params, QStringLiteral("a.[saler]"), c.cashier, c.cashier, c.exact);
    AddTextCondition(conditions, params, QStringLiteral("a.[standby1]"), c.remark, c.remark, c.exact);
    AddTextCondition(conditions, params, QStringLiteral("a.[standby2]"), c.customer, c.customer, c.exact);
    AddTextCondition(conditions, params, QStringLiteral("a.[standby3]"), c.phone, c.phone, c.exact);
    AddTextCondition(conditions, params, QStringLiteral("a.[standby4]"), c.payment, c.payment, c.exact);
    // Every form of the product condition is false on a null name; saying so lets the lines'
    // index of named lines answer it without reading the lines.
    QStringList line;
    AddTextCondition(line, params, QStringLiteral("b.[name]"), c.product, ShownProductText(c.product, showProductCode),
                     c.exact);
    if (!IsBlank(c.product))
        line.prepend(QStringLiteral("b.[name] is not null"));
    conditions << QStringLiteral("exists (select 1 from POS_RECORD_DETAIL b where b.[NO] = a.[NO] and ") +
                      line.join(QStringLiteral(" and ")) + QStringLiteral(")");
    return Statement{QStringLiteral("select a.* from POS_RECORD a where ") + conditions.join(QStringLiteral(" and ")) +
                         QStringLiteral(" order by a.[recordId]"),
                     params};
}

Statement DayStatement(const QDate& day)
{
    // Stored times are "YYYY-MM-DD HH:MM:SS", so the day is the range from its date up to the
    // next date, which the index on date answers.
    return Statement{
        QStringLiteral("select * from POS_RECORD where [date] >= ? and [date] < ? order by [recordId]"),
        {day.toString(QStringLiteral("yyyy-MM-dd")), day.addDays(1).toString(QStringLiteral("yyyy-MM-dd"))}};
}

Statement QuickSearchStatement(const QString& text)
{
    return Statement{QStringLiteral("select * from POS_RECORD where [NO] like ? order by [recordId]"),
                     {QStringLiteral("%") + text + QStringLiteral("%")}};
}

QHash<QString, QList<QStringList>> ReadLines(CDatabase& records, const QStringList& numbers)
{
    QHash<QString, QList<QStringList>> lines;
    QStringList unique;
    for (const QString& no : numbers) {
        if (!lines.contains(no)) {
            lines.insert(no, {});
            unique << no;
        }
    }
    for (qsizetype first = 0; first < unique.size(); first += kNumbersPerStatement) {
        const qsizetype count = std::min<qsizetype>(kNumbersPerStatement, unique.size() - first);
        QStringList marks;
        QVariantList params;
        for (qsizetype i = 0; i < count; ++i) {
            marks << QStringLiteral("?");
            params << unique[first + i];
        }
        CRecordset rs(&records);
        rs.Open(CRecordset::forwardOnly,
                QStringLiteral("select * from POS_RECORD_DETAIL where [NO] in (") + marks.join(QLatin1Char(',')) +
                    QStringLiteral(")"),
                params);
        for (; !rs.IsEOF(); rs.MoveNext()) {
            const QStringList& row = rs.Row();
            lines[row.value(0)].append(row);
        }
    }
    return lines;
}

} // namespace records
