#pragma once

#include "records/QueryCriteria.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVariantList>
#include <atomic>
#include <exception>
#include <functional>
#include <optional>

class CDatabase;

// The figures of the sales charts and the day-end report. Each figure is one aggregate query
// over the stored sales (grouped on the server or in the file engine), never a walk over the
// listed rows. Money is summed in fen, so totals are exact to the fen.
namespace records {

// The sales a figure covers: a select of POS_RECORD rows (any columns, no order) and its
// parameters.
struct SaleSet
{
    QString sql;
    QVariantList params;
};

// The sales a statement of the query window lists, whatever order it lists them in.
SaleSet SalesOf(const Statement& statement);

// Which cashier's sales: all of them, or one name ("" stands for sales without a cashier).
struct CashierChoice
{
    bool all = true;
    QString name;

    static CashierChoice All() { return {}; }
    static CashierChoice Named(const QString& n) { return {false, n}; }
};

// The sales of one day (from its midnight up to the next), of all cashiers or one.
SaleSet DaySales(const QDate& day, const CashierChoice& cashier = CashierChoice::All());

// One group of sales: its key as shown ("2026-12-21", "2026-12", "08", a name), how many sales,
// their quantity and their amount in fen.
struct SalesGroup
{
    QString key;
    qint64 count = 0;
    double quantity = 0;
    qint64 fen = 0;
    // False when a stored amount is not finite or beyond what a ledger can hold: fen is then 0
    // and the amount is shown as out of range, never as a wrong number.
    bool inRange = true;
};

// One product: the lines of the covered sales under that name.
struct ProductGroup
{
    QString name;
    double quantity = 0;
    qint64 fen = 0; // after the lines' discounts
    bool inRange = true;
};

enum class Period
{
    Day,
    Month
};

// Sales over time: every day from the first sale's day to the last one's, days without sales
// included; by month when that is more than kDaysShownByDay days.
struct SalesOverTime
{
    Period period = Period::Day;
    QList<SalesGroup> groups;
};
inline constexpr int kDaysShownByDay = 62;

// Where the figures are read. A ledger file is read in pieces of time, each piece on a
// read-only connection of its own, several at once, and the pieces' groups are added up in whole
// fen; a ledger on the server is read with one statement on the given connection, on the calling
// thread. Made from a connection on the window's thread; reading a file uses the connection's
// file only, so it may go on on another thread.
class FigureSource
{
public:
    FigureSource(CDatabase& records); // NOLINT: every figure is read from a connection
    // Reading stops soon after cancel is set (from any thread); the figure then throws
    // FiguresCancelled. Only a file is read so.
    FigureSource(CDatabase& records, const std::atomic<bool>* cancel);
    // Read with one statement on the connection, whatever it is: for a few sales (a day), where
    // pieces would cost more than they save.
    static FigureSource OneStatement(CDatabase& records);

    bool InPieces() const { return !m_file.isEmpty(); }
    CDatabase& Connection() const { return *m_records; }
    const QString& File() const { return m_file; }
    bool Cancelled() const { return m_cancel && m_cancel->load(); }
    const std::atomic<bool>* CancelFlag() const { return m_cancel; }

private:
    CDatabase* m_records;
    QString m_file;
    const std::atomic<bool>* m_cancel = nullptr;
};

// The reading of a figure was cancelled.
struct FiguresCancelled : std::exception
{
    const char* what() const noexcept override { return "figures cancelled"; }
};

// How many sales the set covers, and their amount in fen.
SalesGroup SalesTotal(const FigureSource& records, const SaleSet& sales);

// The groups as stored, one per day with sales, in order (the one query behind the chart).
QList<SalesGroup> SalesPerDay(const FigureSource& records, const SaleSet& sales);
SalesOverTime SalesByTime(const FigureSource& records, const SaleSet& sales);
// The 24 hours of the day, 00 to 23, hours without sales included.
QList<SalesGroup> SalesPerHour(const FigureSource& records, const SaleSet& sales);
// By cashier and by payment method, the largest amount first. A missing name is "".
QList<SalesGroup> SalesPerCashier(const FigureSource& records, const SaleSet& sales);
QList<SalesGroup> SalesPerPayment(const FigureSource& records, const SaleSet& sales);

enum class ProductOrder
{
    Amount,
    Quantity
};
// The best-selling products by amount or by quantity, at most limit of them; ties by name.
QList<ProductGroup> BestProducts(const FigureSource& records, const SaleSet& sales, ProductOrder order, int limit = 10);

// The day-end report of one day.
struct DayEndFigures
{
    QDate day;
    CashierChoice cashier;
    qint64 sales = 0;
    QString firstNo;
    QString lastNo;
    QString firstTime;
    QString lastTime;
    double quantity = 0;
    qint64 totalFen = 0;    // the lines before their discounts
    qint64 discountFen = 0; // what the discounts took off: total less charged
    qint64 chargedFen = 0;  // what the sales were charged
    // The ledger keeps what each sale was charged, not the cash handed over: what stayed in the
    // drawer is the charge, and the change went back out.
    qint64 receivedFen = 0;
    qint64 changeFen = 0;
    // False when a stored amount of the day is out of range; the amounts above are then shown
    // as out of range.
    bool amountsInRange = true;
    QList<SalesGroup> byPayment;
    QList<SalesGroup> byCashier;
    QList<ProductGroup> products;
    // Drawer openings without a sale; none when the till keeps no drawer log.
    std::optional<qint64> drawerOpenings;
};

DayEndFigures DayEnd(CDatabase& records, const QDate& day, const CashierChoice& cashier);

// The cashiers that sold on a day, as stored (a cashier renamed since shows under each name).
QStringList CashiersOfDay(CDatabase& records, const QDate& day);

// How many times the drawer was opened without a sale on that day, by anyone or by the cashier:
// from this till's drawer log; none when the till has never had a drawer. Tests may count
// otherwise.
using DrawerOpeningCounter =
    std::function<std::optional<qint64>(CDatabase& records, const QDate& day, const CashierChoice& cashier)>;
void SetDrawerOpeningCounter(DrawerOpeningCounter counter);
std::optional<qint64> CountDrawerOpenings(CDatabase& records, const QDate& day, const CashierChoice& cashier);

// Amount texts: fen in the program's number form ("12.5", "0"), or the out-of-range mark.
QString FenText(qint64 fen);
QString AmountText(const SalesGroup& group);
QString AmountText(const ProductGroup& product);

} // namespace records
