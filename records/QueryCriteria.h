#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class CDatabase;

// The statements of the sales records: what the query window lists and how the criteria become
// one select over POS_RECORD. Every text the user typed travels as a bound parameter.
namespace records {

// A statement with its bound parameters, in order.
struct Statement
{
    QString sql;
    QVariantList params;

    bool IsEmpty() const { return sql.isEmpty(); }
};

// What an amount bound shows when it does not bound.
inline const QString kUnbounded = QStringLiteral("无限");
inline constexpr int kLowestAmount = -99999999;
inline constexpr int kHighestAmount = 99999999;

// The number an amount bound stands for: "无限" (or a blank field) is the widest bound, anything
// else its leading whole number ("1-2" is 1, "1e5" is 1, "--" is 0).
int BoundValue(const QString& text, bool upper);

// The criteria of the query dialog as typed.
struct QueryCriteria
{
    QString receiptNo;
    bool timeOn = false;
    QDateTime start;
    QDateTime end;
    QString customer;
    QString phone;
    QString lowerBound = kUnbounded;
    QString upperBound = kUnbounded;
    QString cashier;
    QString payment;
    QString remark;
    QString product;
    bool exact = false; // "精确查询"; otherwise "模糊查询"
};

// A time bound to the minute, with the given seconds: "%d-%d-%d %d:%d:%d".
QString TimeBound(const QDateTime& time, int seconds);

// The sales that meet the criteria, one row per sale with the columns of POS_RECORD, in the
// order they were stored. A sale without lines never meets them.
Statement CriteriaStatement(const QueryCriteria& criteria, bool showProductCode);

// The sales of one day, in the order they were stored.
Statement DayStatement(const QDate& day);

// The sales whose receipt number contains the text; "%" and "_" keep their meaning.
Statement QuickSearchStatement(const QString& text);

// The lines of the given receipt numbers: every column of POS_RECORD_DETAIL, each number's
// lines in the order they were stored. Read a few hundred numbers per statement.
QHash<QString, QList<QStringList>> ReadLines(CDatabase& records, const QStringList& numbers);

} // namespace records
