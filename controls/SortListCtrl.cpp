/*
 * Implements a table list in the manner of the Windows list control on top of QTableView. Rows
 * live either in the model's own parallel lists of texts and item data or in a ListRowSource that
 * the model only counts and asks; adding a row or clearing the list drops the source. The
 * control's methods check ranges, then change the model, and hold m_programmatic set meanwhile so
 * that the selection mark does not follow changes made by code. A header click picks a comparison
 * from one sample cell, then sorts own rows here or hands the work to the source, which reports
 * back through its reordered callback.
 */
#include "controls/SortListCtrl.h"

#include "controls/SkinHeaderCtrl.h"
#include "platform/text/Text.h"
#include "platform/window/Dialog.h"

#include <QFontMetrics>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>
#include <numeric>

namespace {

// The command id that SendDeleteCommand dispatches to the nearest dialog.
constexpr int DeleteLineCommand = 1008;

// Only the justify bits count, so a format carrying other flags still aligns properly; whatever is
// neither right nor centre becomes left.
Qt::Alignment AlignmentOf(int format)
{
    switch (format & LVCFMT_JUSTIFYMASK) {
    case LVCFMT_RIGHT:
        return Qt::AlignRight | Qt::AlignVCenter;
    case LVCFMT_CENTER:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    default:
        return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

// True for an empty text too, so KindFromSample tests for emptiness before it asks here. A sign, a
// space or a digit of another script makes it false.
bool AllAsciiDigits(const QString& s)
{
    for (QChar c : s) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// Year, month and day of a text written with 年, 月 and 日.
struct DateParts
{
    int year = 0;
    int month = 0;
    int day = 0;
};

// Takes the number in front of each mark. With the marks at positions 4, 6 and 8, the year is read
// from characters 0 to 3, the month from character 5 and the day from character 7. A part whose
// marks are absent or out of order stays 0, so a text without 年 has month 0 as well, but can still
// have a day.
DateParts ParseDate(const QString& s)
{
    DateParts d;
    const qsizetype y = s.indexOf(QStringLiteral("年"));
    const qsizetype m = s.indexOf(QStringLiteral("月"));
    const qsizetype dd = s.indexOf(QStringLiteral("日"));
    if (y >= 0)
        d.year = text::LeadingInt(s.left(y));
    if (y >= 0 && m > y)
        d.month = text::LeadingInt(s.mid(y + 1, m - y - 1));
    if (m >= 0 && dd > m)
        d.day = text::LeadingInt(s.mid(m + 1, dd - m - 1));
    return d;
}

// Three-way result built from less-than alone: -1, 0 or 1. CompareKeys relies on 0 meaning equal
// to go on to the next part of a date.
template <typename T> int Sign(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

// The rows of a list: each row's texts by column and its item data. A row holds texts up to the
// last column given it; the columns after read as empty.
class SortListModel final : public QAbstractTableModel
{
public:
    struct Column
    {
        QString heading;
        // Held apart from format because the heading and the cells are aligned separately:
        // headerData reads this one, data reads format.
        QVariant headingAlignment;
        int format = LVCFMT_LEFT;
    };

    using QAbstractTableModel::QAbstractTableModel;

    // With a source this answers the count last announced to the view, not the source's present
    // one. Qt requires the count to change only between the begin and end calls, so rows that have
    // arrived stay unseen until SourceGrew announces them.
    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : (source ? sourceRows : static_cast<int>(cells.size()));
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(columns.size());
    }
    Qt::ItemFlags flags(const QModelIndex&) const override { return Qt::ItemIsSelectable | Qt::ItemIsEnabled; }

    // A row may hold fewer texts than there are columns, hence the size test before each access.
    // With a source, the whole row is fetched for each cell asked for.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return {};
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole: {
            if (source) {
                const QStringList row = source->Row(index.row());
                return index.column() < row.size() ? QVariant(row[index.column()]) : QVariant();
            }
            const QStringList& row = cells[index.row()];
            return index.column() < row.size() ? QVariant(row[index.column()]) : QVariant();
        }
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(AlignmentOf(columns[index.column()].format));
        case Qt::BackgroundRole:
            // Without a brush the answer is empty, which leaves the view's own background in
            // place.
            return textBk.style() != Qt::NoBrush ? QVariant(textBk) : QVariant();
        default:
            return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal) {
            if (section < 0 || section >= columns.size())
                return {};
            if (role == Qt::DisplayRole || role == Qt::EditRole)
                return columns[section].heading;
            if (role == Qt::TextAlignmentRole)
                return columns[section].headingAlignment;
            return {};
        }
        if (section < 0 || section >= rowCount())
            return {};
        // Row numbers are shown from 1 while rows are counted from 0.
        if (role == Qt::DisplayRole)
            return section + 1;
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignVCenter));
        return {};
    }

