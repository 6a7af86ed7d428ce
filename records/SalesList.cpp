#include "records/SalesList.h"

#include "platform/db/Database.h"
#include "platform/db/ServerDriver.h"
#include "platform/text/Money.h"

#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <sqlite3.h>

namespace records {
namespace {

// Columns of a POS_RECORD row by position, and of a POS_RECORD_DETAIL row.
enum
{
    RecId = 0,
    RecNo = 1,
    RecDate = 2,
    RecMoney = 3,
    RecSaler = 4,
    RecNumber = 5,
    RecRemark = 6,
    RecCustomer = 7,
    RecPhone = 8,
    RecPayment = 9,
    RecColumns = 10
};
enum
{
    LineName = 1,
    LineNum = 2,
    LineDiscounted = 5
};

// Rows read around the one shown: a screenful behind, a few ahead.
constexpr int kBehind = 40;
constexpr int kAhead = 120;
// Rows whose texts are kept; beyond this the kept ones are let go.
constexpr int kHeldRows = 3000;
constexpr int kIdsPerStatement = 500;
// How long the window's connection may read a list and its totals in one pass before threads
// of their own take over (a month of a busy shop), and the totals alone after a pass that could
// not sum them.
constexpr int kAtOnceMs = 40;
constexpr int kTotalsAtOnceMs = 5;
// How long the window's connection waits for another's lock (as it is opened).
constexpr int kWindowBusyMs = 3000;
// After the first screen the ids wait so long for the totals (both reading at once slow both).
constexpr int kIdsWaitForTotalsMs = 800;

std::atomic<int> g_fillWait{80};

// On a server: how long the rows shown may take to read, and how long after a read that failed
// they are not asked for again.
constexpr int kServerRowsMs = 3000;
constexpr int kServerRowsRetryMs = 5000;

// Another connection's lock is waited for as the window's connection waits (about three
// seconds), in short sleeps, so that a cancel ends the wait at once.
int BusyWait(void* cancelled, int tries)
{
    if (static_cast<std::atomic<bool>*>(cancelled)->load() || tries >= 300)
        return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 1;
}

// What a list column of each view is ordered by: a POS_RECORD column, or the stored order.
const char* const kHeaderSortColumns[] = {"",      "NO",       "date",     "number",   "money",   "money",
                                          "saler", "standby1", "standby2", "standby3", "standby4"};
const char* const kDetailSortColumns[] = {"",      "NO",       "date",     "number",   "money",
                                          "saler", "standby1", "standby2", "standby3", "standby4"};

} // namespace

namespace {

// A sum of units with the given decimals as the number it stands for, read from its decimal text.
double UnitsValue(qint64 units, int decimals)
{
    QString digits = QString::number(units < 0 ? -static_cast<quint64>(units) : static_cast<quint64>(units))
                         .rightJustified(decimals + 1, QLatin1Char('0'));
    digits.insert(digits.size() - decimals, QLatin1Char('.'));
    return (units < 0 ? -1 : 1) * digits.toDouble();
}

// Sums the integer way gives as they are: within 64 bits and what a ledger may hold.
bool PlainSums(qint64 units8, qint64 fen)
{
    return std::abs(static_cast<double>(units8)) < 9e18 &&
           std::abs(static_cast<double>(fen)) < text::kStoredLimit * 100;
}

} // namespace

namespace {

// The window's connection reads the totals while they take no longer than a glance.
struct Budget
{
    QElapsedTimer since;
    qint64 ms;
    bool over = false;
};

int OverBudget(void* context)
{
    auto* budget = static_cast<Budget*>(context);
    budget->over = budget->since.elapsed() >= budget->ms;
    return budget->over ? 1 : 0;
}

} // namespace

bool SalesList::Streams(const CDatabase& records)
{
    return records.OnServer() || (records.Handle() != nullptr && !records.GetDatabaseName().isEmpty());
}

int SalesList::FillWaitMilliseconds()
{
    return g_fillWait.load();
}

void SalesList::SetFillWaitMilliseconds(int ms)
{
    g_fillWait.store(ms);
}

SalesList::SalesList(CDatabase& records, const Statement& statement, View view)
    : m_records(records), m_file(records.GetDatabaseName()), m_onServer(records.OnServer()), m_params(statement.params),
      m_view(view)
{
    if (m_onServer)
        m_conninfo = db::ServerConnectionFor(m_file);
    // The statement's own order is the stored order; the list orders by its own choice.
    const qsizetype order = statement.sql.lastIndexOf(QStringLiteral(" order by "), -1, Qt::CaseInsensitive);
    m_from = order >= 0 ? statement.sql.left(order) : statement.sql;
}

SalesList::~SalesList()
{
    Stop();
}

void SalesList::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cancel = true;
        if (m_idsHandle)
            sqlite3_interrupt(m_idsHandle);
        if (m_totalsHandle)
            sqlite3_interrupt(m_totalsHandle);
    }
    m_changed.notify_all();
    if (m_idsThread.joinable())
        m_idsThread.join();
    if (m_totalsThread.joinable())
        m_totalsThread.join();
}

