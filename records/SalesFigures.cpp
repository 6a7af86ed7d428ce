#include "records/SalesFigures.h"

#include "platform/db/Database.h"
#include "platform/text/Money.h"
#include "platform/text/Text.h"
#include "receipt/EscPosJob.h"
#include "receipt/EscPosPrinters.h"

#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <cmath>

namespace records {
namespace {

// The server keeps the sale time as a timestamp, the file engine as "YYYY-MM-DD HH:MM:SS".
bool OnServer(const CDatabase& records)
{
    return records.IsOpen() && records.Handle() == nullptr && records.Sheet() == nullptr;
}

QString DayKey(const CDatabase& records)
{
    return OnServer(records) ? QStringLiteral("to_char(a.[date], 'YYYY-MM-DD')")
                             : QStringLiteral("substr(a.[date], 1, 10)");
}

QString HourKey(const CDatabase& records)
{
    return OnServer(records) ? QStringLiteral("to_char(a.[date], 'HH24')") : QStringLiteral("substr(a.[date], 12, 2)");
}

// A money column summed in fen: each amount rounded to the fen before it is added. Whole fen add
// up exactly in a double far beyond what a ledger can hold, and a stored amount that is not
// finite or absurd shows in the sum instead of overflowing it.
QString Fen(const QString& column)
{
    return QStringLiteral("sum(round(") + column + QStringLiteral(" * 100))");
}

// A sum of fen as read; nothing when it is out of range.
std::optional<qint64> FenOf(const QString& text)
{
    if (text.trimmed() == text::OutOfRangeText())
        return std::nullopt;
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const double fen = text.toDouble(&ok);
    if (!ok || !text::WithinLimit(fen / 100.0, text::kStoredLimit))
        return std::nullopt;
    return static_cast<qint64>(std::llround(fen));
}

void SetFen(SalesGroup& g, const QString& text)
{
    const std::optional<qint64> fen = FenOf(text);
    g.fen = fen.value_or(0);
    g.inRange = fen.has_value();
}

QList<QStringList> Run(CDatabase& records, const QString& sql, const QVariantList& params)
{
    CRecordset rs(&records);
    rs.Open(CRecordset::forwardOnly, sql, params);
    QList<QStringList> rows;
    for (; !rs.IsEOF(); rs.MoveNext())
        rows.append(rs.Row());
    return rows;
}

QString From(const SaleSet& sales)
{
    return QStringLiteral(" from (") + sales.sql + QStringLiteral(") a");
}

// Rows of key, count, fen, quantity.
QList<SalesGroup> Groups(CDatabase& records, const SaleSet& sales, const QString& key, const QString& order)
{
    const QString sql = QStringLiteral("select ") + key + QStringLiteral(", count(*), ") +
                        Fen(QStringLiteral("a.[money]")) + QStringLiteral(", sum(a.[number])") + From(sales) +
                        QStringLiteral(" group by 1 order by ") + order;
    QList<SalesGroup> groups;
    for (const QStringList& row : Run(records, sql, sales.params)) {
        SalesGroup g{row.value(0), row.value(1).toLongLong(), row.value(3).toDouble(), 0, true};
        SetFen(g, row.value(2));
        groups.append(g);
    }
    return groups;
}

SalesGroup Sum(const QString& key, const QList<SalesGroup>& parts)
{
    SalesGroup g{key, 0, 0, 0, true};
    for (const SalesGroup& p : parts) {
        g.count += p.count;
        g.quantity += p.quantity;
        g.fen += p.fen;
        g.inRange = g.inRange && p.inRange;
    }
    if (!g.inRange || !text::WithinLimit(static_cast<double>(g.fen) / 100.0, text::kStoredLimit)) {
        g.fen = 0;
        g.inRange = false;
    }
    return g;
}

DrawerOpeningCounter& Counter()
{
    static DrawerOpeningCounter counter;
    return counter;
}

QString CashierCondition(const CashierChoice& cashier, QVariantList& params)
{
    if (cashier.all)
        return QString();
    if (cashier.name.isEmpty())
        return QStringLiteral(" and ([saler] is null or [saler] = '')");
    params << cashier.name;
    return QStringLiteral(" and [saler] = ?");
}

} // namespace

SaleSet SalesOf(const Statement& statement)
{
    // The order a list shows does not change a total, and an ordered source would keep the
    // engine from folding it into the aggregate.
    QString sql = statement.sql.trimmed();
    static const QRegularExpression orderBy(QStringLiteral(R"(\border\s+by\b)"),
                                            QRegularExpression::CaseInsensitiveOption);
    qsizetype at = -1;
    for (QRegularExpressionMatchIterator it = orderBy.globalMatch(sql); it.hasNext();)
        at = it.next().capturedStart();
    if (at > 0) {
        // Only an order of the whole statement: one inside a bracket or followed by one is not.
        const QString tail = sql.mid(at);
        if (!tail.contains(QLatin1Char(')')) && !tail.contains(QLatin1Char('\'')) && !tail.contains(QLatin1Char('?')))
            sql = sql.left(at).trimmed();
    }
    return SaleSet{sql, statement.params};
}

SaleSet DaySales(const QDate& day, const CashierChoice& cashier)
{
    QVariantList params{day.toString(QStringLiteral("yyyy-MM-dd")),
                        day.addDays(1).toString(QStringLiteral("yyyy-MM-dd"))};
    const QString sql =
        QStringLiteral("select * from POS_RECORD where [date] >= ? and [date] < ?") + CashierCondition(cashier, params);
    return SaleSet{sql, params};
}

SalesGroup SalesTotal(CDatabase& records, const SaleSet& sales)
{
    const QList<QStringList> rows = Run(records,
                                        QStringLiteral("select count(*), ") + Fen(QStringLiteral("a.[money]")) +
                                            QStringLiteral(", sum(a.[number])") + From(sales),
                                        sales.params);
    const QStringList row = rows.value(0);
    SalesGroup total{QString(), row.value(0).toLongLong(), row.value(2).toDouble(), 0, true};
    SetFen(total, row.value(1));
    return total;
}

QList<SalesGroup> SalesPerDay(CDatabase& records, const SaleSet& sales)
{
    return Groups(records, sales, DayKey(records), QStringLiteral("1"));
}

SalesOverTime SalesByTime(CDatabase& records, const SaleSet& sales)
{
    const QList<SalesGroup> days = SalesPerDay(records, sales);
    SalesOverTime result;
    if (days.isEmpty())
        return result;
    const QString dayFormat = QStringLiteral("yyyy-MM-dd");
    QMap<QDate, SalesGroup> byDay;
    for (const SalesGroup& g : days) {
        const QDate d = QDate::fromString(g.key, dayFormat);
        if (d.isValid())
            byDay.insert(d, g);
    }
    if (byDay.isEmpty())
        return result;
    const QDate first = byDay.firstKey();
    const QDate last = byDay.lastKey();
    if (first.daysTo(last) < kDaysShownByDay) {
        for (QDate d = first; d <= last; d = d.addDays(1))
            result.groups.append(byDay.value(d, SalesGroup{d.toString(dayFormat), 0, 0, 0, true}));
        return result;
    }
    result.period = Period::Month;
    QMap<QDate, QList<SalesGroup>> byMonth;
    for (auto it = byDay.cbegin(); it != byDay.cend(); ++it)
        byMonth[QDate(it.key().year(), it.key().month(), 1)].append(it.value());
    for (QDate m(first.year(), first.month(), 1); m <= last; m = m.addMonths(1))
        result.groups.append(Sum(m.toString(QStringLiteral("yyyy-MM")), byMonth.value(m)));
    return result;
}

QList<SalesGroup> SalesPerHour(CDatabase& records, const SaleSet& sales)
{
    QHash<int, SalesGroup> found;
    for (const SalesGroup& g : Groups(records, sales, HourKey(records), QStringLiteral("1"))) {
        bool ok = false;
        const int hour = g.key.toInt(&ok);
        if (ok && hour >= 0 && hour < 24)
            found.insert(hour, g);
    }
    QList<SalesGroup> hours;
    for (int h = 0; h < 24; ++h) {
        const QString key = QStringLiteral("%1").arg(h, 2, 10, QLatin1Char('0'));
        SalesGroup g = found.value(h, SalesGroup{key, 0, 0, 0, true});
        g.key = key;
        hours.append(g);
    }
    return hours;
}

QList<SalesGroup> SalesPerCashier(CDatabase& records, const SaleSet& sales)
{
    return Groups(records, sales, QStringLiteral("coalesce(a.[saler], '')"), QStringLiteral("3 desc, 1"));
}

QList<SalesGroup> SalesPerPayment(CDatabase& records, const SaleSet& sales)
{
    return Groups(records, sales, QStringLiteral("coalesce(a.[standby4], '')"), QStringLiteral("3 desc, 1"));
}

QList<ProductGroup> BestProducts(CDatabase& records, const SaleSet& sales, ProductOrder order, int limit)
{
    // The lines of the covered sales by their receipt numbers: a line counts once however many
    // sales share its number, and lines left behind by a deleted sale never count.
    const QString sql =
        QStringLiteral("select coalesce(b.[name], ''), sum(b.[num]), ") + Fen(QStringLiteral("b.[standby1]")) +
        QStringLiteral(" from POS_RECORD_DETAIL b where b.[NO] in (select a.[NO]") + From(sales) +
        QStringLiteral(") group by 1 order by ") +
        (order == ProductOrder::Amount ? QStringLiteral("3 desc, 2 desc, 1") : QStringLiteral("2 desc, 3 desc, 1")) +
        QStringLiteral(" limit ") + QString::number(std::max(1, limit));
    QList<ProductGroup> products;
    for (const QStringList& row : Run(records, sql, sales.params)) {
        const std::optional<qint64> fen = FenOf(row.value(2));
        products.append({row.value(0), row.value(1).toDouble(), fen.value_or(0), fen.has_value()});
    }
    return products;
}

DayEndFigures DayEnd(CDatabase& records, const QDate& day, const CashierChoice& cashier)
{
    DayEndFigures f;
    f.day = day;
    f.cashier = cashier;
    const SaleSet sales = DaySales(day, cashier);
    const SalesGroup totals = SalesTotal(records, sales);
    f.sales = totals.count;
    f.chargedFen = totals.fen;
    f.quantity = totals.quantity;
    f.amountsInRange = totals.inRange;
    if (f.sales > 0) {
        // The first and the last sale of the day by their time, in the order they were stored
        // within the same second.
        const QString pick =
            QStringLiteral("select a.[NO], a.[date]") + From(sales) + QStringLiteral(" order by a.[date] ");
        const QList<QStringList> first = Run(records, pick + QStringLiteral(", a.[recordId] limit 1"), sales.params);
        const QList<QStringList> last =
            Run(records, pick + QStringLiteral("desc, a.[recordId] desc limit 1"), sales.params);
        if (!first.isEmpty()) {
            f.firstNo = first.first().value(0);
            f.firstTime = first.first().value(1);
        }
        if (!last.isEmpty()) {
            f.lastNo = last.first().value(0);
            f.lastTime = last.first().value(1);
        }
        const QList<QStringList> lines =
            Run(records,
                QStringLiteral("select ") + Fen(QStringLiteral("b.[money]")) +
                    QStringLiteral(" from POS_RECORD_DETAIL b where b.[NO] in (select a.[NO]") + From(sales) +
                    QStringLiteral(")"),
                sales.params);
        const std::optional<qint64> lineFen = FenOf(lines.value(0).value(0));
        f.totalFen = lineFen.value_or(0);
        f.amountsInRange = f.amountsInRange && lineFen.has_value();
        f.byPayment = SalesPerPayment(records, sales);
        f.byCashier = SalesPerCashier(records, sales);
        f.products = BestProducts(records, sales, ProductOrder::Amount);
    }
    f.discountFen = f.totalFen - f.chargedFen;
    f.receivedFen = f.chargedFen;
    f.changeFen = 0;
    f.drawerOpenings = CountDrawerOpenings(records, day, cashier);
    return f;
}

QStringList CashiersOfDay(CDatabase& records, const QDate& day)
{
    const SaleSet sales = DaySales(day);
    QStringList names;
    for (const QStringList& row :
         Run(records, QStringLiteral("select distinct coalesce(a.[saler], '')") + From(sales), sales.params))
        names << row.value(0);
    text::SortGbk(names);
    return names;
}

void SetDrawerOpeningCounter(DrawerOpeningCounter counter)
{
    Counter() = std::move(counter);
}

std::optional<qint64> CountDrawerOpenings(CDatabase& records, const QDate& day, const CashierChoice& cashier)
{
    if (Counter())
        return Counter()(records, day, cashier);
    // The till's drawer log: a till that has never had a drawer keeps none.
    if (!QFileInfo::exists(DrawerLogFile()) && !DrawerPrinter(nullptr))
        return std::nullopt;
    const QDateTime from(day, QTime(0, 0));
    const QDateTime to(day, QTime(23, 59, 59, 999));
    if (cashier.all)
        return ::CountDrawerOpenings(from, to);
    qint64 n = 0;
    ForEachDrawerOpening(from, to, [&](const DrawerOpening& opening) {
        if (opening.user == cashier.name)
            ++n;
    });
    return n;
}

QString FenText(qint64 fen)
{
    return text::FormatFen(fen);
}

QString AmountText(const SalesGroup& group)
{
    return group.inRange ? FenText(group.fen) : text::OutOfRangeText();
}

QString AmountText(const ProductGroup& product)
{
    return product.inRange ? FenText(product.fen) : text::OutOfRangeText();
}

} // namespace records