    // Needs at least one row, since the range announced ends at first + n - 1; AppendRows turns an
    // empty batch away beforehand. With 3 columns, a row of 5 texts keeps its first 3. New rows
    // start with item data 0.
    void InsertRows(int first, const QList<QStringList>& rows)
    {
        const int n = static_cast<int>(rows.size());
        const int width = static_cast<int>(columns.size());
        beginInsertRows({}, first, first + n - 1);
        // The texts are shared with the caller's lists, not copied; only a row longer than the
        // list is wide is cut, so that a column added later starts empty.
        cells.insert(first, n, QStringList());
        // Grown together with the texts: row r's item data is found at the same position in this
        // list.
        itemData.insert(first, n, 0);
        for (int i = 0; i < n; ++i) {
            const QStringList& row = rows[i];
            cells[first + i] = row.size() > width ? row.first(width) : row;
        }
        endInsertRows();
    }

    void RemoveRows(int first, int count)
    {
        if (count <= 0)
            return;
        beginRemoveRows({}, first, first + count - 1);
        cells.remove(first, count);
        itemData.remove(first, count);
        endRemoveRows();
    }

    // Only rows that reach past col need a gap. A row of two texts becomes three when a column
    // goes in at 1, but is left alone when it goes in at 2, as the missing text already reads as
    // empty.
    void InsertColumn(int col, const Column& column)
    {
        beginInsertColumns({}, col, col);
        columns.insert(col, column);
        for (QStringList& row : cells) {
            if (row.size() > col)
                row.insert(col, QString());
        }
        endInsertColumns();
    }

    void RemoveColumn(int col)
    {
        beginRemoveColumns({}, col, col);
        columns.remove(col);
        // Rows too short to have a text in this column need no change, and the later texts of the
        // others move one place left with their columns.
        for (QStringList& row : cells) {
            if (row.size() > col)
                row.remove(col);
        }
        endRemoveColumns();
    }

    void SetText(int row, int col, const QString& text)
    {
        QStringList& texts = cells[row];
        // Fills the gap up to the column: setting column 3 of a row with one text makes it four
        // texts long, with columns 1 and 2 empty.
        if (texts.size() <= col)
            texts.resize(col + 1);
        texts[col] = text;
        const QModelIndex at = index(row, col);
        emit dataChanged(at, at);
    }

    void SetHeading(int col, const QString& heading, const QVariant& alignment)
    {
        columns[col].heading = heading;
        columns[col].headingAlignment = alignment;
        emit headerDataChanged(Qt::Horizontal, col, col);
    }

    // The rows in a new order: row r becomes what row order[r] was.
    void Reorder(const QVector<int>& order)
    {
        QList<QStringList> newCells(cells.size());
        QList<quintptr> newData(itemData.size());
        // The order must name each old row exactly once, because the texts are moved out and a
        // second use would find them empty. An order of 2, 0, 1 puts old row 2 on top. The view
        // hears only that contents changed, so selection, current row and heights stay at their
        // row numbers and SortItems has to carry them over.
        for (int r = 0; r < order.size(); ++r) {
            newCells[r] = std::move(cells[order[r]]);
            newData[r] = itemData[order[r]];
        }
        cells = std::move(newCells);
        itemData = std::move(newData);
        // An empty table has no valid corner cells to report.
        if (!cells.isEmpty() && !columns.isEmpty())
            emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }

