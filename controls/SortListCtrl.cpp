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

constexpr int DataRole = Qt::UserRole + 1;
constexpr int DeleteLineCommand = 1008;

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

template <typename T> int Sign(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

CSortListCtrl::CSortListCtrl(QWidget* parent) : QTableWidget(parent)
{
    m_header = new CSkinHeaderCtrl(this);
    setHorizontalHeader(m_header);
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
    setSortingEnabled(false);
    setCornerButtonEnabled(false);

    connect(m_header, &QHeaderView::sectionClicked, this, [this](int column) { SortColumn(column); });
    // Rows may draw differently from one another (colours set later), so scroll by repainting all.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
    connect(this, &QTableWidget::itemSelectionChanged, this, &CSortListCtrl::ItemSelectionChanged);
    connect(this, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        if (!m_programmatic && row >= 0)
            m_selectionMark = row;
    });
}

CSortListCtrl::~CSortListCtrl() = default;

int CSortListCtrl::InsertColumn(int col, const QString& heading, int format, int width)
{
    const int count = columnCount();
    if (col < 0)
        return -1;
    col = std::min(col, count);
    insertColumn(col);
    auto* head = new QTableWidgetItem(heading);
    head->setTextAlignment(AlignmentOf(format));
    setHorizontalHeaderItem(col, head);
    m_formats.insert(col, format);
    if (width < 0)
        width = QFontMetrics(m_header->font()).horizontalAdvance(heading) + 16;
    setColumnWidth(col, width);
    return col;
}

bool CSortListCtrl::DeleteColumn(int col)
{
    if (col < 0 || col >= columnCount())
        return false;
    removeColumn(col);
    m_formats.remove(col);
    if (m_header->SortColumn() == col)
        m_header->SetSortImage(-1, true);
    return true;
}

int CSortListCtrl::GetColumnCount() const
{
    return columnCount();
}

bool CSortListCtrl::SetColumnWidth(int col, int width)
{
    if (col < 0 || col >= columnCount())
        return false;
    setColumnWidth(col, std::max(0, width));
    return true;
}

int CSortListCtrl::GetColumnWidth(int col) const
{
    return col >= 0 && col < columnCount() ? columnWidth(col) : 0;
}

QString CSortListCtrl::GetColumnHeading(int col) const
{
    const QTableWidgetItem* head = horizontalHeaderItem(col);
    return head ? head->text() : QString();
}

void CSortListCtrl::StyleCell(QTableWidgetItem* cell, int column) const
{
    cell->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    cell->setTextAlignment(AlignmentOf(m_formats.value(column, LVCFMT_LEFT)));
    if (m_textBkColor.isValid())
        cell->setBackground(m_textBkBrush);
}

QTableWidgetItem* CSortListCtrl::Cell(int item, int subItem, bool create)
{
    if (item < 0 || item >= rowCount() || subItem < 0 || subItem >= columnCount())
        return nullptr;
    QTableWidgetItem* cell = this->item(item, subItem);
    if (!cell && create) {
        cell = new QTableWidgetItem;
        StyleCell(cell, subItem);
        setItem(item, subItem, cell);
    }
    return cell;
}

int CSortListCtrl::InsertItem(int index, const QString& text)
{
    if (columnCount() == 0)
        return -1;
    index = std::clamp(index, 0, rowCount());
    m_programmatic = true;
    insertRow(index);
    m_programmatic = false;
    setRowHeight(index, verticalHeader()->defaultSectionSize());
    Cell(index, 0, true)->setText(text);
    if (m_selectionMark >= index)
        ++m_selectionMark;
    return index;
}

void CSortListCtrl::AppendRows(const QList<QStringList>& rows)
{
    const int columns = columnCount();
    if (columns == 0 || rows.isEmpty())
        return;
    const int first = rowCount();
    m_programmatic = true;
    setRowCount(first + static_cast<int>(rows.size()));
    m_programmatic = false;
    {
        // The rows are new and empty: the cells go in without a change notice each.
        const QSignalBlocker quietModel(model());
        for (int i = 0; i < rows.size(); ++i) {
            const int row = first + i;
            const QStringList& cells = rows[i];
            for (int c = 0; c < columns && c < cells.size(); ++c) {
                auto* cell = new QTableWidgetItem(cells[c]);
                StyleCell(cell, c);
                if (c == 0)
                    cell->setData(DataRole, QVariant::fromValue<quintptr>(static_cast<quintptr>(row)));
                setItem(row, c, cell);
            }
            if (cells.isEmpty()) {
                auto* cell = new QTableWidgetItem;
                StyleCell(cell, 0);
                cell->setData(DataRole, QVariant::fromValue<quintptr>(static_cast<quintptr>(row)));
                setItem(row, 0, cell);
            }
        }
    }
    viewport()->update();
}

bool CSortListCtrl::SetItemText(int item, int subItem, const QString& text)
{
    QTableWidgetItem* cell = Cell(item, subItem, true);
    if (!cell)
        return false;
    cell->setText(text);
    return true;
}

