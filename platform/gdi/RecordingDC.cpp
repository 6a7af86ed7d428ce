/*
 * Records drawing calls instead of carrying them out, so that a layout can be inspected afterwards
 * or its lowest row read from Bottom. Lines and bitmaps are recorded in the paint overrides, texts
 * in DrewText and DrewTextOut, and each of these also updates the lowest row. Measuring follows
 * fixed rules or, in a dry run, a second context, whose font and spacing are changed to match this
 * one's until the destructor puts back the saved ones.
 */
#include "platform/gdi/RecordingDC.h"

#include <cstdlib>

RecordingDC::RecordingDC(int horzRes, int dpiX, int dpiY, int vertRes)
    : m_horzRes(horzRes), m_vertRes(vertRes), m_dpiX(dpiX), m_dpiY(dpiY)
{
}

// The other context has to outlive this one, since the destructor still writes to it. Its font and
// spacing are saved before SelectObject replaces the font.
RecordingDC::RecordingDC(CDC& metrics)
    : m_metrics(&metrics), m_metricsFont(metrics.CurrentFont()), m_metricsExtra(metrics.GetTextCharacterExtra()),
      m_horzRes(0), m_vertRes(0), m_dpiX(0), m_dpiY(0)
{
    // Both start with their own default font.
    m_metrics->SelectObject(static_cast<CFont*>(nullptr));
}

RecordingDC::~RecordingDC()
{
    if (m_metrics) {
        m_metrics->SelectObject(m_metricsFont);
        m_metrics->SetTextCharacterExtra(m_metricsExtra);
    }
}

void RecordingDC::FontChanged()
{
    // The font is handed over only when it is one of the drawing's own, never this context's stock font.
    if (m_metrics)
        m_metrics->SelectObject(StockFontSelected() ? static_cast<CFont*>(nullptr) : CurrentFont());
}

int RecordingDC::GetDeviceCaps(int index) const
{
    if (m_metrics)
        return m_metrics->GetDeviceCaps(index);
    switch (index) {
    case HORZRES:
        return m_horzRes;
    case VERTRES:
        return m_vertRes;
    case LOGPIXELSX:
        return m_dpiX;
    case LOGPIXELSY:
        return m_dpiY;
    default:
        return 0;
    }
}

const RecordingDC::Text* RecordingDC::Find(const QString& text) const
{
    // The pointer goes into the list itself, so recording another text may invalidate it.
    for (const Text& t : m_texts) {
        if (t.text == text)
            return &t;
    }
    return nullptr;
}

int RecordingDC::CellHeightOf(const LOGFONT& font)
{
    return font.lfHeight == 0 ? 16 : std::abs(font.lfHeight);
}

int RecordingDC::CharWidth(char32_t c, int cellHeight)
{
    if (c == U'\r' || c == U'\n')
        return 0;
    // Half-width forms from U+FF61 on fall outside these ranges and count as narrow. In a cell of
    // 15 a wide character takes 15 and a narrow one 7.
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
                      (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
    return wide ? cellHeight : cellHeight / 2;
}

int RecordingDC::MeasureRun(QStringView text)
{
    if (m_metrics) {
        // The spacing is handed over at each measurement, because FontChanged passes on only the
        // font.
        m_metrics->SetTextCharacterExtra(GetTextCharacterExtra());
        return m_metrics->GetTextExtent(text);
    }
    const int cell = CellHeight();
    int width = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        // With a cell of 20 and a spacing of 2, a Latin letter adds 12 and an ideograph 22; a line
        // break adds neither width nor spacing.
        const int w = CharWidth(c, cell);
        width += w == 0 ? 0 : w + GetTextCharacterExtra();
    }
    return width;
}

int RecordingDC::CellHeight()
{
    if (m_metrics)
        return m_metrics->GetTextHeight();
    return CurrentFont() ? CellHeightOf(CurrentFont()->LogFont()) : 16;
}

void RecordingDC::PaintLine(QPoint from, QPoint to, const CPen& pen)
{
    m_lines.append(Line{from, to, pen.Style(), pen.Width()});
    // A line at y = 100 with width 3 reaches 103; a width of 0 counts as 1.
    Reaches(std::max(from.y(), to.y()) + std::max(1, pen.Width()));
}

void RecordingDC::PaintBitmap(const CRect& target, const CBitmap& bitmap, const CRect& source)
{
    m_bitmaps.append(Bitmap{target, source, bitmap.Path()});
    Reaches(target.bottom);
}

RecordingDC::Text RecordingDC::Describe(Text::Kind kind, const QString& text, const CRect& rect, unsigned format) const
{
    Text t;
    t.kind = kind;
    t.text = text;
    t.rect = rect;
    t.format = format;
    const LOGFONT lf = CurrentFont() ? CurrentFont()->LogFont() : LOGFONT{};
    t.face = lf.lfFaceName;
    t.fontHeight = lf.lfHeight;
    t.charExtra = GetTextCharacterExtra();
    return t;
}

void RecordingDC::DrewText(const QString& text, const CRect& rect, unsigned format, const QList<TextLine>& lines,
                           const QList<QPoint>& origins)
{
    Text t = Describe(Text::DrawTextCall, text, rect, format);
    t.lines = lines;
    t.origins = origins;
    m_texts.append(t);
    const bool clip = !(format & DT_NOCLIP);
    const int cell = CellHeight();
    for (const QPoint& origin : origins) {
        if (clip && origin.y() >= rect.bottom)
            continue;
        // With a cell of 20 and a rectangle ending at 50, a line starting at 40 reaches 50 when
        // clipped and 60 with DT_NOCLIP. One starting at 50 does not count when clipped, though it
        // stays in the record.
        Reaches(clip ? std::min(origin.y() + cell, rect.bottom) : origin.y() + cell);
    }
}

void RecordingDC::DrewTextOut(int x, int y, const QString& text)
{
    const int width = MeasureRun(text);
    m_texts.append(Describe(Text::TextOutCall, text, CRect(x, y, x + width, y + CellHeight()), 0));
    Reaches(y + CellHeight());
}