    void SetTextBackground(const QBrush& brush)
    {
        textBk = brush;
        if (!cells.isEmpty() && !columns.isEmpty())
            emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::BackgroundRole});
    }

    // Source rows: only the count is held here, as the view has seen it.
    void SetSource(ListRowSource* s)
    {
        beginResetModel();
        source = s;
        sourceRows = s ? s->RowCount() : 0;
        // Own rows are dropped in both directions, so after a source is taken away the list is
        // empty and does not show rows from before it.
        cells.clear();
        itemData.clear();
        endResetModel();
    }
    // For rows the source has already added at its end: going from 100 to 150 announces rows 100
    // to 149. A count that is the same or smaller is ignored. Needs a source to be set.
    void SourceGrew()
    {
        const int now = source->RowCount();
        if (now <= sourceRows)
            return;
        beginInsertRows({}, sourceRows, now - 1);
        sourceRows = now;
        endInsertRows();
    }
    void SourceRemove(int row)
    {
        // When one removal may change more than a single row, no exact range can be announced, so
        // the model is reset, and with it the view's selection and current row.
        if (!source->RemovesOneRow()) {
            beginResetModel();
            source->RemoveRow(row);
            sourceRows = source->RowCount();
            endResetModel();
            return;
        }
        // The range is announced before the source lets go of the row, as Qt requires, and the
        // count is read again afterwards.
        beginRemoveRows({}, row, row);
        source->RemoveRow(row);
        sourceRows = source->RowCount();
        endRemoveRows();
    }
    void SourceReset()
    {
        beginResetModel();
        sourceRows = source ? source->RowCount() : 0;
        endResetModel();
    }
    void SourceText(int row, int col, const QString& text)
    {
        source->SetText(row, col, text);
        const QModelIndex at = index(row, col);
        emit dataChanged(at, at);
    }

    QVector<Column> columns;
    // Has one entry per row, as itemData does; both are empty while a source is set.
    QList<QStringList> cells;
    QList<quintptr> itemData;
    // Not owned. CSortListCtrl holds the shared pointer and must point the model elsewhere before
    // it lets the source go.
    ListRowSource* source = nullptr;
    int sourceRows = 0;
    // One brush behind the text of every cell; none when unset.
    QBrush textBk;
};

CSortListCtrl::CSortListCtrl(QWidget* parent) : QTableView(parent)
{
    m_model = new SortListModel(this);
    // Must come before the connections to selectionModel() below, because setting a model gives
    // the view a new selection model.
    setModel(m_model);
    m_header = new CSkinHeaderCtrl(this);
    setHorizontalHeader(m_header);
    // The sort hangs on sectionClicked, which only a clickable header emits.
    m_header->setSectionsClickable(true);
    m_header->setHighlightSections(false);
    m_header->setStretchLastSection(false);
    m_header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setWordWrap(false);
    setShowGrid(false);
    // Qt's own sorting stays off, so a click reaches SortColumn and nothing else reorders the
    // rows.
    setSortingEnabled(false);
    setCornerButtonEnabled(false);

    connect(m_header, &QHeaderView::sectionClicked, this, [this](int column) { SortColumn(column); });
    // Rows may draw differently from one another (colours set later), so scroll by repainting all.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &CSortListCtrl::ItemSelectionChanged);
    // The selection mark follows the current row when the user moves it, for instance by keyboard.
    // Changes made under m_programmatic are left out, and so is the loss of a current row.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (!m_programmatic && current.row() >= 0)
            m_selectionMark = current.row();
    });
}

CSortListCtrl::~CSortListCtrl() = default;

// Visits the rows from the top until fn returns false. The result is true even after an early
// stop, so it does not tell whether all rows were seen.
bool ListRowSource::Walk(const std::function<bool(const QStringList&)>& fn)
{
    for (int r = 0; r < RowCount(); ++r) {
        if (!fn(Row(r)))
            break;
    }
    return true;
}

int CSortListCtrl::RowCount() const
{
    return m_model->rowCount();
}

// Replaces the source, or removes it when given null, which leaves the list empty. The selection,
// the mark and whatever SortItems saved for a sort still under way are forgotten, since they
// belong to the old rows.
void CSortListCtrl::SetRowSource(std::shared_ptr<ListRowSource> source)
{
    m_programmatic = true;
    clearSelection();
    if (m_source) {
        // The old source may live on in other hands, so its callbacks are cut; otherwise it could
        // still report rows to a list that no longer shows it.
        m_source->rowsArrived = nullptr;
        m_source->reordered = nullptr;
    }
    // The model changes over first, because the assignment after it may destroy the old source
    // while the model still held its address.
    m_model->SetSource(source.get());
    m_source = std::move(source);
    if (m_source) {
        m_source->rowsArrived = [this] { SourceRowsArrived(); };
        m_source->reordered = [this] { SourceReordered(); };
    }
    m_programmatic = false;
    m_selectionMark = -1;
    m_selectedData.clear();
    m_hasCurrentData = m_hasMarkData = false;
    viewport()->update();
}

void CSortListCtrl::SourceRowsArrived()
{
    m_programmatic = true;
    m_model->SourceGrew();
    m_programmatic = false;
}