QString CSortListCtrl::GetItemText(int item, int subItem) const
{
    const QTableWidgetItem* cell =
        item >= 0 && item < rowCount() && subItem >= 0 && subItem < columnCount() ? this->item(item, subItem) : nullptr;
    return cell ? cell->text() : QString();
}

bool CSortListCtrl::SetItemData(int item, quintptr data)
{
    QTableWidgetItem* cell = Cell(item, 0, true);
    if (!cell)
        return false;
    cell->setData(DataRole, QVariant::fromValue<quintptr>(data));
    return true;
}

quintptr CSortListCtrl::GetItemData(int item) const
{
    const QTableWidgetItem* cell = item >= 0 && item < rowCount() ? this->item(item, 0) : nullptr;
    return cell ? cell->data(DataRole).value<quintptr>() : 0;
}

int CSortListCtrl::GetItemCount() const
{
    return rowCount();
}

bool CSortListCtrl::DeleteItem(int item)
{
    if (item < 0 || item >= rowCount())
        return false;
    m_programmatic = true;
    removeRow(item);
    m_programmatic = false;
    if (m_selectionMark == item)
        m_selectionMark = -1;
    else if (m_selectionMark > item)
        --m_selectionMark;
    return true;
}

bool CSortListCtrl::DeleteAllItems()
{
    m_programmatic = true;
    setRowCount(0);
    m_programmatic = false;
    m_selectionMark = -1;
    return true;
}

int CSortListCtrl::FindItemByData(quintptr data) const
{
    const int n = rowCount();
    for (int i = 0; i < n; ++i) {
        if (GetItemData(i) == data)
            return i;
    }
    return -1;
}

int CSortListCtrl::SetSelectionMark(int item)
{
    const int previous = m_selectionMark;
    m_selectionMark = item;
    return previous;
}