void SalesList::Start()
{
    Stop();
    m_cancel = false;
    m_finishedSaid = false;
    m_resorting = false;
    m_ids.clear();
    m_baseIds.clear();
    m_lineCounts.clear();
    m_rowStarts = {0};
    m_sales.clear();
    m_lines.clear();
    m_edits.clear();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_incoming = {};
        m_totalsDone = false;
        m_totalsKnown = false;
        m_error.clear();
    }
    if (m_onServer) {
        m_totalsThread = std::thread([this] { RunServerTotals(); });
        StartIds(m_order, false, NumberKey());
        return;
    }
    // Amounts in whole fen and quantities to the eighth decimal, summed as integers (see
    // UnitsStep). Sums it cannot give so (beyond 64 bits, beyond what a ledger may hold as a
    // figure out of range makes them, or a text in a number column) are taken again through the
    // exact sums of the figures one by one.
    const QString totals = QStringLiteral("select count(*), tw_units8(s.[number]), tw_units2(s.[money]) from (") +
                           m_from + QStringLiteral(") s");
    // A short list is read whole here in one pass, its totals summed on the way: there before a
    // thread could start. A longer one is read again beside the window.
    const AtOnce first = ReadAtOnce(kAtOnceMs);
    if (first.totals.known)
        PublishTotals(first.totals);
    else if (!first.finished || !TotalsAtOnce(totals, kTotalsAtOnceMs))
        m_totalsThread = std::thread([this, totals] { RunTotals(totals); });
    if (first.finished) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_idsDone = true;
        m_changed.notify_all();
        return;
    }
    StartIds(m_order, false, NumberKey());
}

SalesList::AtOnce SalesList::ReadAtOnce(int ms)
{
    AtOnce result;
    sqlite3* handle = m_records.Handle();
    if (!handle || !m_records.IsOpen() || m_order != QLatin1String("[recordId]"))
        return result;
    const bool detail = m_view == View::Detail;
    Budget budget;
    budget.ms = ms;
    budget.since.start();
    // A ledger held by another program is not waited for here: the threads wait, cancellable.
    sqlite3_busy_timeout(handle, 0);
    sqlite3_progress_handler(handle, 1000, OverBudget, &budget);
    // One row: the count, the sums in whole units (see UnitsStep) and every id (with its line
    // count) packed in one value, so the engine steps through the sales by itself.
    qint64 count = 0;
    std::optional<qint64> units8;
    std::optional<qint64> fen;
    QByteArray packed;
    try {
        db::Cursor rows(
            m_records,
            QStringLiteral("select count(*), tw_units8(s.[number]), tw_units2(s.[money]), tw_ids(s.[recordId]") +
                (detail ? QStringLiteral(", (select count(*) from POS_RECORD_DETAIL d where d.[NO] = "
                                         "s.[NO])")
                        : QString()) +
                QStringLiteral(") from (") + m_from + QStringLiteral(") s"),
            m_params);
        if (rows.Next()) {
            count = rows.Int64(0);
            if (rows.Type(1) != SQLITE_NULL)
                units8 = rows.Int64(1);
            if (rows.Type(2) != SQLITE_NULL)
                fen = rows.Int64(2);
            packed = rows.Blob(3);
            result.finished = true;
        }
    } catch (const CDBException&) {
        // Over its time, or failed: the threads read it all (and report a failure).
    }
    sqlite3_progress_handler(handle, 0, nullptr, nullptr);
    sqlite3_busy_timeout(handle, kWindowBusyMs);
    const qsizetype width = detail ? 2 : 1;
    if (!result.finished || packed.size() != count * width * qsizetype(sizeof(qint64))) {
        result.finished = false;
        return result;
    }
    // In the stored order; the engine hands them in the order of the index it used.
    std::vector<std::pair<qint64, qint64>> sales(static_cast<size_t>(count));
    const char* at = packed.constData();
    for (auto& sale : sales) {
        std::memcpy(&sale.first, at, sizeof(qint64));
        at += sizeof(qint64);
        if (detail) {
            std::memcpy(&sale.second, at, sizeof(qint64));
            at += sizeof(qint64);
        }
    }
    QByteArray().swap(packed);
    std::sort(sales.begin(), sales.end());
    Incoming read;
    read.ids.reserve(count);
    if (detail)
        read.lines.reserve(count);
    for (const auto& sale : sales) {
        read.ids << sale.first;
        if (detail)
            read.lines << static_cast<int>(sale.second);
    }
    Append(read);
    if (units8 && fen && PlainSums(*units8, *fen)) {
        Totals& t = result.totals;
        t.count = count;
        t.quantity = UnitsValue(*units8, 8);
        t.amount = UnitsValue(*fen, 2);
        t.quantityText = text::FormatScaled(*units8, 8);
        t.amountText = text::FormatFen(*fen);
        t.known = true;
    }
    return result;
}

