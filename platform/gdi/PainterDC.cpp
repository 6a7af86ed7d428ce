/*
 * Draws text, lines and bitmaps through a QPainter and measures text with the metrics of the paint
 * device it draws on. Attach sets painter and device and resolves the current font; FontChanged
 * resolves it again and drops what was derived from the old one. The metrics and the spaced font
 * are then built on demand. Without a painter the paint calls do nothing, while measuring still
 * works. A small second class answers resolution and size queries for a window's screen.
 */
#include "platform/gdi/PainterDC.h"

#include "platform/gdi/Fonts.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace {

// A surrogate pair counts as one character, so U+20000 takes the spacing once although it fills
// two QChars; a lone surrogate counts as one too.
int CodePoints(QStringView text)
{
    int n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!(text.at(i).isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate()))
            ++n;
    }
    return n;
}

} // namespace

CPainterDC::CPainterDC()
{
    gdi::InstallPrintFonts();
}

CPainterDC::CPainterDC(QPainter* painter, QPaintDevice* device) : CPainterDC()
{
    Attach(painter, device);
}

CPainterDC::~CPainterDC() = default;

void CPainterDC::Attach(QPainter* painter, QPaintDevice* device)
{
    m_painter = painter;
    m_device = device;
    // The scale depends on the device, so a new one has to be probed again; a font change alone
    // keeps it.
    m_spacingScale = 0;
    FontChanged();
}

int CPainterDC::GetDeviceCaps(int index) const
{
    if (!m_device)
        return 0;
    switch (index) {
    case HORZRES:
        return m_device->width();
    case VERTRES:
        return m_device->height();
    case LOGPIXELSX:
        return m_device->logicalDpiX();
    case LOGPIXELSY:
        return m_device->logicalDpiY();
    default:
        return 0;
    }
}

QFont CPainterDC::ResolveFont(const LOGFONT& lf) const
{
    QFont font;
    if (!lf.lfFaceName.isEmpty())
        font.setFamily(lf.lfFaceName);
    font.setStyleHint((lf.lfPitchAndFamily & 0xF0) == FF_ROMAN ? QFont::Serif : QFont::SansSerif);
    if (lf.lfWeight > 0)
        font.setWeight(static_cast<QFont::Weight>(std::clamp(lf.lfWeight, 1, 1000)));
    font.setItalic(lf.lfItalic);
    font.setUnderline(lf.lfUnderline);
    font.setStrikeOut(lf.lfStrikeOut);
    // Characters take the glyphs of the font's character map, as a printer driver draws them. Shaped,
    // the digits in a Latin run become alternate glyphs that a PDF's text cannot map back.
    font.setStyleStrategy(QFont::PreferNoShaping);
    const double dpi = m_device && m_device->logicalDpiY() > 0 ? m_device->logicalDpiY() : 96.0;
    // Pixels become points at the device's own resolution: 100 pixels at 600 dpi are 12 points.
    // The floor of 0.1 keeps the size above zero, as Qt requires.
    auto setPixels = [&](double pixels) { font.setPointSizeF(std::max(0.1, pixels) * 72.0 / dpi); };
    if (lf.lfHeight < 0) {
        setPixels(-lf.lfHeight);
    } else if (lf.lfHeight > 0) {
        // The cell height asked for, through the family's own ascent and descent.
        setPixels(lf.lfHeight);
        const QFontMetricsF probe(font, m_device);
        const double cell = probe.ascent() + probe.descent();
        // The cell grows in proportion to the font size: if 100 was asked for and the probe
        // measures 125, the size becomes 100 * 100 / 125 = 80, whose cell is about 100.
        if (cell > 0)
            setPixels(lf.lfHeight * lf.lfHeight / cell);
    } else {
        setPixels(dpi * 10.0 / 72.0);
    }
    return font;
}

void CPainterDC::FontChanged()
{
    m_qfont = ResolveFont(CurrentFont() ? CurrentFont()->LogFont() : LOGFONT{});
    m_metrics.reset();
    m_spacedValid = false;
}

const QFontMetricsF& CPainterDC::Metrics()
{
    if (!m_metrics)
        m_metrics = std::make_unique<QFontMetricsF>(m_qfont, m_device);
    return *m_metrics;
}