// Second half of a sort by the source: SortItems saved the item data of the selected, current and
// marked rows, and here each is looked up at its new place. Rows that cannot be found drop out of
// the selection, and a lost mark becomes -1.
void CSortListCtrl::SourceReordered()
{
    m_programmatic = true;
    // Resetting and selecting again would send signals for states in between. They are held back,
    // and one ItemSelectionChanged is emitted at the end; the view misses them too, hence the full
    // repaint.
    const QSignalBlocker block(selectionModel());
    m_model->SourceReset();
    // The rows that were selected, found again by their item data.
    QItemSelection selection;
    const int columns = ColumnCount();
    for (quintptr itemData : std::as_const(m_selectedData)) {
        const int r = FindItemByData(itemData);
        if (r >= 0 && columns > 0)
            selection.select(m_model->index(r, 0), m_model->index(r, columns - 1));
    }
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (m_hasCurrentData) {
        const int r = FindItemByData(m_currentData);
        if (r >= 0)
            selectionModel()->setCurrentIndex(m_model->index(r, 0), QItemSelectionModel::NoUpdate);
    }
    m_selectionMark = m_hasMarkData ? FindItemByData(m_markData) : -1;
    m_selectedData.clear();
    m_hasCurrentData = m_hasMarkData = false;
    m_programmatic = false;
    viewport()->update();
    emit ItemSelectionChanged();
}

// Gives fn the rows in their present order until it returns false, without making view cells.
bool CSortListCtrl::WalkRows(const std::function<bool(const QStringList&)>& fn) const
{
    if (m_source)
        return m_source->Walk(fn);
    const int columns = ColumnCount();
    for (int r = 0; r < RowCount(); ++r) {
        QStringList row = m_model->cells[r];
        // Padded on a copy, so fn can index each column while the stored row keeps its shorter
        // length.
        row.resize(columns);
        if (!fn(row))
            break;
    }
    return true;
}

int CSortListCtrl::ColumnCount() const
{
    return static_cast<int>(m_model->columns.size());
}

int CSortListCtrl::CurrentRow() const
{
    return currentIndex().row();
}

// Qt hands back an invalid index when the row or column is out of range.
QModelIndex CSortListCtrl::item(int row, int column) const
{
    return m_model->index(row, column);
}

int CSortListCtrl::InsertColumn(int col, const QString& heading, int format, int width)
{
    const int count = ColumnCount();
    if (col < 0)
        return -1;
    // A position past the end appends: 9 in a list of 3 columns becomes 3, and 3 is returned. A
    // negative position is refused above.
    col = std::min(col, count);
    m_model->InsertColumn(col, {heading, QVariant::fromValue(AlignmentOf(format)), format});
    // A negative width asks for a fit to the heading: a text 50 pixels wide gives a column of 66.
    if (width < 0)
        width = QFontMetrics(m_header->font()).horizontalAdvance(heading) + 16;
    setColumnWidth(col, width);
    return col;
}

bool CSortListCtrl::DeleteColumn(int col)
{
    if (col < 0 || col >= ColumnCount())
        return false;
    m_model->RemoveColumn(col);
    // Clears the sort mark along with the column that carried it.
    if (m_header->SortColumn() == col)
        m_header->SetSortImage(-1, true);
    return true;
}

int CSortListCtrl::GetColumnCount() const
{
    return ColumnCount();
}

int CSortListCtrl::GetColumnWidth(int col) const
{
    return col >= 0 && col < ColumnCount() ? columnWidth(col) : 0;
}

QString CSortListCtrl::GetColumnHeading(int col) const
{
    return col >= 0 && col < ColumnCount() ? m_model->columns[col].heading : QString();
}

bool CSortListCtrl::SetColumnHeading(int col, const QString& heading)
{
    if (col < 0 || col >= ColumnCount())
        return false;
    m_model->SetHeading(col, heading,
                        m_model->columns[col].headingAlignment); // a new text keeps the column's alignment
    return true;
}

// Inserts a row whose first column is text, and returns where it landed. Needs at least one
// column. A set source is dropped first, with all its rows.
int CSortListCtrl::InsertItem(int index, const QString& text)
{
    if (ColumnCount() == 0)
        return -1;
    if (m_source)
        SetRowSource(nullptr);
    // Clamped only after the source is gone, because the row count has then fallen to 0. Among 3
    // rows, 99 becomes 3 and a negative index becomes 0.
    index = std::clamp(index, 0, RowCount());
    m_programmatic = true;
    m_model->InsertRows(index, {QStringList{text}});
    m_programmatic = false;
    setRowHeight(index, verticalHeader()->defaultSectionSize());
    // Keeps the mark on the same row: with the mark at 2, an insertion at 1 moves it to 3.
    if (m_selectionMark >= index)
        ++m_selectionMark;
    return index;
}