void SalesList::StartIds(const QString& order, bool resort, const NumberKey& key)
{
    if (m_idsThread.joinable())
        m_idsThread.join();
    m_resorting = resort;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_idsDone = false;
        m_incoming = {};
    }
    const bool detail = m_view == View::Detail;
    const QString sql =
        QStringLiteral("select s.[recordId]") +
        (detail ? QStringLiteral(", (select count(*) from POS_RECORD_DETAIL d where d.[NO] = s.[NO])") : QString()) +
        QStringLiteral(" from (") + m_from + QStringLiteral(") s order by ") + order;
    if (m_onServer) {
        // The server would count every sale's lines before it sorts; sorted first (the fence of
        // "offset 0" keeps the order), the lines are counted as the cursor reaches each sale.
        const QString server =
            detail ? QStringLiteral("select t.[recordId], (select count(*) from POS_RECORD_DETAIL d where d.[NO] = "
                                    "t.[NO]) from (select s.[recordId], s.[NO] from (") +
                         m_from + QStringLiteral(") s order by ") + order + QStringLiteral(" offset 0) t")
                   : sql;
        m_idsThread = std::thread([this, server, detail] { RunServerIds(server, detail); });
        return;
    }
    if (key.expression.isEmpty()) {
        m_idsThread = std::thread([this, sql, detail] { RunIds(sql, detail); });
        return;
    }
    m_idsThread = std::thread([this, sql, detail, key] {
        sqlite3* handle = db::OpenReadOnly(m_file);
        if (handle)
            sqlite3_busy_handler(handle, BusyWait, &m_cancel);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_idsHandle = handle;
        }
        QString error;
        const bool ordered = handle && ReadNumberOrder(handle, key, detail, &error);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_idsHandle = nullptr;
        }
        db::CloseHandle(handle);
        if (!ordered && error.isEmpty()) {
            RunIds(sql, detail);
            return;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!error.isEmpty() && m_error.isEmpty())
            m_error = error;
        m_idsDone = true;
        if (!m_notifyPending) {
            m_notifyPending = true;
            QMetaObject::invokeMethod(
                this, [this] { TakeIncoming(); }, Qt::QueuedConnection);
        }
        m_changed.notify_all();
    });
}

bool SalesList::ReadNumberOrder(sqlite3* handle, const NumberKey& key, bool detail, QString* error)
{
    struct Key
    {
        double value;
        qint64 id;
        int lines;
        bool null;
    };
    std::vector<Key> keys;
    try {
        db::Cursor rows(handle,
                        QStringLiteral("select s.[recordId], ") + key.expression +
                            (detail ? QStringLiteral(", (select count(*) from POS_RECORD_DETAIL d where d.[NO] = "
                                                     "s.[NO])")
                                    : QString()) +
                            QStringLiteral(" from (") + m_from + QStringLiteral(") s"),
                        m_params);
        while (!m_cancel && rows.Next()) {
            const int type = rows.Type(1);
            if (type == SQLITE_TEXT || type == SQLITE_BLOB)
                return false;
            keys.push_back(
                {rows.Double(1), rows.Int64(0), detail ? static_cast<int>(rows.Int64(2)) : 0, type == SQLITE_NULL});
        }
    } catch (const CDBException& e) {
        if (!m_cancel)
            *error = e.m_strError;
        return true;
    }
    if (m_cancel)
        return true;
    // As the engine orders: no value first, then by value; equal ones in the stored order.
    const bool up = key.ascending;
    std::sort(keys.begin(), keys.end(), [up](const Key& a, const Key& b) {
        if (a.null != b.null)
            return up ? a.null : b.null;
        if (!a.null && a.value != b.value)
            return up ? a.value < b.value : a.value > b.value;
        return a.id < b.id;
    });
    Incoming all;
    all.ids.reserve(static_cast<qsizetype>(keys.size()));
    if (detail)
        all.lines.reserve(static_cast<qsizetype>(keys.size()));
    for (const Key& k : keys) {
        all.ids << k.id;
        if (detail)
            all.lines << k.lines;
    }
    std::vector<Key>().swap(keys);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_incoming.ids += all.ids;
    m_incoming.lines += all.lines;
    return true;
}

