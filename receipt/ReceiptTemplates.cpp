#include "receipt/ReceiptTemplates.h"

#include "platform/gdi/DC.h"
#include "platform/gdi/PainterDC.h"
#include "platform/text/Text.h"
#include "receipt/ReceiptContent.h"
#include "receipt/ReceiptLook.h"
#include "receipt/ReceiptWindow.h"

#include <QStringList>
#include <algorithm>
#include <array>

void ReceiptWindow::MeasureFor(CDC& printer)
{
    const CWindowDC screen(Window());
    m_scale.screenX = screen.GetDeviceCaps(LOGPIXELSX);
    m_scale.screenY = screen.GetDeviceCaps(LOGPIXELSY);
    m_scale.printerX = printer.GetDeviceCaps(LOGPIXELSX);
    m_scale.printerY = printer.GetDeviceCaps(LOGPIXELSY);
    m_scale.sx = m_scale.screenX > 0 ? static_cast<double>(m_scale.printerX) / m_scale.screenX : 1.0;
    m_scale.sy = m_scale.screenY > 0 ? static_cast<double>(m_scale.printerY) / m_scale.screenY : 1.0;
}

namespace {

constexpr int kMaxRemarkLines = 200;

int T(double v)
{
    return static_cast<int>(v);
}

// A column after the first: moved right by step and widened at its right edge by change, both in
// parts of the width.
struct Column
{
    int cell;
    int step;
    int change;
};

// A row of columns: the first of the given width (or, for the value rows of template 02, the
// row's rectangle narrowed at its right edge by it), then the further columns.
struct ColumnCase
{
    int d;
    int first;
    int count;
    std::array<Column, 4> more;
};

int CaseIndex(bool priceShown, bool discount)
{
    return priceShown ? (discount ? 0 : 1) : (discount ? 2 : 3);
}

const ColumnCase kItems01[4] = {
    {50, 14, 4, {{{1, 14, -8}, {2, 6, 2}, {3, 8, 3}, {4, 11, 0}}}},
    {50, 17, 3, {{{1, 17, -9}, {2, 8, 2}, {3, 10, 5}}}},
    {20, 8, 3, {{{1, 8, -6}, {2, 2, 3}, {4, 5, 0}}}},
    {20, 10, 2, {{{1, 10, -7}, {2, 3, 4}}}},
};

const ColumnCase kHeadings02[4] = {
    {50, 14, 3, {{{2, 14, -2}, {3, 12, 0}, {4, 12, 0}}}},
    {50, 15, 2, {{{2, 15, 1}, {3, 16, 3}}}},
    {50, 15, 2, {{{2, 15, 1}, {4, 16, 3}}}},
    {20, 10, 1, {{{2, 10, 0}}}},
};

const ColumnCase kValues02[4] = {
    {50, -39, 3, {{{2, 11, 2}, {3, 13, 0}, {4, 13, 0}}}},
    {50, -37, 2, {{{2, 13, 4}, {3, 17, 3}}}},
    {50, -37, 2, {{{2, 13, 4}, {4, 17, 3}}}},
    {20, -10, 1, {{{2, 10, 0}}}},
};

struct Placed
{
    int cell;
    CRect rect;
};

// The given first column, then each further one from the one before it.
QList<Placed> LayColumns(const ColumnCase& c, int width, CRect first, int firstCell)
{
    QList<Placed> columns;
    columns.append({firstCell, first});
    CRect r = first;
    for (int i = 0; i < c.count; ++i) {
        const Column& col = c.more[static_cast<size_t>(i)];
        r.OffsetRect(width * col.step / c.d, 0);
        r.right += width * col.change / c.d;
        columns.append({col.cell, r});
    }
    return columns;
}

// One drawing of a receipt: the measures both layouts share, the logo, the shop name, the fonts
// and the pen, and what was selected before them.
class ReceiptDrawing
{
public:
    ReceiptDrawing(CDC& dc, ReceiptWindow& window, const ReceiptLook& s, ReceiptPages* pages)
        : m_dc(dc), m_content(Receipt()), m_switches(window.Switches()), m_priceShown(s.unitPrice), m_pages(pages),
          m_oldOrigin(dc.GetViewportOrg())
    {
        const PrintScale& scale = window.Scale();
        m_sx = scale.sx;
        m_sy = scale.sy;
        const int m = s.margin;
        const int o = s.offset;
        const int g = s.logoOffset;
        const ReceiptSpan span = SpanOf(dc, scale, s);
        m_left = span.left;
        m_right = span.right;
        m_width = m_right - m_left;
        m_dy = span.dy;
        const int hL = s.logo ? s.logoHeight : 0;
        m_b0 = T(33 * m_sy) + hL;

        // 1. The logo, unscaled, above the shop name. When logo.bmp cannot be read its space stays blank.
        if (s.logo) {
            CBitmap logo;
            if (logo.LoadFromFile(s.logoFile))
                dc.StretchBlt(T((g + o + m) * m_sx), T(13 * m_sy), s.logoWidth, s.logoHeight, logo, 0, 0, s.logoWidth,
                              s.logoHeight, SRCCOPY);
        }

        // 2. Fonts: the height is the cell height, from the screen's resolution.
        dc.SetMapMode(MM_TEXT);
        const int ydpi = scale.screenY;
        CreateReceiptFont(m_shopFont, s.shopFontSize, s.shopFontFace, ydpi);
        CreateReceiptFont(m_bodyFont, s.bodyFontSize, s.bodyFontFace, ydpi);
        m_oldFont = dc.SelectObject(&m_shopFont);

        // 3. Shop name, one line centred under the logo.
        CRect shop(m_left, T(13 * m_sy) + hL, m_right, m_b0);
        dc.DrawText(window.ShopName(), shop, DT_CENTER);

        // 4. Body font and the dotted pen of every rule.
        dc.SelectObject(&m_bodyFont);
        m_pen.CreatePen(PS_DOT, 1, RGB(0, 0, 0));
        m_oldPen = dc.SelectObject(&m_pen);
    }