bool CSortListCtrl::SetItemState(int item, unsigned state, unsigned mask)
{
    if (item < -1 || item >= rowCount())
        return false;
    m_programmatic = true;
    const int first = item < 0 ? 0 : item;
    const int last = item < 0 ? rowCount() - 1 : item;
    if (mask & LVIS_SELECTED) {
        for (int r = first; r <= last && columnCount() > 0; ++r) {
            const QModelIndex index = model()->index(r, 0);
            selectionModel()->select(
                index, ((state & LVIS_SELECTED) ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                           QItemSelectionModel::Rows);
        }
    }
    if ((mask & LVIS_FOCUSED) && columnCount() > 0) {
        if (state & LVIS_FOCUSED) {
            selectionModel()->setCurrentIndex(model()->index(last, 0), QItemSelectionModel::NoUpdate);
        } else if (currentRow() >= first && currentRow() <= last) {
            selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        }
    }
    m_programmatic = false;
    return true;
}

unsigned CSortListCtrl::GetItemState(int item, unsigned mask) const
{
    if (item < 0 || item >= rowCount() || columnCount() == 0)
        return 0;
    unsigned state = 0;
    if (selectionModel()->isRowSelected(item, QModelIndex()))
        state |= LVIS_SELECTED;
    if (currentRow() == item && selectionModel()->currentIndex().isValid())
        state |= LVIS_FOCUSED;
    return state & mask;
}

int CSortListCtrl::GetNextItem(int start, unsigned flags) const
{
    const int n = rowCount();
    for (int i = std::max(start + 1, 0); i < n; ++i) {
        const unsigned wanted = flags & (LVNI_SELECTED | LVNI_FOCUSED);
        if ((GetItemState(i, wanted) & wanted) == wanted)
            return i;
    }
    return -1;
}

int CSortListCtrl::GetSelectedCount() const
{
    return columnCount() > 0 ? static_cast<int>(selectionModel()->selectedRows().size()) : 0;
}

bool CSortListCtrl::EnsureVisible(int item, bool partialOk)
{
    if (item < 0 || item >= rowCount() || columnCount() == 0)
        return false;
    const QModelIndex index = model()->index(item, std::max(0, columnAt(0)));
    if (partialOk && viewport()->rect().intersects(visualRect(index)))
        return true;
    scrollTo(index, QAbstractItemView::EnsureVisible);
    return true;
}

void CSortListCtrl::SetSingleSelection(bool single)
{
    setSelectionMode(single ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
}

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
    m_textBkColor = color;
    // One brush shared by every cell, not one made per cell.
    m_textBkBrush = color.isValid() ? QBrush(color) : QBrush();
    for (int r = 0; r < rowCount(); ++r) {
        for (int c = 0; c < columnCount(); ++c) {
            if (QTableWidgetItem* cell = item(r, c))
                cell->setBackground(m_textBkBrush);
        }
    }
}

QColor CSortListCtrl::GetBkColor() const
{
    return palette().color(QPalette::Base);
}

QColor CSortListCtrl::GetTextColor() const
{
    return palette().color(QPalette::Text);
}

void CSortListCtrl::SetRowHeight(int height)
{
    if (height <= 0)
        return;
    verticalHeader()->setMinimumSectionSize(std::min(height, verticalHeader()->minimumSectionSize()));
    verticalHeader()->setDefaultSectionSize(height);
    for (int r = 0; r < rowCount(); ++r)
        setRowHeight(r, height);
}

int CSortListCtrl::GetRowHeight() const
{
    return verticalHeader()->defaultSectionSize();
}

void CSortListCtrl::SetSortImage(int column, bool ascending)
{
    m_header->SetSortImage(column, ascending);
}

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

int CSortListCtrl::CompareTexts(CompareKind kind, const QString& a, const QString& b)
{
    return CompareKeys(kind, KeyOf(kind, a), KeyOf(kind, b));
}

void CSortListCtrl::SortColumn(int column)
{
    if (column < 0 || column >= columnCount())
        return;
    m_sortColumn = column;
    m_ascending = column != m_lastSortedColumn || !m_ascending;
    m_lastSortedColumn = m_sortColumn;
    m_header->SetSortImage(m_sortColumn, m_ascending);
    SortItems(m_sortColumn, m_ascending);
}

void CSortListCtrl::SortItems(int column, bool ascending)
{
    const int n = rowCount();
    const int columns = columnCount();
    if (column < 0 || column >= columns)
        return;
    m_kind = KindFromSample(column, GetItemText(1, column));

    // The rows as they stand; the comparison finds each row again by its item data.
    QVector<quintptr> data(n);
    QVector<SortKey> keys(n);
    for (int r = 0; r < n; ++r) {
        data[r] = GetItemData(r);
        keys[r] = KeyOf(m_kind, GetItemText(r, column));
    }
    // Each value's first row, as a search from the top finds it, without searching per comparison.
    QHash<quintptr, int> rowOf;
    rowOf.reserve(n);
    for (int r = n - 1; r >= 0; --r)
        rowOf.insert(data[r], r);
    auto find = [&](quintptr value) -> int { return rowOf.value(value, -1); };
    QVector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    // A stable merge sort: equal rows keep their order, and rows that share item data (against
    // the list's contract) cannot upset the sort.
    std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
        const int rx = find(data[x]);
        const int ry = find(data[y]);
        if (rx < 0 || ry < 0)
            return false;
        const int c = CompareKeys(m_kind, keys[rx], keys[ry]);
        return ascending ? c < 0 : c > 0;
    });

    bool moved = false;
    for (int r = 0; r < n && !moved; ++r)
        moved = order[r] != r;
    if (!moved)
        return;

    // Take every row out with its selection and put them back in the new order.
    struct Row
    {
        QVector<QTableWidgetItem*> cells;
        bool selected = false;
        int height = 0;
    };
    QVector<Row> rows(n);
    const int current = currentRow();
    const bool hasCurrent = selectionModel()->currentIndex().isValid();
    // The cells only change places: the view repaints once at the end instead of once per cell.
    const QSignalBlocker quietModel(model());
    for (int r = 0; r < n; ++r) {
        rows[r].selected = selectionModel()->isRowSelected(r, QModelIndex());
        rows[r].height = rowHeight(r);
        rows[r].cells.resize(columns);
        for (int c = 0; c < columns; ++c)
            rows[r].cells[c] = takeItem(r, c);
    }
    m_programmatic = true;
    const QSignalBlocker block(selectionModel());
    clearSelection();
    int newCurrent = -1;
    int newMark = -1;
    QItemSelection selection;
    for (int r = 0; r < n; ++r) {
        Row& row = rows[order[r]];
        for (int c = 0; c < columns; ++c)
            setItem(r, c, row.cells[c]);
        if (rowHeight(r) != row.height)
            setRowHeight(r, row.height);
        if (row.selected)
            selection.select(model()->index(r, 0), model()->index(r, columns - 1));
        if (order[r] == current)
            newCurrent = r;
        if (order[r] == m_selectionMark)
            newMark = r;
    }
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (hasCurrent && newCurrent >= 0)
        selectionModel()->setCurrentIndex(model()->index(newCurrent, std::max(0, currentColumn())),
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

void CSortListCtrl::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete)
        SendDeleteCommand();
    QTableWidget::keyPressEvent(event);
}

void CSortListCtrl::mousePressEvent(QMouseEvent* event)
{
    QTableWidget::mousePressEvent(event);
    const QPoint pos = event->position().toPoint();
    const int row = rowAt(pos.y());
    if (row >= 0)
        m_selectionMark = row;
}

void CSortListCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    QTableWidget::mouseReleaseEvent(event);
    // Reported on release, so a handler may open a window without holding the press.
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton)
        emit ItemClicked(rowAt(pos.y()), columnAt(pos.x()));
}

void CSortListCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTableWidget::mouseDoubleClickEvent(event);
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton)
        emit ItemDoubleClicked(rowAt(pos.y()), columnAt(pos.x()));
}