void SalesList::RunIds(QString sql, bool detail)
{
    sqlite3* handle = db::OpenReadOnly(m_file);
    if (handle)
        sqlite3_busy_handler(handle, BusyWait, &m_cancel);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_idsHandle = handle;
    }
    QString error;
    if (!handle) {
        error = QStringLiteral("不能打开数据库");
    } else {
        try {
            db::Cursor rows(handle, sql, m_params);
            Incoming batch;
            QElapsedTimer since;
            since.start();
            bool first = true;
            auto hand = [&] { HandIn(batch); };
            while (!m_cancel && rows.Next()) {
                batch.ids << rows.Int64(0);
                if (detail)
                    batch.lines << static_cast<int>(rows.Int64(1));
                // The first screen at once; then in batches the window takes in without pausing.
                if ((first && batch.ids.size() >= kAhead) || since.elapsed() >= 30) {
                    hand();
                    if (first && !m_resorting) {
                        // The first screen is there; the totals go first for a moment (both
                        // reading the ledger at once slows the statistics line down), then both
                        // read on, so a long query's rows are not held back.
                        std::unique_lock<std::mutex> lock(m_mutex);
                        m_changed.wait_for(lock, std::chrono::milliseconds(kIdsWaitForTotalsMs),
                                           [this] { return m_totalsDone || m_cancel.load(); });
                    }
                    first = false;
                    since.restart();
                }
            }
            hand();
        } catch (const CDBException& e) {
            if (!m_cancel)
                error = e.m_strError;
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_idsHandle = nullptr;
    db::CloseHandle(handle);
    if (!error.isEmpty() && m_error.isEmpty())
        m_error = error;
    m_idsDone = true;
    if (!m_notifyPending) {
        m_notifyPending = true;
        QMetaObject::invokeMethod(
            this, [this] { TakeIncoming(); }, Qt::QueuedConnection);
    }
    m_changed.notify_all();
}

SalesList::Totals SalesList::ReadTotals(sqlite3* handle, const QString& sql)
{
    Totals t;
    try {
        bool plain = false;
        try {
            db::Cursor totals(handle, sql, m_params);
            if (totals.Next() && totals.Type(1) != SQLITE_NULL && totals.Type(2) != SQLITE_NULL) {
                t.count = totals.Int64(0);
                const qint64 units = totals.Int64(1);
                const qint64 fen = totals.Int64(2);
                // A ledger's sums stay below ten thousand billion (text::kStoredLimit).
                // (a figure out of range reaches the 64-bit ends).
                plain = PlainSums(units, fen);
                if (plain) {
                    t.quantity = UnitsValue(units, 8);
                    t.amount = UnitsValue(fen, 2);
                    t.quantityText = text::FormatScaled(units, 8);
                    t.amountText = text::FormatFen(fen);
                }
            }
        } catch (const CDBException&) {
            if (m_cancel || sqlite3_errcode(handle) == SQLITE_INTERRUPT)
                throw;
            plain = false; // a sum beyond 64 bits
        }
        if (!plain && !m_cancel) {
            text::ExactSum quantities(8, text::kStoredLimit);
            text::ExactSum amounts(2, text::kStoredLimit);
            db::Cursor rows(handle,
                            QStringLiteral("select s.[number], s.[money] from (") + m_from + QStringLiteral(") s"),
                            m_params);
            t.count = 0;
            while (!m_cancel && rows.Next()) {
                ++t.count;
                quantities.Add(rows.Text(0));
                amounts.Add(rows.Text(1));
            }
            t.quantity = quantities.Value();
            t.amount = amounts.Value();
            t.quantityText = quantities.Text();
            t.amountText = amounts.Text();
        }
        t.known = !m_cancel;
    } catch (const CDBException& e) {
        if (!m_cancel)
            t.error = e.m_strError;
    }
    return t;
}

bool SalesList::TotalsAtOnce(const QString& sql, int ms)
{
    sqlite3* handle = m_records.Handle();
    if (!handle || !m_records.IsOpen())
        return false;
    Budget budget;
    budget.ms = ms;
    budget.since.start();
    // A ledger held by another program is not waited for here: the thread waits, cancellable.
    sqlite3_busy_timeout(handle, 0);
    sqlite3_progress_handler(handle, 1000, OverBudget, &budget);
    const Totals t = ReadTotals(handle, sql);
    sqlite3_progress_handler(handle, 0, nullptr, nullptr);
    sqlite3_busy_timeout(handle, kWindowBusyMs);
    if (budget.over || !t.error.isEmpty() || !t.known)
        return false;
    PublishTotals(t);
    return true;
}

void SalesList::RunTotals(QString sql)
{
    sqlite3* handle = db::OpenReadOnly(m_file);
    if (handle) {
        sqlite3_busy_handler(handle, BusyWait, &m_cancel);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_totalsHandle = handle;
    }
    Totals t;
    if (handle)
        t = ReadTotals(handle, sql);
    else
        t.error = QStringLiteral("不能打开数据库");
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_totalsHandle = nullptr;
    }
    db::CloseHandle(handle);
    PublishTotals(t);
}

void SalesList::PublishTotals(const Totals& t)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!t.error.isEmpty() && m_error.isEmpty())
        m_error = t.error;
    m_count = t.count;
    m_quantity = t.quantity;
    m_amount = t.amount;
    m_quantityText = t.quantityText;
    m_amountText = t.amountText;
    m_totalsKnown = t.known;
    m_totalsDone = true;
    if (!m_notifyPending) {
        m_notifyPending = true;
        QMetaObject::invokeMethod(
            this, [this] { TakeIncoming(); }, Qt::QueuedConnection);
    }
    m_changed.notify_all();
}

void SalesList::TakeIncoming()
{
    Incoming in;
    bool idsDone;
    bool done;
    bool failed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::swap(in, m_incoming);
        m_notifyPending = false;
        idsDone = m_idsDone;
        done = m_idsDone && m_totalsDone;
        failed = !m_error.isEmpty();
    }
    if (m_resorting) {
        // A new order shows whole, when it is read; one that could not be read whole (stopped,
        // or the ledger failed) leaves every row where it was, and a failure is told.
        m_resortIds += in.ids;
        m_resortLines += in.lines;
        if (idsDone) {
            m_resorting = false;
            const bool whole = !failed && !m_cancel;
            if (whole) {
                m_ids = std::move(m_resortIds);
                m_lineCounts = std::move(m_resortLines);
            }
            m_resortIds = {};
            m_resortLines = {};
            if (whole)
                RebuildRowStarts();
            if (failed)
                m_finishedSaid = false;
            if (reordered)
                reordered();
        }
    } else if (!in.ids.isEmpty()) {
        Append(in);
    }
    emit Progress();
    if (done && !m_finishedSaid) {
        m_finishedSaid = true;
        emit Finished();
    }
}

