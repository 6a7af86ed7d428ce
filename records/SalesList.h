#pragma once

#include "controls/SortListCtrl.h"
#include "platform/text/Money.h"
#include "records/QueryCriteria.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QVector>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class CDatabase;
struct sqlite3;

namespace records {

// The sales of a statement as the records window lists them, read as they are shown. The order
// of the sales (their ids, and for the detail view their line counts) and the totals are read on
// threads of their own, each with a read-only connection of its own (on a server, a cursor in a
// group of its own that a cancel stops within a moment), so the window keeps answering; a row's
// texts are read on the window's connection when the list shows the row, with a screenful ahead.
// A million sales cost some bytes per sale, never their texts.
class SalesList final : public QObject, public ListRowSource
{
    Q_OBJECT

public:
    enum class View
    {
        Header, // one row per sale, 11 columns
        Detail  // each sale followed by its lines, 10 columns
    };

    // Whether a connection's sales can be listed this way: an engine file of its own, or a ledger
    // on a server (read through a cursor on a connection of the list's own, a page at a time).
    static bool Streams(const CDatabase& records);

    // The statement selects whole POS_RECORD rows and ends in its order by.
    SalesList(CDatabase& records, const Statement& statement, View view);
    ~SalesList() override;

    // Starts reading; returns at once.
    void Start();
    // Waits up to ms for the ids and the totals, taking in what arrived. True when both are read.
    bool Wait(int ms);
    // Stops reading; the sales read so far stay listed.
    void Cancel();
    bool Done() const;
    bool Cancelled() const { return m_cancel.load(); }
    // The engine's message when a read failed.
    QString Error() const;

    bool TotalsKnown() const;
    qint64 SaleCount() const;
    double QuantitySum() const;
    // Exact to the fen; not a number when a figure is out of range (the totals then say so).
    double AmountSum() const;
    // The sums as shown, exact to the last decimal however large ("10009999999989.99"), or the
    // out-of-range mark.
    QString QuantityText() const;
    QString AmountText() const;

    // The sales listed so far (the detail view has more rows).
    int ListedSales() const { return static_cast<int>(m_ids.size()); }

    int RowCount() const override;
    QStringList Row(int row) override;
    quintptr ItemData(int row) const override;
    void SetText(int row, int column, const QString& text) override;
    void RemoveRow(int row) override;
    bool RemovesOneRow() const override { return m_view == View::Header; }
    bool Sort(int column, int kind, bool ascending) override;
    bool Walk(const std::function<bool(const QStringList&)>& fn) override;

    // Rows whose texts are held now (at most a few screens), for the memory checks.
    int HeldRows() const { return static_cast<int>(m_sales.size()); }

    // How long a fill waits before it goes on reading in the background (tests wait longer).
    static int FillWaitMilliseconds();
    static void SetFillWaitMilliseconds(int ms);

signals:
    // More sales arrived, or the totals.
    void Progress();
    // The ids and the totals are read (or failed, or were cancelled).
    void Finished();

private:
    struct Incoming
    {
        QVector<qint64> ids;
        QVector<int> lines;
    };

    // A sort by a number: the key read in one pass and the sales ordered here, which costs the
    // engine less than its own sort of every row.
    struct NumberKey
    {
        QString expression; // empty: the engine orders
        bool ascending = true;
    };
    void StartIds(const QString& order, bool resort, const NumberKey& key);
    void RunIds(QString sql, bool detail);
    // On a server: the ids through a cursor, the totals in one aggregate, each on a connection of
    // its own that a cancel stops within a moment.
    void RunServerIds(QString sql, bool detail);
    void RunServerTotals();
    bool WalkServer(const std::function<bool(const QStringList&)>& fn);
    QString ServerOrderFor(int column, int kind, bool ascending) const;
    void HandIn(Incoming& batch);
    void IdsDone(const QString& error);
    // False when a key is no number (a text stored in a number column): the engine orders then.
    bool ReadNumberOrder(sqlite3* handle, const NumberKey& key, bool detail, QString* error);
    struct Totals
    {
        qint64 count = 0;
        double quantity = 0;
        double amount = 0;
        QString quantityText = text::FormatFen(0);
        QString amountText = text::FormatFen(0);
        bool known = false;
        QString error;
    };
    Totals ReadTotals(sqlite3* handle, const QString& sql);
    // The first pass on the window's connection: the ids in stored order and their totals.
    struct AtOnce
    {
        bool finished = false; // every id read
        Totals totals;         // known when summed exactly on the way
    };
    AtOnce ReadAtOnce(int ms);
    void Append(const Incoming& in);
    // The totals on the window's connection when they take at most ms; false when they take longer.
    bool TotalsAtOnce(const QString& sql, int ms);
    void RunTotals(QString sql);
    void PublishTotals(const Totals& t);
    void Notify();
    Q_INVOKABLE void TakeIncoming();
    void Stop();
    void RebuildRowStarts();
    int SaleOfRow(int row) const;
    void FetchAround(int sale);
    void ReadAround(int sale);
    QStringList HeaderRow(int sale, const QStringList& record) const;
    QStringList SaleRow(int row, const QStringList& record) const;
    int BasePosition(qint64 id) const;
    QString OrderFor(int column, int kind, bool ascending, NumberKey* key) const;

    CDatabase& m_records;
    QString m_file; // the ledger file, for the reading threads' connections
    bool m_onServer = false;
    QString m_conninfo; // the server's, for the reading threads' connections
    QString m_from;     // the statement without its order by
    QVariantList m_params;
    View m_view;
    QString m_order = QStringLiteral("[recordId]");

    // Read on the window's thread.
    QVector<qint64> m_ids;                      // the sales in the order shown
    QVector<qint64> m_baseIds;                  // the sales as first read, in id order: running numbers, item data
    QVector<int> m_lineCounts;                  // detail view: lines of each sale of m_ids
    QVector<int> m_rowStarts;                   // detail view: the row of each sale, and the row count at the end
    QHash<qint64, QStringList> m_sales;         // a few screens of POS_RECORD rows
    QHash<QString, QList<QStringList>> m_lines; // their lines, by receipt number
    QHash<qint64, QStringList> m_edits;         // header rows changed in the list
    bool m_resorting = false;
    QVector<qint64> m_resortIds; // a new order as it arrives
    QVector<int> m_resortLines;
    bool m_finishedSaid = false;
    QElapsedTimer m_rowsFailed; // a server's rows that could not be read, since when

    // Shared with the reading threads.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    Incoming m_incoming;
    bool m_idsDone = false;
    bool m_totalsDone = false;
    bool m_notifyPending = false;
    QString m_error;
    qint64 m_count = 0;
    double m_quantity = 0;
    double m_amount = 0;
    QString m_quantityText;
    QString m_amountText;
    bool m_totalsKnown = false;
    std::atomic<bool> m_cancel{false};
    sqlite3* m_idsHandle = nullptr;
    sqlite3* m_totalsHandle = nullptr;
    std::thread m_idsThread;
    std::thread m_totalsThread;
};

} // namespace records