    ~ReceiptDrawing()
    {
        m_dc.SetViewportOrg(m_oldOrigin.x(), m_oldOrigin.y());
        m_dc.SelectObject(m_oldFont);
        m_dc.SelectObject(m_oldPen);
        m_shopFont.DeleteObject();
        m_bodyFont.DeleteObject();
        m_pen.DeleteObject();
    }

    ReceiptDrawing(const ReceiptDrawing&) = delete;
    ReceiptDrawing& operator=(const ReceiptDrawing&) = delete;

    int Ty(double v) const { return T(v * m_sy); }
    const QString& Label(int i) const { return m_content.labels[static_cast<size_t>(i)]; }
    const QString& Value(int i) const { return m_content.values[static_cast<size_t>(i)]; }
    const QString& Cell(int row, int cell) const
    {
        return m_content.items[static_cast<size_t>(row)][static_cast<size_t>(cell)];
    }

    void Rule(int y)
    {
        m_dc.MoveTo(m_left, y);
        m_dc.LineTo(m_right, y);
    }

    int Measure(const QString& text, const CRect& rect, unsigned format)
    {
        CRect r = rect;
        return m_dc.DrawText(text, r, format | DT_CALCRECT);
    }

    void Draw(const QString& text, CRect rect, unsigned format) { m_dc.DrawText(text, rect, format); }

    // The figures of an item in their cells. A figure is never broken or cut, which would print
    // another price: one wider than its cell goes whole on a line of its own under the item,
    // ending at its cell's right edge (or starting at the left margin), beside the figure before
    // it when the two do not touch. Returns the number of lines added under the item; with draw
    // false nothing is drawn.
    int Figures(int row, const QList<Placed>& cells, int below, unsigned format, bool draw = true)
    {
        const int gap = m_dc.GetTextExtent(u"0") / 2;
        int added = 0;
        int lastRight = 0;
        for (const Placed& p : cells) {
            const QString& figure = Cell(row, p.cell);
            const int width = m_dc.GetTextExtent(figure);
            if (width <= p.rect.Width()) {
                if (draw)
                    Draw(figure, p.rect, format);
                continue;
            }
            const int left = std::max(m_left, p.rect.right - width);
            if (added == 0 || left < lastRight + gap)
                ++added;
            const int top = below + (added - 1) * m_dy;
            if (draw)
                Draw(figure, CRect(left, top, left + width, top + m_dy), DT_RIGHT | DT_SINGLELINE);
            lastRight = left + width;
        }
        return added;
    }