// Adds the batch with a single notification to the view, which is cheaper than one InsertItem per
// row.
void CSortListCtrl::AppendRows(const QList<QStringList>& rows)
{
    if (ColumnCount() == 0 || rows.isEmpty())
        return;
    if (m_source)
        SetRowSource(nullptr);
    const int first = RowCount();
    m_programmatic = true;
    m_model->InsertRows(first, rows);
    m_programmatic = false;
    // Each new row gets its row number as item data: two rows added to a list of three get 3 and
    // 4. SortItems tells rows apart by this value, and InsertItem leaves it at 0 for the caller to
    // set.
    for (int i = 0; i < rows.size(); ++i)
        m_model->itemData[first + i] = static_cast<quintptr>(first + i);
    viewport()->update();
}

bool CSortListCtrl::SetItemText(int item, int subItem, const QString& text)
{
    if (item < 0 || item >= RowCount() || subItem < 0 || subItem >= ColumnCount())
        return false;
    if (m_source)
        m_model->SourceText(item, subItem, text);
    else
        m_model->SetText(item, subItem, text);
    return true;
}

QString CSortListCtrl::GetItemText(int item, int subItem) const
{
    if (item < 0 || item >= RowCount() || subItem < 0 || subItem >= ColumnCount())
        return QString();
    if (m_source)
        return m_source->Row(item).value(subItem);
    return m_model->cells[item].value(subItem);
}

bool CSortListCtrl::SetItemData(int item, quintptr value)
{
    // A source supplies its own item data, so nothing can be set while one is in use.
    if (item < 0 || item >= RowCount() || ColumnCount() == 0 || m_source)
        return false;
    m_model->itemData[item] = value;
    return true;
}

quintptr CSortListCtrl::GetItemData(int item) const
{
    if (item < 0 || item >= RowCount())
        return 0;
    // 0 is also the answer for a row out of range, so it cannot be told from a stored 0.
    return m_source ? m_source->ItemData(item) : m_model->itemData[item];
}

int CSortListCtrl::GetItemCount() const
{
    return RowCount();
}

bool CSortListCtrl::DeleteItem(int item)
{
    if (item < 0 || item >= RowCount())
        return false;
    m_programmatic = true;
    if (m_source)
        m_model->SourceRemove(item);
    else
        m_model->RemoveRows(item, 1);
    m_programmatic = false;
    // The mark goes with its row: with the mark at 5, deleting row 2 makes it 4, and deleting row
    // 5 makes it -1.
    if (m_selectionMark == item)
        m_selectionMark = -1;
    else if (m_selectionMark > item)
        --m_selectionMark;
    return true;
}

// Columns stay. With a source, dropping it has already emptied the list, and the removal below
// then finds no rows and does nothing.
bool CSortListCtrl::DeleteAllItems()
{
    if (m_source)
        SetRowSource(nullptr);
    m_programmatic = true;
    m_model->RemoveRows(0, RowCount());
    m_programmatic = false;
    m_selectionMark = -1;
    return true;
}

// Searches from the top, so the first of several rows with the same value wins; -1 means none. The
// time grows with the number of rows.
int CSortListCtrl::FindItemByData(quintptr value) const
{
    if (m_source) {
        const int n = RowCount();
        for (int r = 0; r < n; ++r) {
            if (m_source->ItemData(r) == value)
                return r;
        }
        return -1;
    }
    const qsizetype i = m_model->itemData.indexOf(value);
    return i < 0 ? -1 : static_cast<int>(i);
}

// Takes any value unchecked and returns the one before. A mark that matches no row becomes -1 at
// the next sort that moves rows.
int CSortListCtrl::SetSelectionMark(int item)
{
    const int previous = m_selectionMark;
    m_selectionMark = item;
    return previous;
}

