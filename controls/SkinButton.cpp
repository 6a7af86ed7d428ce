/*
 * Paints a push button by hand and follows the mouse to choose its look. The enter, move, leave,
 * press, release and hide handlers only change state flags, queue a repaint and pass the event on,
 * so clicking itself stays with QPushButton. paintEvent turns the flags into a picture in a fixed
 * order: outline, gradient face, frame, caption, each laid over the one before. The focus flag is
 * the exception: paintEvent refreshes it itself, just before DrawFrame reads it.
 */
#include "controls/SkinButton.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

namespace {

// The window system's edge sizes: the face sits this far inside the outline.
constexpr int EdgeWidth = 2;
constexpr int EdgeHeight = 2;

// A wide frame's sides are drawn as separate lines; the round caps fill the corners where they
// meet.
QPen FramePen(int width, const QColor& color)
{
    QPen pen(color, width);
    pen.setCapStyle(width > 1 ? Qt::RoundCap : Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

// A line through pixel centres, so a wide pen lies evenly about it.
void Line(QPainter& p, int x1, int y1, int x2, int y2)
{
    p.drawLine(QPointF(x1 + 0.5, y1 + 0.5), QPointF(x2 + 0.5, y2 + 0.5));
}

} // namespace

CSkinButton::CSkinButton(QWidget* parent) : QPushButton(parent)
{
    Init();
}

CSkinButton::CSkinButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    Init();
}

void CSkinButton::Init()
{
    m_outlinePen = FramePen(1, QColor(50, 100, 160));
    // In both pen arrays the index is the side DrawFrame draws with it: 0 left, 1 right, 2 top, 3
    // bottom.
    m_hoverPens[0] = FramePen(3, QColor(250, 196, 88));
    m_hoverPens[1] = FramePen(3, QColor(251, 202, 106));
    m_hoverPens[2] = FramePen(2, QColor(252, 210, 121));
    m_hoverPens[3] = FramePen(2, QColor(229, 151, 0));
    m_focusPens[0] = FramePen(3, QColor(153, 198, 252));
    m_focusPens[1] = FramePen(3, QColor(162, 189, 252));
    m_focusPens[2] = FramePen(2, QColor(162, 201, 255));
    m_focusPens[3] = FramePen(2, QColor(162, 201, 255));
    // Moves must arrive with no button held too, so that StartTracking can bring the hover look
    // back when no enter event comes.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// Index 0 is white either way. Index 63 gives (224, 224, 243), a pale blue, or with hover (224,
// 224, 192), a pale yellow, because blue then falls by the full index instead of a fifth of it.
QColor CSkinButton::GradientColor(int index, bool hover)
{
    const int rg = 255 - index / 2;
    const int b = hover ? 255 - index : 255 - index / 5;
    return QColor(rg, rg, b);
}

void CSkinButton::DrawBackground(QPainter& painter, const QRect& rect)
{
    const int h = rect.height();
    const int w = rect.width();
    if (h <= 0 || w <= 0)
        return;
    const bool hover = m_hover != 0;
    const int top = rect.top();
    // h + 1 rows, so the last colour also reaches the row just under the face.
    for (int y = top; y <= top + h; ++y) {
        // Scales the row to 0..63: with h = 20, row 0 gives 0, row 10 gives 31 and row 20 gives
        // 63. Pressed counts from the bottom, which turns the gradient over. The size test above
        // keeps h from being zero here.
        const int index = m_pressed ? (top + h - y) * 63 / h : (y - top) * 63 / h;
        painter.fillRect(QRect(rect.left(), y, w, 1), GradientColor(index, hover));
    }
}

void CSkinButton::DrawFrame(QPainter& painter, const QRect& rect)
{
    // Hover wins over focus: a focused button under the mouse gets the orange frame and no dotted
    // rectangle.
    const bool focusLook = m_focus && !m_hover;
    const QPen* pens = focusLook ? m_focusPens : m_hoverPens;
    const int left = rect.left();
    const int top = rect.top();
    // These edges are exclusive. For a face at y = 2 with height 20, bottom is 22, so the lower
    // frame line runs on the extra row DrawBackground fills.
    const int right = rect.left() + rect.width();
    const int bottom = rect.top() + rect.height();
    painter.save();
    painter.setPen(pens[0]);
    Line(painter, left, bottom - 1, left, top + 1);
    painter.setPen(pens[1]);
    Line(painter, right - 1, bottom - 1, right - 1, top);
    painter.setPen(pens[2]);
    Line(painter, left - 1, top, right - 1, top);
    painter.setPen(pens[3]);
    Line(painter, left, bottom, right - 1, bottom);
    painter.restore();

    if (focusLook) {
        // The standard focus rectangle: every other pixel of the border inverted.
        QPolygon dots;
        for (int x = left; x < right; ++x) {
            if ((x + top) % 2 == 0)
                dots << QPoint(x, top);
            if ((x + bottom - 1) % 2 == 0)
                dots << QPoint(x, bottom - 1);
        }
        // The corner rows are left out because the loop above has covered them; under XOR a point
        // drawn a second time would turn back to its old colour.
        for (int y = top + 1; y < bottom - 1; ++y) {
            if ((left + y) % 2 == 0)
                dots << QPoint(left, y);
            if ((right - 1 + y) % 2 == 0)
                dots << QPoint(right - 1, y);
        }
        painter.save();
        // XOR with white turns each channel c into 255 - c, so the dots take their colour from the
        // gradient beneath them.
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.setPen(QPen(Qt::white, 0));
        painter.drawPoints(dots);
        painter.restore();
    }
}

void CSkinButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QString caption = text().left(260);
    const QRect item = rect();

    painter.setPen(m_outlinePen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(item).adjusted(0.5, 0.5, -0.5, -0.5), 2.5, 2.5);
    painter.setBrush(Qt::NoBrush);

    m_focus = hasFocus() ? 1 : 0;
    const QRect face = item.adjusted(EdgeWidth, EdgeHeight, -EdgeWidth, -EdgeHeight);
    DrawBackground(painter, face);
    if (m_hover || m_focus)
        DrawFrame(painter, face);

    painter.setFont(font());
    // Measured with the same mnemonic flag as it is drawn with, so the & marker adds no width and
    // the centring holds.
    const QSize size = painter.fontMetrics().size(Qt::TextShowMnemonic, caption);
    // Centre from the left edge and the exclusive right one: a face at 2 with width 96 gives (2 +
    // 98) / 2 = 50, and a caption 40 wide then starts at 30.
    const int cx = (face.left() + face.left() + face.width()) / 2;
    const int cy = (face.top() + face.top() + face.height()) / 2;
    int x = cx - size.width() / 2;
    int y = cy - size.height() / 2;
    // The shift follows Qt's own down state, which the space bar also sets, while the turned
    // gradient follows m_pressed, which only the left mouse button sets.
    if (isDown()) {
        ++x;
        ++y;
    }
    const int flags = Qt::TextShowMnemonic | Qt::AlignLeft | Qt::AlignTop;
    const QPalette& pal = palette();
    if (isEnabled()) {
        // The Active colour group is named outright, so the caption keeps its colour when the
        // window loses activation.
        painter.setPen(pal.color(QPalette::Active, QPalette::ButtonText));
        painter.drawText(QRect(QPoint(x, y), size), flags, caption);
    } else {
        // Embossed: a light copy one pixel down and right under the shadow-coloured text.
        painter.setPen(pal.color(QPalette::Active, QPalette::Light));
        painter.drawText(QRect(QPoint(x + 1, y + 1), size), flags, caption);
        painter.setPen(pal.color(QPalette::Active, QPalette::Dark));
        painter.drawText(QRect(QPoint(x, y), size), flags, caption);
    }
}

// Called on enter and on each move; the flag lets only the first call through until OnLeave clears
// it, so moving over the button does not repaint it each time.
void CSkinButton::StartTracking()
{
    if (m_tracking)
        return;
    m_tracking = 1;
    OnHover();
}

void CSkinButton::OnHover()
{
    m_hover = 1;
    update();
}

// m_tracking has to be cleared together with m_hover, or StartTracking would return early and the
// hover look could not come back.
void CSkinButton::OnLeave()
{
    m_hover = 0;
    m_tracking = 0;
    m_pressed = 0;
    update();
}

void CSkinButton::enterEvent(QEnterEvent* event)
{
    StartTracking();
    QPushButton::enterEvent(event);
}

void CSkinButton::mouseMoveEvent(QMouseEvent* event)
{
    StartTracking();
    QPushButton::mouseMoveEvent(event);
}

void CSkinButton::leaveEvent(QEvent* event)
{
    OnLeave();
    QPushButton::leaveEvent(event);
}

void CSkinButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = 1;
        update();
    }
    QPushButton::mousePressEvent(event);
}

void CSkinButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Cleared before the base call, which may emit clicked(), so slots on that signal already
        // find IsPressed() false.
        m_pressed = 0;
        update();
    }
    QPushButton::mouseReleaseEvent(event);
}

void CSkinButton::hideEvent(QHideEvent* event)
{
    // A button hidden under the mouse gets no leave; drop the hover look so it comes back clean.
    OnLeave();
    QPushButton::hideEvent(event);
}