    // Keeps the rows from top to bottom on one page: when they would run past the page's end, the
    // page ends and they start at the top of the next, as high as the first page starts its text.
    // Rows taller than a whole page start a page and are cut at its end.
    void KeepTogether(int top, int bottom)
    {
        if (!m_pages)
            return;
        const int height = m_pages->PageHeight();
        const int topGap = Ty(13);
        if (height <= 0 || bottom - m_pageTop <= height || top - m_pageTop <= topGap)
            return;
        if (!m_pages->NextPage()) {
            // No further page: draw on as one page would.
            m_pages = nullptr;
            return;
        }
        m_pageTop = top - topGap;
        m_dc.SetViewportOrg(m_oldOrigin.x(), m_oldOrigin.y() - m_pageTop);
    }

    // Customer and phone lines under the receipt number; first is the customer line's index.
    // Returns the line counter after them.
    int HeaderLines(int first)
    {
        int n = first;
        if (m_switches.customer) {
            const QString text = Label(LabelCustomer) + Value(ValueCustomer);
            CRect r(m_left, m_b0 + first * m_dy, m_right, m_b0 + (first + 1) * m_dy);
            const int h = Measure(text, r, DT_WORDBREAK);
            if (h > m_dy) {
                n = h / m_dy + first;
                r = CRect(m_left, m_b0 + first * m_dy, m_right, m_b0 + (h / m_dy + first + 1) * m_dy);
            }
            Draw(text, r, DT_WORDBREAK);
            ++n;
        }
        if (m_switches.phone) {
            Draw(Label(LabelPhone) + Value(ValuePhone), CRect(m_left, m_b0 + n * m_dy, m_right, m_b0 + (n + 1) * m_dy),
                 DT_WORDBREAK);
            ++n;
        }
        m_dc.TextOut(m_left, m_b0 + n * m_dy, Label(LabelTime) + Value(ValueTime));
        return n + 1;
    }

    // A text of the totals' right-hand column, which begins past the middle of the receipt and would
    // reach past its right edge: it ends on the paper, and one longer than the room left there goes
    // whole on its line, ending at the right edge.
    void RightColumn(const QString& text, const CRect& column)
    {
        CRect r = column;
        r.right = std::min(r.right, m_right);
        const int width = m_dc.GetTextExtent(text);
        if (width <= r.Width()) {
            Draw(text, r, DT_WORDBREAK);
            return;
        }
        const int left = std::max(m_left, m_right - width);
        Draw(text, CRect(left, r.top, m_right, r.bottom), DT_RIGHT | DT_SINGLELINE);
    }

    // The rule under the items, the totals block, the remark lines and the closing full stop.
    void Footer(int ruleY, int yt)
    {
        const int totalLines = 2 + (m_switches.discount ? 1 : 0) + (m_switches.received ? 1 : 0);
        KeepTogether(ruleY, yt + totalLines * m_dy + Ty(4) + 1);
        Rule(ruleY);
        CRect r(m_left + m_width * 17 / 30, yt, m_left + m_width * 10 / 20 + m_width * 17 / 30, yt + m_dy);
        m_dc.TextOut(m_left, yt, Label(LabelQuantityTotal) + Value(ValueQuantityTotal));
        RightColumn(Label(LabelAmountTotal) + Value(ValueAmountTotal), r);
        int receivedLine = 0;
        int yc = 0;
        if (m_switches.discount) {
            m_dc.TextOut(m_left, yt + m_dy, Label(LabelDiscountedTotal) + Value(ValueDiscountedTotal));
            receivedLine = yt + 2 * m_dy;
            yc = m_switches.received ? yt + 3 * m_dy : yt + 2 * m_dy;
        } else {
            receivedLine = yt + m_dy;
            yc = m_switches.received ? yt + 2 * m_dy : yt + m_dy;
        }
        if (m_switches.received) {
            m_dc.TextOut(m_left, receivedLine, Label(LabelReceived) + Value(ValueReceived));
            r.OffsetRect(0, receivedLine - r.top);
            RightColumn(Label(LabelChange) + Value(ValueChange), r);
        }
        m_dc.TextOut(m_left, yc, Label(LabelCashier) + Value(ValueCashier));
        if (m_switches.payment) {
            r.OffsetRect(0, m_dy);
            RightColumn(Label(LabelPayment) + Value(ValuePayment), r);
        }
        Rule(yc + m_dy + Ty(2));
        Rule(yc + m_dy + Ty(4));

        const int yr = yc + m_dy + Ty(11);
        CRect rr(m_left, yr, m_right, yr + m_dy);
        QStringList lines = Value(ValueRemark).split(QLatin1Char('\n'));
        if (lines.size() > kMaxRemarkLines)
            lines.resize(kMaxRemarkLines);
        // A page narrower than its margins must not divide by a right edge of 0.
        const int rightEdge = std::max(1, m_right);
        for (const QString& line : std::as_const(lines)) {
            CRect measured = rr;
            m_dc.DrawText(line, measured, DT_CALCRECT | DT_SINGLELINE);
            const int e = measured.right;
            if (e > m_right) {
                // A line for every page width it reaches, and never fewer than its words wrap to:
                // with a margin, or words that do not fill their lines, the ratio of the edges
                // counts short.
                const int cell = std::max(1, m_dc.GetTextHeight());
                const int wrapped = Measure(line, CRect(m_left, rr.top, m_right, rr.bottom), DT_WORDBREAK) / cell;
                const int x = std::max(m_dy * (e / rightEdge), m_dy * (wrapped - 1));
                KeepTogether(rr.top, rr.bottom + x);
                Draw(line, CRect(m_left, rr.top, m_right, rr.bottom + x), DT_WORDBREAK);
                rr.OffsetRect(0, x);
            } else {
                KeepTogether(rr.top, rr.bottom);
                Draw(line, rr, DT_WORDBREAK);
            }
            rr.OffsetRect(0, m_dy);
        }
        rr.OffsetRect(0, -m_dy);
        KeepTogether(rr.bottom, rr.bottom + m_dc.GetTextHeight());
        m_dc.TextOut(m_left, rr.bottom, QStringLiteral("."));
    }