void SalesList::Append(const Incoming& in)
{
    m_ids += in.ids;
    m_baseIds += in.ids;
    if (m_view == View::Detail) {
        m_lineCounts += in.lines;
        m_rowStarts.reserve(m_lineCounts.size() + 1);
        for (qsizetype i = m_rowStarts.size() - 1; i < m_lineCounts.size(); ++i)
            m_rowStarts << m_rowStarts.last() + 1 + m_lineCounts[i];
    }
    if (rowsArrived)
        rowsArrived();
}

bool SalesList::Wait(int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_until(lock, deadline, [this] { return m_idsDone && m_totalsDone; });
    }
    TakeIncoming();
    return Done();
}

void SalesList::Cancel()
{
    Stop();
    TakeIncoming();
}

bool SalesList::Done() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_idsDone && m_totalsDone;
}

QString SalesList::Error() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

bool SalesList::TotalsKnown() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_totalsKnown;
}

qint64 SalesList::SaleCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

double SalesList::QuantitySum() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_quantity;
}

double SalesList::AmountSum() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_amount;
}

QString SalesList::QuantityText() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_quantityText;
}

QString SalesList::AmountText() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_amountText;
}

void SalesList::RebuildRowStarts()
{
    m_rowStarts.clear();
    if (m_view != View::Detail) {
        m_rowStarts << 0;
        return;
    }
    m_rowStarts.reserve(m_lineCounts.size() + 1);
    m_rowStarts << 0;
    for (int lines : std::as_const(m_lineCounts))
        m_rowStarts << m_rowStarts.last() + 1 + lines;
}

int SalesList::RowCount() const
{
    if (m_view == View::Detail)
        return m_rowStarts.isEmpty() ? 0 : m_rowStarts.last();
    return static_cast<int>(m_ids.size());
}

int SalesList::SaleOfRow(int row) const
{
    if (m_view == View::Header)
        return row;
    const auto it = std::upper_bound(m_rowStarts.cbegin(), m_rowStarts.cend(), row);
    return static_cast<int>(it - m_rowStarts.cbegin()) - 1;
}

int SalesList::BasePosition(qint64 id) const
{
    const auto it = std::lower_bound(m_baseIds.cbegin(), m_baseIds.cend(), id);
    return it != m_baseIds.cend() && *it == id ? static_cast<int>(it - m_baseIds.cbegin()) : -1;
}

void SalesList::FetchAround(int sale)
{
    // Rows are asked for while the list paints: a closed or failing connection leaves them empty.
    if (!m_records.IsOpen())
        return;
    // A server that did not answer is not asked again for every row painted: the rows stay
    // empty for a moment, and each try waits a few seconds at most.
    if (m_onServer && m_rowsFailed.isValid() && m_rowsFailed.elapsed() < kServerRowsRetryMs)
        return;
    try {
        std::optional<db::ServerActionDeadline> deadline;
        if (m_onServer)
            deadline.emplace(kServerRowsMs);
        ReadAround(sale);
        m_rowsFailed.invalidate();
    } catch (const CDBException&) {
        if (m_onServer)
            m_rowsFailed.start();
    }
}

void SalesList::ReadAround(int sale)
{
    const int n = static_cast<int>(m_ids.size());
    const int first = std::max(0, sale - kBehind);
    const int last = std::min(n - 1, sale + kAhead);
    QVector<qint64> missing;
    for (int i = first; i <= last; ++i) {
        if (!m_sales.contains(m_ids[i]))
            missing << m_ids[i];
    }
    if (m_sales.size() + missing.size() > kHeldRows) {
        m_sales.clear();
        m_lines.clear();
        missing.clear();
        for (int i = first; i <= last; ++i)
            missing << m_ids[i];
    }
    for (qsizetype at = 0; at < missing.size(); at += kIdsPerStatement) {
        const qsizetype count = std::min<qsizetype>(kIdsPerStatement, missing.size() - at);
        QStringList marks;
        QVariantList params;
        for (qsizetype i = 0; i < count; ++i) {
            marks << QStringLiteral("?");
            params << missing[at + i];
        }
        CRecordset rs(&m_records);
        rs.Open(CRecordset::forwardOnly,
                QStringLiteral("select * from POS_RECORD where [recordId] in (") + marks.join(QLatin1Char(',')) +
                    QStringLiteral(")"),
                params);
        for (; !rs.IsEOF(); rs.MoveNext())
            m_sales.insert(rs.Field(RecId).toLongLong(), rs.Row());
    }
    for (qint64 id : std::as_const(missing)) {
        // A sale gone from the file since it was listed still has a row, empty.
        if (!m_sales.contains(id))
            m_sales.insert(id, QStringList(RecColumns));
    }
    if (m_view == View::Detail) {
        QStringList numbers;
        for (int i = first; i <= last; ++i) {
            const QString no = m_sales.value(m_ids[i]).value(RecNo);
            if (!m_lines.contains(no))
                numbers << no;
        }
        if (!numbers.isEmpty()) {
            const QHash<QString, QList<QStringList>> lines = ReadLines(m_records, numbers);
            for (auto it = lines.cbegin(); it != lines.cend(); ++it)
                m_lines.insert(it.key(), it.value());
        }
    }
}

