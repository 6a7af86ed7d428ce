#include "records/SalesFigures.h"

#include "platform/db/Database.h"
#include "platform/text/Money.h"
#include "platform/text/Text.h"
#include "receipt/EscPosJob.h"
#include "receipt/EscPosPrinters.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <sqlite3.h>
#include <thread>
#include <vector>

namespace records {
namespace {

// The server keeps the sale time as a timestamp, the file engine as "YYYY-MM-DD HH:MM:SS".
bool OnServer(const CDatabase& records)
{
    return records.IsOpen() && records.Handle() == nullptr && records.Sheet() == nullptr;
}

QString DayKey(const FigureSource& source)
{
    return !source.InPieces() && OnServer(source.Connection()) ? QStringLiteral("to_char(a.[date], 'YYYY-MM-DD')")
                                                               : QStringLiteral("substr(a.[date], 1, 10)");
}

QString HourKey(const FigureSource& source)
{
    return !source.InPieces() && OnServer(source.Connection()) ? QStringLiteral("to_char(a.[date], 'HH24')")
                                                               : QStringLiteral("substr(a.[date], 12, 2)");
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

// ---- A ledger file read in pieces ---------------------------------------------------------------
//
// The sales of a set are split by their time into pieces. Each piece finds its sales through the
// date index (the cross join keeps that index on the outside, whatever range the set itself has)
// and reaches the set's row by its record id, so a piece costs what its own sales cost. The
// pieces run on read-only connections of their own, a few threads at once.

constexpr int kMostThreads = 12;
constexpr int kPiecesPerThread = 3;
// A span shorter than this (a day's report) is one piece: threads would cost more than they save.
constexpr qint64 kShortestSplitSeconds = 2 * 24 * 3600;
// Another connection's lock is waited for about as long as the window's connection waits.
constexpr int kBusyTries = 300;
constexpr int kBusySleepMs = 10;
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

struct PieceRun
{
    const std::atomic<bool>* cancel = nullptr;
    std::atomic<bool> stop{false};

    bool Stopped() const { return stop.load() || (cancel && cancel->load()); }
};

int StopCheck(void* run)
{
    return static_cast<PieceRun*>(run)->Stopped() ? 1 : 0;
}

int BusyWait(void* run, int tries)
{
    if (static_cast<PieceRun*>(run)->Stopped() || tries >= kBusyTries)
        return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(kBusySleepMs));
    return 1;
}

struct Handle
{
    sqlite3* db = nullptr;
    Handle(const QString& file, PieceRun& run) : db(db::OpenReadOnly(file))
    {
        if (!db)
            throw CDBException(QStringLiteral("不能打开数据库"));
        sqlite3_busy_handler(db, BusyWait, &run);
        sqlite3_progress_handler(db, 1000, StopCheck, &run);
        // The pieces read the file's pages where the system keeps them, not each a copy of its own.
        sqlite3_exec(db, "PRAGMA mmap_size = 1073741824", nullptr, nullptr, nullptr);
    }
    ~Handle() { db::CloseHandle(db); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

// A piece: its condition on the date of p, the sale's row found through the date index.
struct Piece
{
    QString condition;
    QVariantList params;
};

int ThreadCount()
{
    const unsigned n = std::thread::hardware_concurrency();
    return std::clamp(static_cast<int>(n == 0 ? 2 : n), 1, kMostThreads);
}

QString PieceFrom(const SaleSet& sales, const Piece& piece)
{
    return QStringLiteral(" from POS_RECORD p cross join (") + sales.sql +
           QStringLiteral(") a on a.[recordId] = p.[recordId] where ") + piece.condition;
}

// A piece's sales joined to their lines, as b.
QString LinesFrom(const SaleSet& sales, const Piece& piece)
{
    return QStringLiteral(" from POS_RECORD p cross join (") + sales.sql +
           QStringLiteral(
               ") a on a.[recordId] = p.[recordId] cross join POS_RECORD_DETAIL b on b.[NO] = a.[NO] where ") +
           piece.condition;
}

// The set's first or last time as stored, with its type.
std::optional<QString> EdgeTime(sqlite3* handle, const SaleSet& sales, const char* edge, bool* text)
{
    db::Cursor c(handle, QStringLiteral("select %1(a.[date])").arg(QLatin1String(edge)) + From(sales), sales.params);
    if (!c.Next() || c.Type(0) == SQLITE_NULL)
        return std::nullopt;
    *text = c.Type(0) == SQLITE_TEXT;
    return c.Text(0);
}

// Whether the engine finds each piece's sales as meant: the date index outside, the set's row
// by its record id. A set it cannot join so (no record id, a distinct or grouped select) is read
// whole.
bool JoinsByRecordId(sqlite3* handle, const SaleSet& sales)
{
    QVariantList params = sales.params;
    params << QString() << QString();
    try {
        db::Cursor plan(handle,
                        QStringLiteral("explain query plan select count(*)") +
                            PieceFrom(sales, {QStringLiteral("p.[date] >= ? and p.[date] < ?"), {}}),
                        params);
        bool outer = false;
        bool byId = false;
        while (plan.Next()) {
            const QString step = plan.Text(plan.Columns() - 1);
            if (step.startsWith(QStringLiteral("SEARCH p USING COVERING INDEX")))
                outer = true;
            else if (outer && step.startsWith(QStringLiteral("SEARCH ")) &&
                     step.contains(QStringLiteral(" USING INTEGER PRIMARY KEY (rowid=?)")))
                byId = true;
        }
        return outer && byId;
    } catch (const CDBException&) {
        return false;
    }
}

// Evenly by time from the set's first sale to its last, the sales without a time as a piece of
// their own. Times that are not of the stored form keep the span whole.
QList<Piece> SplitByTime(sqlite3* handle, const SaleSet& sales, int count)
{
    const QList<Piece> whole{{QString(), {}}};
    bool firstText = false;
    bool lastText = false;
    std::optional<QString> first;
    std::optional<QString> last;
    try {
        first = EdgeTime(handle, sales, "min", &firstText);
        last = first ? EdgeTime(handle, sales, "max", &lastText) : std::nullopt;
    } catch (const CDBException&) {
        // A wait for another connection's lock, or a cancel, is the outcome; anything else
        // (a set without a time) is read whole.
        const int code = sqlite3_errcode(handle) & 0xff;
        if (code == SQLITE_INTERRUPT || code == SQLITE_BUSY || code == SQLITE_LOCKED)
            throw;
        return whole;
    }
    if (!first || !last)
        return whole;
    const QDateTime from = QDateTime::fromString(*first, kTimeFormat);
    const QDateTime to = QDateTime::fromString(*last, kTimeFormat);
    const bool stored = firstText && lastText && from.isValid() && to.isValid() &&
                        from.toString(kTimeFormat) == *first && to.toString(kTimeFormat) == *last;
    const qint64 span = stored ? from.secsTo(to) : 0;
    if (!stored || span < kShortestSplitSeconds || !JoinsByRecordId(handle, sales))
        return whole;
    QList<Piece> pieces{{QStringLiteral("p.[date] is null"), {}}};
    QStringList bounds{*first};
    for (int i = 1; i < count; ++i) {
        const QString b = from.addSecs(span * i / count).toString(kTimeFormat);
        if (b > bounds.last() && b < *last)
            bounds << b;
    }
    for (qsizetype i = 0; i < bounds.size(); ++i) {
        if (i + 1 < bounds.size())
            pieces.append({QStringLiteral("p.[date] >= ? and p.[date] < ?"), {bounds[i], bounds[i + 1]}});
        else
            pieces.append({QStringLiteral("p.[date] >= ? and p.[date] <= ?"), {bounds[i], *last}});
    }
    return pieces;
}

// Reads every piece of the set: read(handle, piece, index), the piece null when the set is read
// whole. Runs on several threads at once; the first failure stops the others and is thrown here.
void ReadPieces(const FigureSource& source, const SaleSet& sales,
                const std::function<void(sqlite3*, const Piece*, int)>& read)
{
    PieceRun run;
    run.cancel = source.CancelFlag();
    const int threads = ThreadCount();
    Handle first(source.File(), run);
    QList<Piece> pieces;
    try {
        pieces = SplitByTime(first.db, sales, threads * kPiecesPerThread);
    } catch (const CDBException&) {
        if (run.Stopped())
            throw FiguresCancelled();
        throw;
    }
    std::atomic<int> next{0};
    std::mutex failure;
    QString error;
    auto work = [&](sqlite3* handle) {
        for (int i = next++; i < pieces.size() && !run.Stopped(); i = next++) {
            const Piece& piece = pieces[i];
            try {
                read(handle, piece.condition.isEmpty() ? nullptr : &piece, i);
            } catch (const CDBException& e) {
                std::lock_guard<std::mutex> lock(failure);
                if (error.isEmpty() && !run.Stopped())
                    error = e.m_strError;
                run.stop = true;
            }
        }
    };
    std::vector<std::thread> helpers;
    const int helping = std::min<int>(threads, static_cast<int>(pieces.size())) - 1;
    for (int t = 0; t < helping; ++t) {
        helpers.emplace_back([&] {
            try {
                Handle own(source.File(), run);
                work(own.db);
            } catch (const CDBException& e) {
                std::lock_guard<std::mutex> lock(failure);
                if (error.isEmpty())
                    error = e.m_strError;
                run.stop = true;
            }
        });
    }
    work(first.db);
    for (std::thread& t : helpers)
        t.join();
    if (source.Cancelled())
        throw FiguresCancelled();
    if (!error.isEmpty())
        throw CDBException(error);
}

// round(x) as the engine rounds: half away from zero.
double EngineRound(double r)
{
    constexpr double kLargest = 9223372036854775806.0;
    if (r >= 0 && r < kLargest)
        return static_cast<double>(static_cast<qint64>(r + 0.5));
    if (r < 0 && -r < kLargest)
        return -static_cast<double>(static_cast<qint64>(-r + 0.5));
    return r;
}

// A group's sums as the pieces add them: whole fen in a double are exact far beyond any ledger.
struct Sums
{
    qint64 count = 0;
    double fen = 0;
    double quantity = 0;
    bool hasFen = false;
    bool hasQuantity = false;

    void Add(const Sums& o)
    {
        count += o.count;
        fen += o.fen;
        quantity += o.quantity;
        hasFen = hasFen || o.hasFen;
        hasQuantity = hasQuantity || o.hasQuantity;
    }
};

std::optional<qint64> FenOfSum(const Sums& s)
{
    if (!s.hasFen)
        return 0;
    if (!text::WithinLimit(s.fen / 100.0, text::kStoredLimit))
        return std::nullopt;
    return static_cast<qint64>(std::llround(s.fen));
}

// A group key as stored: no value sorts before every text.
using GroupKey = std::pair<bool, QByteArray>;

QMap<GroupKey, Sums> PieceGroups(const FigureSource& source, const SaleSet& sales, const QString& key)
{
    std::mutex merge;
    QMap<GroupKey, Sums> all;
    ReadPieces(source, sales, [&](sqlite3* handle, const Piece* piece, int) {
        db::Cursor rows(handle,
                        QStringLiteral("select ") + key + QStringLiteral(", count(*), ") +
                            Fen(QStringLiteral("a.[money]")) + QStringLiteral(", sum(a.[number])") +
                            (piece ? PieceFrom(sales, *piece) : From(sales)) + QStringLiteral(" group by 1"),
                        piece ? sales.params + piece->params : sales.params);
        QList<std::pair<GroupKey, Sums>> found;
        while (rows.Next()) {
            Sums s;
            s.count = rows.Int64(1);
            s.hasFen = rows.Type(2) != SQLITE_NULL;
            s.fen = rows.Double(2);
            s.hasQuantity = rows.Type(3) != SQLITE_NULL;
            s.quantity = rows.Double(3);
            found.append({{rows.Type(0) != SQLITE_NULL, rows.Utf8(0).toByteArray()}, s});
        }
        std::lock_guard<std::mutex> lock(merge);
        for (const auto& [k, s] : found)
            all[k].Add(s);
    });
    return all;
}

SalesGroup GroupOf(const GroupKey& key, const Sums& s)
{
    SalesGroup g{QString::fromUtf8(key.second), s.count, s.quantity, 0, true};
    const std::optional<qint64> fen = FenOfSum(s);
    g.fen = fen.value_or(0);
    g.inRange = fen.has_value();
    return g;
}

// The groups by key, or by amount (largest first) and key.
QList<SalesGroup> MergedGroups(const QMap<GroupKey, Sums>& all, bool byAmount)
{
    QList<std::pair<GroupKey, Sums>> ordered;
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        ordered.append({it.key(), it.value()});
    if (byAmount) {
        // As the engine orders a sum descending: no sum last.
        std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
            if (a.second.hasFen != b.second.hasFen)
                return a.second.hasFen;
            return a.second.hasFen && a.second.fen > b.second.fen;
        });
    }
    QList<SalesGroup> groups;
    for (const auto& [k, s] : ordered)
        groups.append(GroupOf(k, s));
    return groups;
}

// A product's lines as the pieces add them.
struct ProductSums
{
    double quantity = 0;
    double fen = 0;
    bool hasQuantity = false;
    bool hasFen = false;
};

// The lines of the set's sales by product name, each receipt number's lines once, as a select of
// the lines whose number is among the set's would count them. Each piece joins its sales to their
// lines; a number that more than one sale of the set holds (receipt numbers are meant to be
// unique, but nothing enforces it) had its lines counted once per sale, and the extra times are
// taken back out.
QHash<QByteArray, ProductSums> PieceProducts(const FigureSource& source, const SaleSet& sales)
{
    struct PieceResult
    {
        QHash<QByteArray, ProductSums> products;
        // The receipt number of each sale with lines, with its hash, sorted by hash.
        std::vector<std::pair<size_t, QByteArray>> numbers;
    };
    std::mutex lock;
    std::vector<PieceResult> results;
    ReadPieces(source, sales, [&](sqlite3* handle, const Piece* piece, int index) {
        // Read whole, the set's numbers are looked up once each and no sale counts twice.
        const QString columns = QStringLiteral("select %1, b.[NO], b.[name], b.[num], b.[standby1]");
        db::Cursor rows(handle,
                        piece ? columns.arg(QStringLiteral("a.[recordId]")) + LinesFrom(sales, *piece)
                              : columns.arg(QStringLiteral("0")) +
                                    QStringLiteral(" from POS_RECORD_DETAIL b where b.[NO] in (select a.[NO]") +
                                    From(sales) + QStringLiteral(")"),
                        piece ? sales.params + piece->params : sales.params);
        PieceResult mine;
        qint64 sale = 0;
        bool first = true;
        QByteArray lastName;
        ProductSums* last = nullptr;
        while (rows.Next()) {
            const qint64 id = rows.Int64(0);
            if (first || id != sale) {
                first = false;
                sale = id;
                const QByteArray no = rows.Utf8(1).toByteArray();
                mine.numbers.emplace_back(qHash(no), no);
            }
            const QByteArrayView name = rows.Utf8(2);
            if (!last || lastName != name) {
                auto it = mine.products.find(QByteArray::fromRawData(name.data(), name.size()));
                if (it == mine.products.end())
                    it = mine.products.insert(name.toByteArray(), ProductSums());
                lastName = it.key();
                last = &it.value();
            }
            if (rows.Type(3) != SQLITE_NULL) {
                last->quantity += rows.Double(3);
                last->hasQuantity = true;
            }
            if (rows.Type(4) != SQLITE_NULL) {
                last->fen += EngineRound(rows.Double(4) * 100);
                last->hasFen = true;
            }
        }
        std::sort(mine.numbers.begin(), mine.numbers.end());
        std::lock_guard<std::mutex> guard(lock);
        if (!piece)
            mine.numbers.clear();
        if (results.size() <= static_cast<size_t>(index))
            results.resize(static_cast<size_t>(index) + 1);
        results[static_cast<size_t>(index)] = std::move(mine);
    });

    QHash<QByteArray, ProductSums> all;
    for (const PieceResult& r : results) {
        for (auto it = r.products.cbegin(); it != r.products.cend(); ++it) {
            ProductSums& p = all[it.key()];
            p.quantity += it->quantity;
            p.fen += it->fen;
            p.hasQuantity = p.hasQuantity || it->hasQuantity;
            p.hasFen = p.hasFen || it->hasFen;
        }
    }

    // Hashes held twice, then the numbers behind them: sorted runs merged, equal neighbours.
    std::vector<size_t> hashes;
    std::vector<size_t> runEnds;
    for (const PieceResult& r : results) {
        for (const auto& n : r.numbers)
            hashes.push_back(n.first);
        runEnds.push_back(hashes.size());
    }
    for (size_t width = 1; width < runEnds.size(); width *= 2) {
        for (size_t i = 0; i + width < runEnds.size(); i += 2 * width) {
            const size_t begin = i == 0 ? 0 : runEnds[i - 1];
            const size_t middle = runEnds[i + width - 1];
            const size_t end = runEnds[std::min(i + 2 * width, runEnds.size()) - 1];
            std::inplace_merge(hashes.begin() + static_cast<std::ptrdiff_t>(begin),
                               hashes.begin() + static_cast<std::ptrdiff_t>(middle),
                               hashes.begin() + static_cast<std::ptrdiff_t>(end));
        }
    }
    QSet<size_t> twice;
    for (size_t i = 1; i < hashes.size(); ++i) {
        if (hashes[i] == hashes[i - 1])
            twice.insert(hashes[i]);
    }
    if (twice.isEmpty())
        return all;
    QHash<QByteArray, int> holders;
    for (const PieceResult& r : results) {
        for (size_t h : twice) {
            auto at = std::lower_bound(r.numbers.begin(), r.numbers.end(), std::make_pair(h, QByteArray()));
            for (; at != r.numbers.end() && at->first == h; ++at)
                ++holders[at->second];
        }
    }
    PieceRun run;
    run.cancel = source.CancelFlag();
    Handle handle(source.File(), run);
    for (auto it = holders.cbegin(); it != holders.cend(); ++it) {
        const int extra = it.value() - 1;
        if (extra <= 0)
            continue;
        db::Cursor rows(
            handle.db,
            QStringLiteral("select b.[name], b.[num], b.[standby1] from POS_RECORD_DETAIL b where b.[NO] = ?"),
            {QString::fromUtf8(it.key())});
        while (rows.Next()) {
            ProductSums& p = all[rows.Utf8(0).toByteArray()];
            if (rows.Type(1) != SQLITE_NULL)
                p.quantity -= extra * rows.Double(1);
            if (rows.Type(2) != SQLITE_NULL)
                p.fen -= extra * EngineRound(rows.Double(2) * 100);
        }
    }
    return all;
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

// The groups by key, or by amount (largest first) and key.
QList<SalesGroup> Grouped(const FigureSource& source, const SaleSet& sales, const QString& key, bool byAmount)
{
    if (source.InPieces())
        return MergedGroups(PieceGroups(source, sales, key), byAmount);
    return Groups(source.Connection(), sales, key, byAmount ? QStringLiteral("3 desc, 1") : QStringLiteral("1"));
}

// As the engine orders a sum descending: larger first, no sum last.
bool Before(bool hasA, double a, bool hasB, double b, int* decided)
{
    if (hasA != hasB) {
        *decided = 1;
        return hasA;
    }
    if (hasA && a != b) {
        *decided = 1;
        return a > b;
    }
    *decided = 0;
    return false;
}

} // namespace

FigureSource::FigureSource(CDatabase& records) : FigureSource(records, nullptr) {}

FigureSource::FigureSource(CDatabase& records, const std::atomic<bool>* cancel) : m_records(&records), m_cancel(cancel)
{
    if (records.Handle() != nullptr)
        m_file = records.GetDatabaseName();
}

FigureSource FigureSource::OneStatement(CDatabase& records)
{
    FigureSource source(records);
    source.m_file.clear();
    return source;
}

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

SalesGroup SalesTotal(const FigureSource& source, const SaleSet& sales)
{
    if (source.InPieces()) {
        Sums all;
        for (const Sums& s : PieceGroups(source, sales, QStringLiteral("null")))
            all.Add(s);
        return GroupOf({}, all);
    }
    CDatabase& records = source.Connection();
    const QList<QStringList> rows = Run(records,
                                        QStringLiteral("select count(*), ") + Fen(QStringLiteral("a.[money]")) +
                                            QStringLiteral(", sum(a.[number])") + From(sales),
                                        sales.params);
    const QStringList row = rows.value(0);
    SalesGroup total{QString(), row.value(0).toLongLong(), row.value(2).toDouble(), 0, true};
    SetFen(total, row.value(1));
    return total;
}

QList<SalesGroup> SalesPerDay(const FigureSource& records, const SaleSet& sales)
{
    return Grouped(records, sales, DayKey(records), false);
}

SalesOverTime SalesByTime(const FigureSource& records, const SaleSet& sales)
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

QList<SalesGroup> SalesPerHour(const FigureSource& records, const SaleSet& sales)
{
    QHash<int, SalesGroup> found;
    for (const SalesGroup& g : Grouped(records, sales, HourKey(records), false)) {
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

QList<SalesGroup> SalesPerCashier(const FigureSource& records, const SaleSet& sales)
{
    return Grouped(records, sales, QStringLiteral("coalesce(a.[saler], '')"), true);
}

QList<SalesGroup> SalesPerPayment(const FigureSource& records, const SaleSet& sales)
{
    return Grouped(records, sales, QStringLiteral("coalesce(a.[standby4], '')"), true);
}

QList<ProductGroup> BestProducts(const FigureSource& source, const SaleSet& sales, ProductOrder order, int limit)
{
    if (source.InPieces()) {
        // Added up by name here rather than by the engine's sorter: the pieces' lines go by once.
        const QHash<QByteArray, ProductSums> all = PieceProducts(source, sales);
        std::vector<std::pair<QByteArray, ProductSums>> ordered;
        ordered.reserve(static_cast<size_t>(all.size()));
        for (auto it = all.cbegin(); it != all.cend(); ++it)
            ordered.emplace_back(it.key(), it.value());
        const bool byAmount = order == ProductOrder::Amount;
        std::sort(ordered.begin(), ordered.end(), [byAmount](const auto& a, const auto& b) {
            const ProductSums& x = a.second;
            const ProductSums& y = b.second;
            int decided = 0;
            bool before = byAmount ? Before(x.hasFen, x.fen, y.hasFen, y.fen, &decided)
                                   : Before(x.hasQuantity, x.quantity, y.hasQuantity, y.quantity, &decided);
            if (decided)
                return before;
            before = byAmount ? Before(x.hasQuantity, x.quantity, y.hasQuantity, y.quantity, &decided)
                              : Before(x.hasFen, x.fen, y.hasFen, y.fen, &decided);
            if (decided)
                return before;
            return a.first < b.first;
        });
        QList<ProductGroup> products;
        for (size_t i = 0; i < ordered.size() && static_cast<int>(i) < std::max(1, limit); ++i) {
            const ProductSums& p = ordered[i].second;
            const std::optional<qint64> fen = FenOfSum({0, p.fen, 0, p.hasFen, false});
            products.append({QString::fromUtf8(ordered[i].first), p.quantity, fen.value_or(0), fen.has_value()});
        }
        return products;
    }
    CDatabase& records = source.Connection();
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
    const FigureSource dayOnly = FigureSource::OneStatement(records);
    const SalesGroup totals = SalesTotal(dayOnly, sales);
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
        f.byPayment = SalesPerPayment(dayOnly, sales);
        f.byCashier = SalesPerCashier(dayOnly, sales);
        f.products = BestProducts(dayOnly, sales, ProductOrder::Amount);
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