// The mask chooses which states change and state gives their new values: masking LVIS_SELECTED
// with state 0 deselects and leaves the focus alone. Item -1 means all rows, and setting the focus
// then makes the last row current. The selection mark does not move.
bool CSortListCtrl::SetItemState(int item, unsigned state, unsigned mask)
{
    if (item < -1 || item >= RowCount())
        return false;
    m_programmatic = true;
    const int first = item < 0 ? 0 : item;
    const int last = item < 0 ? RowCount() - 1 : item;
    if (mask & LVIS_SELECTED) {
        for (int r = first; r <= last && ColumnCount() > 0; ++r) {
            const QModelIndex index = m_model->index(r, 0);
            selectionModel()->select(
                index, ((state & LVIS_SELECTED) ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                           QItemSelectionModel::Rows);
        }
    }
    if ((mask & LVIS_FOCUSED) && ColumnCount() > 0) {
        if (state & LVIS_FOCUSED) {
            // NoUpdate moves the current row without touching the selection, so focus and
            // selection remain independent.
            selectionModel()->setCurrentIndex(m_model->index(last, 0), QItemSelectionModel::NoUpdate);
        } else if (CurrentRow() >= first && CurrentRow() <= last) {
            selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        }
    }
    m_programmatic = false;
    return true;
}

unsigned CSortListCtrl::GetItemState(int item, unsigned mask) const
{
    if (item < 0 || item >= RowCount() || ColumnCount() == 0)
        return 0;
    unsigned state = 0;
    if (selectionModel()->isRowSelected(item, QModelIndex()))
        state |= LVIS_SELECTED;
    if (CurrentRow() == item && selectionModel()->currentIndex().isValid())
        state |= LVIS_FOCUSED;
    return state & mask;
}

// Starts after the given row, so -1 begins at the top and passing back each result walks through
// all matches. When both flags are given a row must have both states; with neither, simply the
// next row is returned.
int CSortListCtrl::GetNextItem(int start, unsigned flags) const
{
    const int n = RowCount();
    for (int i = std::max(start + 1, 0); i < n; ++i) {
        const unsigned wanted = flags & (LVNI_SELECTED | LVNI_FOCUSED);
        // The LVNI_ bits serve as a GetItemState mask, which works because they have the same
        // values as their LVIS_ counterparts.
        if ((GetItemState(i, wanted) & wanted) == wanted)
            return i;
    }
    return -1;
}

int CSortListCtrl::GetSelectedCount() const
{
    return ColumnCount() > 0 ? static_cast<int>(selectionModel()->selectedRows().size()) : 0;
}

bool CSortListCtrl::EnsureVisible(int item, bool partialOk)
{
    if (item < 0 || item >= RowCount() || ColumnCount() == 0)
        return false;
    // Uses the column at the left edge of the viewport, so bringing the row into view does not
    // scroll back to column 0. columnAt gives -1 where there is no column, hence the lower bound.
    const QModelIndex index = m_model->index(item, std::max(0, columnAt(0)));
    if (partialOk && viewport()->rect().intersects(visualRect(index)))
        return true;
    scrollTo(index, QAbstractItemView::EnsureVisible);
    return true;
}

// Replaces the whole style and returns the former one. A caller that passes only the grid flag
// thereby turns off header dragging, so to add a flag, combine it with the current style.
unsigned CSortListCtrl::SetExtendedStyle(unsigned style)
{
    const unsigned previous = m_extendedStyle;
    m_extendedStyle = style;
    setShowGrid((style & LVS_EX_GRIDLINES) != 0);
    m_header->setSectionsMovable((style & LVS_EX_HEADERDRAGDROP) != 0);
    // Without full-row selection a click still selects the row, but only on its first column.
    setSelectionBehavior(QAbstractItemView::SelectRows);
    return previous;
}

void CSortListCtrl::SetBkColor(const QColor& color)
{
    QPalette p = palette();
    p.setColor(QPalette::Base, color);
    // Both base colours are set so that alternate rows would look the same.
    p.setColor(QPalette::AlternateBase, color);
    setPalette(p);
}

void CSortListCtrl::SetTextColor(const QColor& color)
{
    QPalette p = palette();
    p.setColor(QPalette::Text, color);
    setPalette(p);
}

void CSortListCtrl::SetTextBkColor(const QColor& color)
{
    // An invalid colour removes the brush, and the list's background shows behind the texts again.
    m_model->SetTextBackground(color.isValid() ? QBrush(color) : QBrush());
}

QColor CSortListCtrl::GetBkColor() const
{
    return palette().color(QPalette::Base);
}

void CSortListCtrl::SetRowHeight(int height)
{
    if (height <= 0)
        return;
    // The header keeps rows no smaller than its minimum, so that is lowered first: a height of 12
    // under a minimum of 20 brings it to 12, while 30 leaves it at 20.
    verticalHeader()->setMinimumSectionSize(std::min(height, verticalHeader()->minimumSectionSize()));
    verticalHeader()->setDefaultSectionSize(height);
    // Own rows can have heights of their own and are set one by one. Rows of a source rely on the
    // default size.
    for (int r = 0; r < RowCount() && !m_source; ++r)
        setRowHeight(r, height);
}

int CSortListCtrl::GetRowHeight() const
{
    return verticalHeader()->defaultSectionSize();
}

// Judges a column by one cell. A point anywhere makes it Decimal, even in a text with other
// characters; "12" is WholeNumber; "-12" is Text because of its sign. Cells that differ from the
// sample are still compared by the kind it gave.
CSortListCtrl::CompareKind CSortListCtrl::KindFromSample(int column, const QString& sample)
{
    CompareKind kind;
    if (sample.contains(QLatin1Char('.')))
        kind = CompareKind::Decimal;
    else if (sample.contains(QStringLiteral("年")) && sample.contains(QStringLiteral("月")) &&
             sample.contains(QStringLiteral("日")))
        kind = CompareKind::Date;
    else if (sample.isEmpty())
        kind = CompareKind::Text;
    else if (AllAsciiDigits(sample))
        kind = CompareKind::WholeNumber;
    else
        kind = CompareKind::Text;
    // Column 1 is compared as text whatever its sample looks like.
    if (column == 1)
        kind = CompareKind::Text;
    return kind;
}

namespace {

// What a text is compared by, worked out once per row rather than once per comparison.
struct SortKey
{
    double number = 0;
    DateParts date;
    QByteArray bytes;
};

// Fills only the field that belongs to the kind, so keys may be compared only under the kind they
// were made with.
SortKey KeyOf(CSortListCtrl::CompareKind kind, const QString& s)
{
    SortKey k;
    switch (kind) {
    case CSortListCtrl::CompareKind::WholeNumber:
        k.number = text::LeadingInt(s);
        break;
    case CSortListCtrl::CompareKind::Decimal:
        k.number = text::LeadingNumber(s);
        break;
    case CSortListCtrl::CompareKind::Date:
        k.date = ParseDate(s);
        break;
    case CSortListCtrl::CompareKind::Text:
        // GBK places the common Chinese characters in pinyin order, which their Unicode values do
        // not follow.
        k.bytes = text::ToGbk(s);
        break;
    }
    return k;
}

int CompareKeys(CSortListCtrl::CompareKind kind, const SortKey& x, const SortKey& y)
{
    switch (kind) {
    case CSortListCtrl::CompareKind::WholeNumber:
    case CSortListCtrl::CompareKind::Decimal:
        return Sign(x.number, y.number);
    case CSortListCtrl::CompareKind::Date:
        // The month matters only between equal years, and the day only between equal months.
        if (const int c = Sign(x.date.year, y.date.year))
            return c;
        if (const int c = Sign(x.date.month, y.date.month))
            return c;
        return Sign(x.date.day, y.date.day);
    case CSortListCtrl::CompareKind::Text:
        break;
    }
    // Byte order of the GBK forms, a shorter text before a longer one it begins.
    return Sign(x.bytes, y.bytes);
}

} // namespace

// A column other than the last one sorted starts ascending, and another click on the same column
// turns the direction round: ascending, descending, ascending.
void CSortListCtrl::SortColumn(int column)
{
    if (column < 0 || column >= ColumnCount())
        return;
    m_sortColumn = column;
    m_ascending = column != m_lastSortedColumn || !m_ascending;
    m_lastSortedColumn = m_sortColumn;
    m_header->SetSortImage(m_sortColumn, m_ascending);
    SortItems(m_sortColumn, m_ascending);
}

void CSortListCtrl::SortItems(int column, bool ascending)
{
    const int n = RowCount();
    const int columns = ColumnCount();
    if (column < 0 || column >= columns)
        return;
    // The sample is the cell in the second row. A list with fewer than two rows gives an empty
    // sample, so its kind is Text.
    m_kind = KindFromSample(column, GetItemText(1, column));
    if (m_source) {
        // The source orders its rows itself; the selection is found again by item data when it
        // is done (a few rows; a selection of thousands is not carried over).
        m_selectedData.clear();
        const QModelIndexList selected = selectionModel()->selectedRows();
        // Above 1000 rows the saved list stays empty and SourceReordered then clears the
        // selection. Each saved value costs a search through the source there.
        if (selected.size() <= 1000) {
            for (const QModelIndex& i : selected)
                m_selectedData << m_source->ItemData(i.row());
        }
        m_hasCurrentData = selectionModel()->currentIndex().isValid();
        m_currentData = m_hasCurrentData ? m_source->ItemData(CurrentRow()) : 0;
        m_hasMarkData = m_selectionMark >= 0 && m_selectionMark < n;
        m_markData = m_hasMarkData ? m_source->ItemData(m_selectionMark) : 0;
        // From here the source takes over; the selection is restored when it calls reordered.
        m_source->Sort(column, static_cast<int>(m_kind), ascending);
        return;
    }

    // The rows as they stand; the comparison finds each row again by its item data.
    const QList<quintptr>& itemData = m_model->itemData;
    QVector<SortKey> keys(n);
    for (int r = 0; r < n; ++r)
        keys[r] = KeyOf(m_kind, GetItemText(r, column));
    // Each value's first row, as a search from the top finds it, without searching per comparison.
    QHash<quintptr, int> rowOf;
    rowOf.reserve(n);
    // Runs upwards so that the first row with a value overwrites later ones. With item data 5, 7,
    // 5 the value 5 leads to row 0, so rows 0 and 2 are both compared by row 0's key and count as
    // equal.
    for (int r = n - 1; r >= 0; --r)
        rowOf.insert(itemData[r], r);
    auto find = [&](quintptr value) -> int { return rowOf.value(value, -1); };
    QVector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    // A stable merge sort: equal rows keep their order, and rows that share item data (against
    // the list's contract) cannot upset the sort.
    std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
        const int rx = find(itemData[x]);
        const int ry = find(itemData[y]);
        if (rx < 0 || ry < 0)
            return false;
        const int c = CompareKeys(m_kind, keys[rx], keys[ry]);
        // The test is turned round for descending order instead of reversing the result, so equal
        // rows keep their order in both directions.
        return ascending ? c < 0 : c > 0;
    });

    bool moved = false;
    for (int r = 0; r < n && !moved; ++r)
        moved = order[r] != r;
    // Rows already in order leave selection, heights and view untouched.
    if (!moved)
        return;

    // Each row's selection and height go with it.
    QVector<char> selected(n);
    QVector<int> heights(n);
    // Read before Reorder, since afterwards the same row numbers stand for other rows.
    for (int r = 0; r < n; ++r) {
        selected[r] = selectionModel()->isRowSelected(r, QModelIndex());
        heights[r] = rowHeight(r);
    }
    const int current = CurrentRow();
    const int currentColumn = currentIndex().column();
    const bool hasCurrent = selectionModel()->currentIndex().isValid();
    m_programmatic = true;
    // The same rows end up selected, so listeners are not told of the clearing and selecting in
    // between. The view is not told either and is repainted at the end.
    const QSignalBlocker block(selectionModel());
    clearSelection();
    m_model->Reorder(order);
    int newCurrent = -1;
    int newMark = -1;
    QItemSelection selection;
    for (int r = 0; r < n; ++r) {
        // Old positions are turned into new ones here. With order 2, 0, 1 and old row 0 current,
        // the match comes at r = 1, which becomes the current row.
        const int was = order[r];
        if (rowHeight(r) != heights[was])
            setRowHeight(r, heights[was]);
        if (selected[was])
            selection.select(m_model->index(r, 0), m_model->index(r, columns - 1));
        if (was == current)
            newCurrent = r;
        if (was == m_selectionMark)
            newMark = r;
    }
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // The current cell keeps its column, and moving it does not alter the selection just made.
    if (hasCurrent && newCurrent >= 0)
        selectionModel()->setCurrentIndex(m_model->index(newCurrent, std::max(0, currentColumn)),
                                          QItemSelectionModel::NoUpdate);
    m_selectionMark = newMark;
    m_programmatic = false;
    viewport()->update();
}