QStringList SalesList::HeaderRow(int sale, const QStringList& r) const
{
    Q_UNUSED(sale);
    const int base = BasePosition(r.value(RecId).toLongLong());
    return {base >= 0 ? QString::number(base + 1) : QString(),
            r.value(RecNo),
            r.value(RecDate),
            r.value(RecNumber),
            r.value(RecMoney),
            r.value(RecMoney),
            r.value(RecSaler),
            r.value(RecRemark),
            r.value(RecCustomer),
            r.value(RecPhone),
            r.value(RecPayment)};
}

QStringList SalesList::SaleRow(int row, const QStringList& r) const
{
    return {QString::number(row + 1), r.value(RecNo),     r.value(RecDate),   r.value(RecNumber),
            r.value(RecMoney),        r.value(RecSaler),  r.value(RecRemark), r.value(RecCustomer),
            r.value(RecPhone),        r.value(RecPayment)};
}

QStringList SalesList::Row(int row)
{
    if (row < 0 || row >= RowCount())
        return {};
    const int sale = SaleOfRow(row);
    const qint64 id = m_ids[sale];
    if (m_view == View::Header) {
        const auto edited = m_edits.constFind(id);
        if (edited != m_edits.cend())
            return *edited;
    }
    if (!m_sales.contains(id))
        FetchAround(sale);
    QStringList record = m_sales.value(id);
    if (record.isEmpty())
        record = QStringList(RecColumns);
    record[RecId] = QString::number(id);
    if (m_view == View::Header)
        return HeaderRow(sale, record);
    const int within = row - m_rowStarts[sale];
    if (within == 0)
        return SaleRow(row, record);
    const QString no = record.value(RecNo);
    if (!m_lines.contains(no))
        FetchAround(sale);
    const QStringList line = m_lines.value(no).value(within - 1);
    return {QString::number(row + 1), QString(), line.value(LineName), line.value(LineNum), line.value(LineDiscounted)};
}

quintptr SalesList::ItemData(int row) const
{
    if (row < 0 || row >= RowCount())
        return 0;
    if (m_view == View::Detail)
        return static_cast<quintptr>(row);
    return static_cast<quintptr>(std::max(0, BasePosition(m_ids[row])));
}

void SalesList::SetText(int row, int column, const QString& text)
{
    if (m_view != View::Header || row < 0 || row >= RowCount())
        return;
    QStringList texts = Row(row);
    if (column < 0 || column >= texts.size())
        return;
    texts[column] = text;
    m_edits.insert(m_ids[row], texts);
}

void SalesList::RemoveRow(int row)
{
    if (row < 0 || row >= RowCount())
        return;
    const int sale = SaleOfRow(row);
    const qint64 id = m_ids[sale];
    m_ids.remove(sale);
    m_edits.remove(id);
    m_sales.remove(id);
    if (m_view == View::Detail) {
        m_lineCounts.remove(sale);
        RebuildRowStarts();
    }
}

QString SalesList::OrderFor(int column, int kind, bool ascending, NumberKey* number) const
{
    const int columns = m_view == View::Header ? 11 : 10;
    const char* name = column >= 0 && column < columns
                           ? (m_view == View::Header ? kHeaderSortColumns[column] : kDetailSortColumns[column])
                           : "";
    const QString direction = ascending ? QString() : QStringLiteral(" desc");
    number->expression.clear();
    number->ascending = ascending;
    if (!*name)
        return QStringLiteral("s.[recordId]") + direction;
    const QString c = QStringLiteral("s.[%1]").arg(QLatin1String(name));
    const bool numeric = qstrcmp(name, "number") == 0 || qstrcmp(name, "money") == 0;
    QString key;
    switch (static_cast<CSortListCtrl::CompareKind>(kind)) {
    case CSortListCtrl::CompareKind::WholeNumber:
        key = QStringLiteral("cast(%1 as integer)").arg(c);
        number->expression = key;
        break;
    case CSortListCtrl::CompareKind::Decimal:
        key = numeric ? c : QStringLiteral("cast(%1 as real)").arg(c);
        number->expression = key;
        break;
    default:
        // Texts in the shop's code page, byte by byte, as the list compares them.
        key = numeric ? c : QStringLiteral("gbk(%1)").arg(c);
        if (numeric)
            number->expression = key;
        break;
    }
    // Equal rows keep the stored order, in either direction.
    return key + direction + QStringLiteral(", s.[recordId]");
}

bool SalesList::Sort(int column, int kind, bool ascending)
{
    if (!Done() || Cancelled() || !Error().isEmpty())
        return false;
    NumberKey number;
    m_order = m_onServer ? ServerOrderFor(column, kind, ascending) : OrderFor(column, kind, ascending, &number);
    m_resortIds.clear();
    m_resortLines.clear();
    StartIds(m_order, true, number);
    Wait(FillWaitMilliseconds());
    return true;
}

