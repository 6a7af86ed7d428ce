/*
 * Draws each section of a horizontal list header from palette colours: fill, edges, shortened
 * label and, on the sorted column, a triangle. paintSection changes no state; it reads the sort
 * mark left by SetSortImage and the pressed section recorded by the mouse handlers, and takes
 * label and alignment from the model. No sorting happens here, so the caller has to keep the mark
 * in step with the real order.
 */
#include "controls/SkinHeaderCtrl.h"

#include <QPainter>

namespace {

// A 1-pixel pen that leaves out a line's last point, as the window system's lines do.
QPen LinePen(const QColor& color)
{
    QPen pen(color, 0);
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

} // namespace

CSkinHeaderCtrl::CSkinHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

// The column is a logical index, so the mark stays with its column when sections are moved.
// Sections are painted on the viewport, which is why that is what gets updated.
void CSkinHeaderCtrl::SetSortImage(int column, bool ascending)
{
    m_sortColumn = column;
    m_ascending = ascending;
    viewport()->update();
}

void CSkinHeaderCtrl::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    const QPalette& pal = palette();
    painter->save();
    painter->setClipRect(rect);
    painter->fillRect(rect, pal.color(QPalette::Button));

    // Window-system style edges: right and bottom in the shadow colour, left and top in the light.
    const int left = rect.x();
    const int top = rect.y();
    const int right = rect.x() + rect.width(); // exclusive, as the arrow's coordinates are
    const int bottom = rect.y() + rect.height();
    painter->setPen(LinePen(pal.color(QPalette::Light)));
    painter->drawLine(left, bottom - 1, left, top);
    painter->drawLine(left, top, right - 1, top);
    // The dark edges go on second and so own the corners they share with the light ones, bottom
    // left and top right.
    painter->setPen(LinePen(pal.color(QPalette::Dark)));
    painter->drawLine(right - 1, top, right - 1, bottom);
    painter->drawLine(left, bottom - 1, right - 1, bottom - 1);

    const QString label =
        model() ? model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString() : QString();
    const QVariant alignValue =
        model() ? model()->headerData(logicalIndex, orientation(), Qt::TextAlignmentRole) : QVariant();
    const Qt::Alignment align = alignValue.isValid() ? Qt::Alignment(alignValue.toInt()) : defaultAlignment();
    // Only the horizontal part of the alignment counts: whatever is neither centred nor right is
    // drawn left, and the text is always centred vertically.
    Qt::Alignment horizontal = Qt::AlignLeft;
    if (align & Qt::AlignHCenter)
        horizontal = Qt::AlignHCenter;
    else if (align & Qt::AlignRight)
        horizontal = Qt::AlignRight;

    QRect labelRect = rect;
    const bool pressed = sectionsClickable() && logicalIndex == m_pressed;
    // Moves the label one pixel right and, as the top drops by two while the bottom stays, one
    // pixel down once centred.
    if (pressed)
        labelRect.adjust(1, 2, 1, 0);

    // A quarter of the height is the unit for margins and arrow. In a sorted section 100 wide and
    // 20 high it is 5: the label gives up 15 on the right for the arrow and 5 on each side,
    // leaving 75.
    const int offset = rect.height() / 4;
    const bool sorted = logicalIndex == m_sortColumn;
    if (sorted)
        labelRect.setRight(labelRect.right() - 3 * offset);
    labelRect.adjust(offset, 0, -offset, 0);
    if (labelRect.width() > 0) {
        painter->setPen(pal.color(QPalette::ButtonText));
        painter->setFont(font());
        const QString shown = painter->fontMetrics().elidedText(label, Qt::ElideRight, labelRect.width());
        // The label is already shortened to its width, so it is drawn unclipped; the clip is set
        // again before the arrow.
        painter->setClipping(false);
        painter->drawText(labelRect, int(horizontal | Qt::AlignVCenter | Qt::TextSingleLine), shown);
        painter->setClipRect(rect);
    }

    if (sorted) {
        const QPen light = LinePen(pal.color(QPalette::Light));
        const QPen dark = LinePen(pal.color(QPalette::Dark));
        const int R = right;
        const int B = bottom;
        const int t = top;
        // Ascending points up, descending down. With R = 100, t = 0, B = 20 and offset 5, the
        // first has its tip at (90, 5) over a base at y = 14, the second its tip at (89, 15) under
        // an edge at y = 5.
        if (m_ascending) {
            painter->setPen(light);
            painter->drawLine(R - 2 * offset, t + offset, R - offset, B - offset - 1);
            painter->drawLine(R - offset, B - offset - 1, R - 3 * offset - 2, B - offset - 1);
            painter->setPen(dark);
            painter->drawLine(R - 3 * offset - 1, B - offset - 1, R - 2 * offset, t + offset - 1);
        } else {
            painter->setPen(light);
            painter->drawLine(R - offset - 1, t + offset, R - 2 * offset - 1, B - offset);
            painter->setPen(dark);
            painter->drawLine(R - 2 * offset - 2, B - offset, R - 3 * offset - 1, t + offset);
            painter->drawLine(R - 3 * offset - 1, t + offset, R - offset - 1, t + offset);
        }
    }
    painter->restore();
}

void CSkinHeaderCtrl::mousePressEvent(QMouseEvent* event)
{
    // Recorded before the base handler runs, so a repaint it causes already shows the shifted
    // label. Outside the sections this is -1, which matches none.
    m_pressed = logicalIndexAt(event->position().toPoint());
    QHeaderView::mousePressEvent(event);
}

void CSkinHeaderCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    m_pressed = -1;
    QHeaderView::mouseReleaseEvent(event);
    // Repaints the whole row, so the shifted label goes back wherever the button was released.
    viewport()->update();
}