int CPainterDC::MeasureRun(QStringView text)
{
    // The advance is that of the font without letter spacing; the spacing is added here, once for
    // every character, the last included.
    const double w = Metrics().horizontalAdvance(text.toString()) + GetTextCharacterExtra() * CodePoints(text);
    // Rounds up so that the run fits its width, while the 1e-6 keeps floating-point noise from
    // adding a unit: 120.0000001 gives 120, 120.2 gives 121.
    return static_cast<int>(std::ceil(w - 1e-6));
}

double CPainterDC::SpacingScale()
{
    // Qt scales an absolute letter spacing by the device's resolution over the screen's; the
    // spacing is meant in device units, so it is asked for divided by what Qt will make of it.
    if (m_spacingScale <= 0) {
        constexpr double probe = 64;
        QFont spaced = m_qfont;
        spaced.setLetterSpacing(QFont::AbsoluteSpacing, probe);
        const QString two = QStringLiteral("00");
        const double added = QFontMetricsF(spaced, m_device).horizontalAdvance(two) - Metrics().horizontalAdvance(two);
        // Two characters spaced by 64 should gain 128. If they gain 256, the scale is 2, and
        // PaintText asks for 1.5 to get a spacing of 3. Without a gain the scale is 1, so the
        // division there never meets zero.
        m_spacingScale = added > 0 ? added / (2 * probe) : 1.0;
    }
    return m_spacingScale;
}

int CPainterDC::CellHeight()
{
    return static_cast<int>(std::lround(Metrics().ascent() + Metrics().descent()));
}

void CPainterDC::PaintLine(QPoint from, QPoint to, const CPen& pen)
{
    if (!m_painter)
        return;
    const COLORREF c = pen.Color();
    // COLORREF keeps red in the lowest byte, so 0x0000FF is red; a width of 0 is drawn as 1.
    QPen qpen(QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF), std::max(1, pen.Width()),
              pen.Style() == PS_DOT ? Qt::DotLine : Qt::SolidLine, Qt::FlatCap);
    m_painter->setPen(qpen);
    m_painter->drawLine(from, to);
}

void CPainterDC::PaintText(int x, int y, const QString& text, const CRect* clip)
{
    if (!m_painter || text.isEmpty())
        return;
    // The spaced font is made once for each spacing, not for every run drawn.
    if (GetTextCharacterExtra() != m_spacedExtra || !m_spacedValid) {
        m_spacedFont = m_qfont;
        if (GetTextCharacterExtra() != 0)
            m_spacedFont.setLetterSpacing(QFont::AbsoluteSpacing, GetTextCharacterExtra() / SpacingScale());
        m_spacedExtra = GetTextCharacterExtra();
        m_spacedValid = true;
    }
    m_painter->save();
    if (clip)
        m_painter->setClipRect(clip->ToQRect());
    m_painter->setFont(m_spacedFont);
    m_painter->setPen(Qt::black);
    // y is the top of the cell, whereas drawText wants the baseline, hence the ascent.
    m_painter->drawText(QPointF(x, y + Metrics().ascent()), text);
    m_painter->restore();
}

void CPainterDC::PaintBitmap(const CRect& target, const CBitmap& bitmap, const CRect& source)
{
    if (m_painter)
        m_painter->drawImage(target.ToQRect(), bitmap.Image(), source.ToQRect());
}

CWindowDC::CWindowDC(QWidget* window) : m_window(window) {}

int CWindowDC::GetDeviceCaps(int index) const
{
    // Falls back to the primary screen when the window or its screen is missing; with neither
    // window nor screen the resolution is 96 and the size 0.
    const QScreen* screen = m_window && m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    switch (index) {
    case LOGPIXELSX:
        return m_window ? m_window->logicalDpiX() : (screen ? qRound(screen->logicalDotsPerInchX()) : 96);
    case LOGPIXELSY:
        return m_window ? m_window->logicalDpiY() : (screen ? qRound(screen->logicalDotsPerInchY()) : 96);
    case HORZRES:
        return screen ? screen->geometry().width() : 0;
    case VERTRES:
        return screen ? screen->geometry().height() : 0;
    default:
        return 0;
    }
}