bool SalesList::Walk(const std::function<bool(const QStringList&)>& fn)
{
    if (!Cancelled() && Done() && m_onServer)
        return WalkServer(fn);
    if (Cancelled() || !Done() || !m_records.Handle())
        return ListRowSource::Walk(fn);
    // One pass over the statement in the order shown, on the window's connection.
    db::Cursor rows(m_records.Handle(),
                    QStringLiteral("select s.* from (") + m_from + QStringLiteral(") s order by ") + m_order, m_params);
    if (m_view == View::Header) {
        while (rows.Next()) {
            QStringList record;
            record.reserve(RecColumns);
            for (int c = 0; c < RecColumns; ++c)
                record << rows.Text(c);
            const qint64 id = record[RecId].toLongLong();
            const auto edited = m_edits.constFind(id);
            if (!fn(edited != m_edits.cend() ? *edited : HeaderRow(0, record)))
                return true;
        }
        return true;
    }
    int n = 0;
    bool more = true;
    while (more) {
        QList<QStringList> sales;
        QStringList numbers;
        while (sales.size() < kIdsPerStatement && (more = rows.Next())) {
            QStringList record;
            record.reserve(RecColumns);
            for (int c = 0; c < RecColumns; ++c)
                record << rows.Text(c);
            numbers << record[RecNo];
            sales << record;
        }
        const QHash<QString, QList<QStringList>> lines = ReadLines(m_records, numbers);
        for (const QStringList& sale : std::as_const(sales)) {
            if (!fn(SaleRow(n++, sale)))
                return true;
            for (const QStringList& line : lines.value(sale[RecNo])) {
                if (!fn({QString::number(++n), QString(), line.value(LineName), line.value(LineNum),
                         line.value(LineDiscounted)}))
                    return true;
            }
        }
    }
    return true;
}

// A ledger on a server.

namespace {

// Ids read per page of the cursor after the first screen; a page's texts are held only while it
// is taken in.
constexpr int kServerPage = 5000;
// Sales per page of an export.
constexpr int kServerWalkPage = 2000;

QString ServerReadError(const CDBException& e, const db::ServerConnection& server)
{
    if (!server.IsConnected())
        return QStringLiteral("查询没有完成：数据库服务器没有回答，或与它的连接已中断。已找到的销售仍然列出，"
                              "请检查服务器和网络后再查询。");
    return e.m_strError;
}

} // namespace

void SalesList::HandIn(Incoming& batch)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_incoming.ids += batch.ids;
    m_incoming.lines += batch.lines;
    batch.ids.clear();
    batch.lines.clear();
    if (!m_notifyPending) {
        m_notifyPending = true;
        QMetaObject::invokeMethod(
            this, [this] { TakeIncoming(); }, Qt::QueuedConnection);
    }
    m_changed.notify_all();
}

void SalesList::IdsDone(const QString& error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!error.isEmpty() && m_error.isEmpty())
        m_error = error;
    m_idsDone = true;
    if (!m_notifyPending) {
        m_notifyPending = true;
        QMetaObject::invokeMethod(
            this, [this] { TakeIncoming(); }, Qt::QueuedConnection);
    }
    m_changed.notify_all();
}

void SalesList::RunServerIds(QString sql, bool detail)
{
    QString error;
    db::ServerConnection server;
    server.SetStopFlag(&m_cancel);
    try {
        server.Connect(m_conninfo);
        // A list's plan is costed over every sale, so the server would compile it first (a few
        // hundred milliseconds before the first screen); a server without the setting has no such
        // compiler.
        try {
            server.ExecuteNative(QStringLiteral("set jit = off"));
        } catch (const CDBException&) {
            if (!server.IsConnected())
                throw;
        }
        // A cursor in a read-only group: the server holds the result, the list takes a page at a
        // time, the first screen first.
        server.Begin();
        server.ExecuteNative(QStringLiteral("declare tw_sales no scroll cursor for ") + db::ServerStatement(sql),
                             m_params);
        QStringList names;
        QVector<QStringList> rows;
        int page = kAhead;
        while (!m_cancel) {
            server.QueryNative(QStringLiteral("fetch %1 from tw_sales").arg(page), {}, names, rows);
            Incoming batch;
            batch.ids.reserve(rows.size());
            for (const QStringList& row : std::as_const(rows)) {
                batch.ids << row.value(0).toLongLong();
                if (detail)
                    batch.lines << row.value(1).toInt();
            }
            const bool last = rows.size() < page;
            QVector<QStringList>().swap(rows);
            HandIn(batch);
            if (last)
                break;
            page = kServerPage;
        }
        server.Rollback();
    } catch (const CDBException& e) {
        if (!m_cancel)
            error = ServerReadError(e, server);
    }
    IdsDone(error);
}