    CDC& m_dc;
    const ReceiptContent& m_content;
    const ReceiptSwitches m_switches;
    const bool m_priceShown;
    double m_sx = 1;
    double m_sy = 1;
    int m_left = 0;
    int m_right = 0;
    int m_width = 0;
    int m_dy = 1;
    int m_b0 = 0;

private:
    ReceiptPages* m_pages;
    const QPoint m_oldOrigin;
    // Where in the receipt's own rows the current page begins.
    int m_pageTop = 0;
    CFont m_shopFont;
    CFont m_bodyFont;
    CPen m_pen;
    CFont* m_oldFont = nullptr;
    CPen* m_oldPen = nullptr;
};

} // namespace

void DrawTemplate01(CDC& dc, ReceiptWindow& window, const ReceiptLook& look, ReceiptPages* pages)
{
    ReceiptDrawing d(dc, window, look, pages);
    const int b0 = d.m_b0;
    const int dy = d.m_dy;

    d.Rule(b0 + d.Ty(9));
    d.Rule(b0 + d.Ty(11));
    dc.TextOut(d.m_left, b0 + dy, d.Label(LabelReceiptNo) + d.Value(ValueReceiptNo));
    const int n = d.HeaderLines(2);
    d.Rule(b0 + n * dy);

    const ColumnCase& layout = kItems01[CaseIndex(d.m_priceShown, d.m_switches.discount)];
    const int w = d.m_width;
    auto firstColumn = [&](int top, int bottom) {
        return CRect(d.m_left, top, d.m_left + w * layout.first / layout.d, bottom);
    };
    const QList<Placed> headings =
        LayColumns(layout, w, firstColumn(b0 + n * dy + d.Ty(7), b0 + (n + 1) * dy + d.Ty(7)), 0);
    for (const Placed& p : headings)
        d.Draw(d.Cell(0, p.cell), p.rect, p.cell == 0 ? DT_LEFT : DT_CENTER);
    d.Rule(b0 + (n + 1) * dy + d.Ty(9));

    dc.SetTextCharacterExtra(-1);
    const int y0 = b0 + (n + 1) * dy + d.Ty(18);
    int k = 0;
    const int count = Receipt().ItemCount();
    for (int row = 1; row <= count; ++row) {
        CRect name = firstColumn(y0 + k * dy, y0 + (k + 1) * dy);
        const int h = d.Measure(d.Cell(row, 0), name, DT_WORDBREAK);
        if (h > dy) {
            name.bottom = y0 + (h / dy + k + 1) * dy;
            k += h / dy;
        }
        const QList<Placed> figures = LayColumns(layout, w, name, 0).mid(1);
        const int added = d.Figures(row, figures, name.bottom, 0, false);
        d.KeepTogether(name.top, name.bottom + added * dy);
        d.Draw(d.Cell(row, 0), name, DT_WORDBREAK);
        d.Figures(row, figures, name.bottom, DT_CENTER | DT_WORDBREAK);
        k += 1 + added;
    }
    // The totals keep a slightly wider spacing, as the receipt always had.
    dc.SetTextCharacterExtra(1);
    d.Footer(y0 + k * dy + d.Ty(2), y0 + k * dy + d.Ty(9));
}