void CSortListCtrl::SendDeleteCommand()
{
    // The nearest dialog is the list's parent window; the sale-entry window deletes its selected
    // lines, every other window has no command 1008 and ignores it.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* dialog = qobject_cast<CDialog*>(w)) {
            dialog->Dispatch(DeleteLineCommand);
            return;
        }
    }
}

// The command goes out first; the key then still gets the table's normal handling.
void CSortListCtrl::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete)
        SendDeleteCommand();
    QTableView::keyPressEvent(event);
}

void CSortListCtrl::mousePressEvent(QMouseEvent* event)
{
    QTableView::mousePressEvent(event);
    const QPoint pos = event->position().toPoint();
    const int row = rowAt(pos.y());
    // Set even when the row pressed is already current, a case in which currentChanged stays
    // silent. A press below the last row leaves the mark as it was.
    if (row >= 0)
        m_selectionMark = row;
}

void CSortListCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    QTableView::mouseReleaseEvent(event);
    // Reported on release, so a handler may open a window without holding the press.
    const QPoint pos = event->position().toPoint();
    // Row and column are those under the pointer at release, and -1 where there is none, so a
    // handler must expect a click on empty space.
    if (event->button() == Qt::LeftButton)
        emit ItemClicked(rowAt(pos.y()), columnAt(pos.x()));
}

void CSortListCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTableView::mouseDoubleClickEvent(event);
    const QPoint pos = event->position().toPoint();
    // Qt sends a release after the double click as well, so a handler sees ItemClicked,
    // ItemDoubleClicked and ItemClicked again. Row and column are -1 outside the cells.
    if (event->button() == Qt::LeftButton)
        emit ItemDoubleClicked(rowAt(pos.y()), columnAt(pos.x()));
}