void SalesList::RunServerTotals()
{
    // Each figure as its shown text has it, summed exactly by the server; a figure beyond what a
    // ledger may hold (or not a number) makes the sum out of range, as on a file.
    const QString limit = QString::number(text::kStoredLimit, 'f', 0);
    const auto sum = [&limit](const char* column, int decimals) {
        const QString c = QStringLiteral("s.[%1]").arg(QLatin1String(column));
        return QStringLiteral("cast(sum(case when abs(%1) <= %2 then round(cast(%1 as numeric), %3) end) as text), "
                              "coalesce(max(case when abs(%1) > %2 then 1 else 0 end), 0)")
            .arg(c, limit)
            .arg(decimals);
    };
    const QString sql = QStringLiteral("select count(*), ") + sum("number", 8) + QStringLiteral(", ") +
                        sum("money", 2) + QStringLiteral(" from (") + m_from + QStringLiteral(") s");
    Totals t;
    db::ServerConnection server;
    server.SetStopFlag(&m_cancel);
    try {
        server.Connect(m_conninfo);
        QStringList names;
        QVector<QStringList> rows;
        server.Query(sql, m_params, names, rows);
        const QStringList row = rows.value(0);
        // Sums of every sale of a ledger stay far within these.
        text::ExactSum quantities(8, 1e20);
        text::ExactSum amounts(2, 1e20);
        quantities.Add(row.value(2) == QLatin1String("1") ? text::OutOfRangeText() : row.value(1));
        amounts.Add(row.value(4) == QLatin1String("1") ? text::OutOfRangeText() : row.value(3));
        t.count = row.value(0).toLongLong();
        t.quantity = quantities.Value();
        t.amount = amounts.Value();
        t.quantityText = quantities.Text();
        t.amountText = amounts.Text();
        t.known = !m_cancel;
    } catch (const CDBException& e) {
        if (!m_cancel)
            t.error = ServerReadError(e, server);
    }
    PublishTotals(t);
}

QString SalesList::ServerOrderFor(int column, int kind, bool ascending) const
{
    const int columns = m_view == View::Header ? 11 : 10;
    const char* name = column >= 0 && column < columns
                           ? (m_view == View::Header ? kHeaderSortColumns[column] : kDetailSortColumns[column])
                           : "";
    const QString direction = ascending ? QString() : QStringLiteral(" desc");
    if (!*name)
        return QStringLiteral("s.[recordId]") + direction;
    const QString c = QStringLiteral("s.[%1]").arg(QLatin1String(name));
    const bool numeric = qstrcmp(name, "number") == 0 || qstrcmp(name, "money") == 0;
    const bool date = qstrcmp(name, "date") == 0;
    // A text column read by its leading number, as the file engine casts it (0 for none).
    const QString text = date ? QStringLiteral("to_char(%1, 'YYYY-MM-DD HH24:MI:SS')").arg(c) : c;
    const auto leading = [&text](const char* pattern, const char* type) {
        return QStringLiteral("case when %1 ~ '^ *%2' then cast(substring(%1 from '^ *(%2)') as %3) "
                              "when %1 is null then null else 0 end")
            .arg(text, QLatin1String(pattern), QLatin1String(type));
    };
    QString key;
    switch (static_cast<CSortListCtrl::CompareKind>(kind)) {
    case CSortListCtrl::CompareKind::WholeNumber:
        key = numeric ? QStringLiteral("trunc(%1)").arg(c) : leading("[-+]{0,1}[0-9]+", "numeric");
        break;
    case CSortListCtrl::CompareKind::Decimal:
        key = numeric
                  ? c
                  : leading("[-+]{0,1}([0-9]+[.]{0,1}[0-9]*|[.][0-9]+)([eE][-+]{0,1}[0-9]+){0,1}", "double precision");
        break;
    default:
        // Texts in the shop's code page, byte by byte, as the list compares them; a sale time
        // by its time, which is its text's order.
        key = numeric || date ? c : QStringLiteral("convert_to(%1, 'GB18030')").arg(c);
        break;
    }
    // No value first going up and last going down, as the file engine orders; equal rows keep
    // the stored order in either direction.
    return key + direction + (ascending ? QStringLiteral(" nulls first") : QStringLiteral(" nulls last")) +
           QStringLiteral(", s.[recordId]");
}

bool SalesList::WalkServer(const std::function<bool(const QStringList&)>& fn)
{
    // One pass in the order shown, through a cursor on a connection of its own: a page of sales
    // is held at a time. On the window's thread, so the wait shows and can be given up.
    db::ServerConnection server;
    server.Connect(m_conninfo);
    server.Begin();
    server.ExecuteNative(QStringLiteral("declare tw_walk no scroll cursor for ") +
                             db::ServerStatement(QStringLiteral("select s.* from (") + m_from +
                                                 QStringLiteral(") s order by ") + m_order),
                         m_params);
    int n = 0;
    for (;;) {
        QStringList names;
        QVector<QStringList> sales;
        server.QueryNative(QStringLiteral("fetch %1 from tw_walk").arg(kServerWalkPage), {}, names, sales);
        for (QStringList& record : sales) {
            while (record.size() < RecColumns)
                record << QString();
            record = record.mid(0, RecColumns);
        }
        if (m_view == View::Header) {
            for (const QStringList& record : std::as_const(sales)) {
                const auto edited = m_edits.constFind(record[RecId].toLongLong());
                if (!fn(edited != m_edits.cend() ? *edited : HeaderRow(0, record)))
                    return true;
            }
        } else {
            QStringList numbers;
            for (const QStringList& record : std::as_const(sales))
                numbers << record[RecNo];
            const QHash<QString, QList<QStringList>> lines = ReadLines(m_records, numbers);
            for (const QStringList& sale : std::as_const(sales)) {
                if (!fn(SaleRow(n++, sale)))
                    return true;
                for (const QStringList& line : lines.value(sale[RecNo])) {
                    if (!fn({QString::number(++n), QString(), line.value(LineName), line.value(LineNum),
                             line.value(LineDiscounted)}))
                        return true;
                }
            }
        }
        if (sales.size() < kServerWalkPage)
            break;
    }
    server.Rollback();
    return true;
}

} // namespace records
