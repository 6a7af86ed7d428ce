#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <functional>
#include <memory>

class CSkinHeaderCtrl;
class SortListModel;

// Rows a list shows without holding them: the source fetches the rows asked for (and a few
// ahead) from wherever they live, and orders them itself when a heading is clicked. Rows may
// arrive after the source is set: the source then calls rowsArrived, which the list sets.
class ListRowSource
{
public:
    virtual ~ListRowSource() = default;
    // The rows there are now.
    virtual int RowCount() const = 0;
    // A row's texts by column.
    virtual QStringList Row(int row) = 0;
    // The row's item data: distinct for every row, its index when the source was first filled.
    virtual quintptr ItemData(int row) const = 0;
    virtual void SetText(int row, int column, const QString& text) = 0;
    virtual void RemoveRow(int row) = 0;
    // Whether RemoveRow takes away exactly that one row (otherwise the list shows them anew).
    virtual bool RemovesOneRow() const { return true; }
    // Orders the rows by a column compared as kind (CSortListCtrl::CompareKind). When done,
    // now or later, it calls reordered. False when the rows cannot be ordered.
    virtual bool Sort(int column, int kind, bool ascending) = 0;
    // Every row in the order shown, in one pass; stops when fn returns false. False when the
    // rows could not all be read.
    virtual bool Walk(const std::function<bool(const QStringList&)>& fn);

    std::function<void()> rowsArrived; // RowCount() grew
    std::function<void()> reordered;   // the rows are in a new order
};

// Column formats, item states, search flags and extended styles as the windows' code uses them.
enum : int
{
    LVCFMT_LEFT = 0x0,
    LVCFMT_RIGHT = 0x1,
    LVCFMT_CENTER = 0x2,
    LVCFMT_JUSTIFYMASK = 0x3
};

enum : unsigned
{
    LVIS_FOCUSED = 0x1,
    LVIS_SELECTED = 0x2,

    LVNI_ALL = 0x0,
    LVNI_FOCUSED = 0x1,
    LVNI_SELECTED = 0x2,

    LVS_EX_GRIDLINES = 0x1,
    LVS_EX_HEADERDRAGDROP = 0x10,
    LVS_EX_FULLROWSELECT = 0x20
};

// The report list used for every list of the program. Each row carries an item data value
// that no other row of the list carries (its owners use the row index at insertion); sorting
// finds rows by it. A click on a heading sorts by that column, a second click reverses.
// The rows live in a model of plain texts, so filling a list costs little more than copying them.
class CSortListCtrl : public QTableView
{
    Q_OBJECT

public:
    // How a column is compared when sorting, chosen from its second row's text.
    enum class CompareKind
    {
        WholeNumber,
        Text,
        Decimal,
        Date
    };

    explicit CSortListCtrl(QWidget* parent = nullptr);
    ~CSortListCtrl() override;

    CSkinHeaderCtrl* GetHeaderCtrl() const { return m_header; }

    // Columns. A width of -1 fits the heading.
    int InsertColumn(int col, const QString& heading, int format = LVCFMT_LEFT, int width = -1);
    bool DeleteColumn(int col);
    int GetColumnCount() const;
    int GetColumnWidth(int col) const;
    QString GetColumnHeading(int col) const;
    // A new heading text; the heading is then drawn in the header's default alignment.
    bool SetColumnHeading(int col, const QString& heading);

    // Rows. InsertItem returns the new row's index, or -1 when the list has no columns.
    int InsertItem(int index, const QString& text);
    // Appends rows of texts by column; each new row's item data is its index. One step for a
    // list of many thousand rows.
    void AppendRows(const QList<QStringList>& rows);
    bool SetItemText(int item, int subItem, const QString& text);
    QString GetItemText(int item, int subItem) const;
    bool SetItemData(int item, quintptr data);
    quintptr GetItemData(int item) const;
    int GetItemCount() const;
    bool DeleteItem(int item);
    bool DeleteAllItems();

    // The first row whose item data is the value, by a straight search; -1 when none has it.
    int FindItemByData(quintptr data) const;

    // Shows the rows of a source instead of rows of its own (nullptr: back to its own, empty).
    // Filling or emptying the list lets the source go.
    void SetRowSource(std::shared_ptr<ListRowSource> source);
    // Every row's texts in order, in one pass; false when the rows could not all be read.
    bool WalkRows(const std::function<bool(const QStringList&)>& fn) const;

    // Selection and focus. Item -1 in SetItemState means every row.
    int GetSelectionMark() const { return m_selectionMark; }
    int SetSelectionMark(int item);
    bool SetItemState(int item, unsigned state, unsigned mask);
    unsigned GetItemState(int item, unsigned mask) const;
    int GetNextItem(int start, unsigned flags) const;
    int GetSelectedCount() const;
    bool EnsureVisible(int item, bool partialOk);

    unsigned SetExtendedStyle(unsigned style);

    // Colours: the blank area, the item text and the background behind item text.
    void SetBkColor(const QColor& color);
    void SetTextColor(const QColor& color);
    void SetTextBkColor(const QColor& color);
    QColor GetBkColor() const;

    void SetRowHeight(int height);
    int GetRowHeight() const;

    // Sorting, as a click on the column's heading does it: first click ascending, further
    // clicks on the same column reverse. SortItems sorts by a column in a given direction.
    void SortColumn(int column);
    void SortItems(int column, bool ascending);

    // The kind a column would be compared as, from a sample text; column 1 is always text.
    static CompareKind KindFromSample(int column, const QString& sample);

    // The cell at a row and column (invalid outside the list) and where it is drawn, for code
    // that points at a cell.
    QModelIndex item(int row, int column) const;
    QRect visualItemRect(const QModelIndex& cell) const { return visualRect(cell); }

signals:
    // A row was clicked or double-clicked: row (-1 below the last row) and column.
    void ItemClicked(int item, int subItem);
    void ItemDoubleClicked(int item, int subItem);
    // The set of selected rows changed.
    void ItemSelectionChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int RowCount() const;
    int ColumnCount() const;
    int CurrentRow() const;
    void SendDeleteCommand();
    void SourceRowsArrived();
    void SourceReordered();

    SortListModel* m_model = nullptr;
    CSkinHeaderCtrl* m_header = nullptr;
    bool m_ascending = false;
    int m_sortColumn = -1;
    int m_lastSortedColumn = -1;
    CompareKind m_kind = CompareKind::Text;
    int m_selectionMark = -1;
    unsigned m_extendedStyle = 0;
    bool m_programmatic = false;
    std::shared_ptr<ListRowSource> m_source;
    // What was selected when a source was asked to sort, found again when it is done.
    QList<quintptr> m_selectedData;
    quintptr m_currentData = 0;
    bool m_hasCurrentData = false;
    quintptr m_markData = 0;
    bool m_hasMarkData = false;
};