void DrawTemplate02(CDC& dc, ReceiptWindow& window, const ReceiptLook& look, ReceiptPages* pages)
{
    ReceiptDrawing d(dc, window, look, pages);
    const int b0 = d.m_b0;
    const int dy = d.m_dy;

    dc.TextOut(d.m_left, b0, d.Label(LabelReceiptNo) + d.Value(ValueReceiptNo));
    const int n = d.HeaderLines(1);
    d.Rule(b0 + n * dy);

    const int index = CaseIndex(d.m_priceShown, d.m_switches.discount);
    const ColumnCase& headingCase = kHeadings02[index];
    const ColumnCase& valueCase = kValues02[index];
    const int w = d.m_width;
    const QString blanks = index == 3 ? QStringLiteral("  ") : QStringLiteral(" ");
    const int top = b0 + n * dy + d.Ty(7);
    const QList<Placed> headings = LayColumns(
        headingCase, w,
        CRect(d.m_left, top, d.m_left + w * headingCase.first / headingCase.d, b0 + (n + 1) * dy + d.Ty(7)), 0);
    for (const Placed& p : headings) {
        const QString text = p.cell == 0 ? d.Cell(0, 0) + blanks + d.Cell(0, 1) : d.Cell(0, p.cell);
        d.Draw(text, p.rect, DT_RIGHT);
    }
    d.Rule(b0 + (n + 1) * dy + d.Ty(9));

    const int y0 = b0 + (n + 1) * dy + d.Ty(18);
    int k = 0;
    const int count = Receipt().ItemCount();
    for (int row = 1; row <= count; ++row) {
        CRect rect(d.m_left, y0 + k * dy, d.m_right, y0 + (k + 1) * dy);
        const int h = d.Measure(d.Cell(row, 0), rect, DT_WORDBREAK);
        if (h > dy) {
            rect.bottom = y0 + (h / dy + k + 1) * dy;
            k += h / dy;
        }
        // The numbers go right under the name, by the name's own height.
        CRect values = rect;
        values.OffsetRect(0, h);
        values.right += w * valueCase.first / valueCase.d;
        const QList<Placed> figures = LayColumns(valueCase, w, values, 1);
        const int added = d.Figures(row, figures, values.top + dy, 0, false);
        // The name and the numbers under it stay together.
        d.KeepTogether(rect.top, std::max(rect.top + h + dy, y0 + (k + 2) * dy) + added * dy);
        d.Draw(d.Cell(row, 0), rect, DT_WORDBREAK);
        d.Figures(row, figures, values.top + dy, DT_RIGHT | DT_WORDBREAK);
        k += 2 + added;
    }
    d.Footer(y0 + k * dy + d.Ty(2), y0 + k * dy + d.Ty(9));
}

void DrawReceipt(CDC& dc, ReceiptWindow& window, const ReceiptLook& look, ReceiptPages* pages)
{
    if (look.layout == 1)
        DrawTemplate02(dc, window, look, pages);
    else
        DrawTemplate01(dc, window, look, pages);
}

ReceiptSpan SpanOf(CDC& dc, const PrintScale& scale, const ReceiptLook& look)
{
    ReceiptSpan span;
    span.left = T((look.margin + look.offset) * scale.sx);
    span.right = dc.GetDeviceCaps(HORZRES) - T((look.margin - look.offset) * scale.sx);
    span.dy = std::max(1, T(look.lineSpacing * scale.sy));
    return span;
}

void CreateReceiptFont(CFont& font, int pointSize, const QString& face, int ydpi)
{
    font.CreateFont(MulDiv(pointSize, ydpi, 72), 0, 0, 0, FW_NORMAL, false, false, false, GB2312_CHARSET,
                    OUT_STROKE_PRECIS, CLIP_STROKE_PRECIS, DRAFT_QUALITY, VARIABLE_PITCH | FF_SWISS, face);
}
