/*
 * Provides the device-independent part of a GDI-style drawing context on Qt types. Fonts, pens and
 * bitmaps hold plain parameters, while CDC turns drawing calls into device coordinates and passes
 * them to virtual Paint functions. DrawText sends its text through BreakText, whose lines are
 * filled by WrapParagraph with a callback that ends in MeasureRun. The viewport origin is added
 * only when something is painted, so the current position and the callers' rectangles stay
 * logical. The font must be selected before measuring or drawing, because line widths and heights
 * come from the current one.
 */
#include "platform/gdi/DC.h"

#include <algorithm>
#include <cstdlib>

int MulDiv(int number, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    const long long product = static_cast<long long>(number) * numerator;
    // Half the divisor is added to the magnitude and the sign put back afterwards, so halves round
    // away from zero both ways: 7 × 3 ÷ 2 gives (21 + 1) / 2 = 11, and -7 × 3 ÷ 2 gives -11.
    long long half = std::llabs(static_cast<long long>(denominator)) / 2;
    const bool negative = (product < 0) != (denominator < 0);
    const long long magnitude = (std::llabs(product) + half) / std::llabs(static_cast<long long>(denominator));
    return static_cast<int>(negative ? -magnitude : magnitude);
}

bool CFont::CreateFont(int height, int width, int escapement, int orientation, int weight, bool italic, bool underline,
                       bool strikeOut, int charSet, int outPrecision, int clipPrecision, int quality,
                       int pitchAndFamily, const QString& faceName)
{
    LOGFONT f;
    f.lfHeight = height;
    f.lfWidth = width;
    f.lfEscapement = escapement;
    f.lfOrientation = orientation;
    f.lfWeight = weight;
    f.lfItalic = italic;
    f.lfUnderline = underline;
    f.lfStrikeOut = strikeOut;
    f.lfCharSet = charSet;
    f.lfOutPrecision = outPrecision;
    f.lfClipPrecision = clipPrecision;
    f.lfQuality = quality;
    f.lfPitchAndFamily = pitchAndFamily;
    f.lfFaceName = faceName;
    return CreateFontIndirect(f);
}

bool CFont::CreateFontIndirect(const LOGFONT& font)
{
    m_font = font;
    m_created = true;
    return true;
}

bool CPen::CreatePen(int style, int width, COLORREF color)
{
    m_style = style;
    m_width = width;
    m_color = color;
    m_created = true;
    return true;
}

bool CBitmap::LoadFromFile(const QString& path)
{
    m_path = path;
    // The old image is dropped first, so after a failed load IsLoaded is false although Path
    // already names the new file.
    m_image = QImage();
    if (path.isEmpty())
        return false;
    QImage image;
    if (!image.load(path))
        return false;
    m_image = image;
    return true;
}

namespace {

// Needs i below the size. A surrogate pair gives one code point of length 2; a lone surrogate
// comes back as its own value with length 1, so stepping by length moves on even through malformed
// text.
char32_t CodePointAt(QStringView s, qsizetype i, qsizetype* length)
{
    const QChar c = s.at(i);
    if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
        *length = 2;
        return QChar::surrogateToUcs4(c, s.at(i + 1));
    }
    *length = 1;
    return c.unicode();
}

// Characters between which a line may break without a blank: the CJK scripts and full-width forms.
bool IsWide(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// The ideographic space U+3000 is not a blank here; IsWide covers it, so it counts towards the
// width like any CJK character.
bool IsBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Greedy filling: each pass of the outer loop takes as many units from pos as fit and appends one
// line. At a width of 1 per character and a limit of 5, "ab cd ef" gives "ab cd", which measures
// 5, and then "ef", since all three words would need 8. The blank at the break belongs to neither
// line.
QList<TextLine> WrapParagraph(QStringView p, int width, const std::function<int(QStringView)>& measure)
{
    QList<TextLine> lines;
    const qsizetype n = p.size();
    qsizetype pos = 0;
    while (pos < n) {
        qsizetype lineEnd = -1;
        qsizetype next = -1;
        int lineWidth = 0;
        qsizetype firstUnitEnd = -1;
        qsizetype firstUnitNext = -1;
        qsizetype i = pos;
        while (i < n) {
            // One unit: a CJK character, a word, or a run of blanks; with the blanks after it.
            qsizetype j = i;
            qsizetype len = 1;
            const char32_t c = CodePointAt(p, j, &len);
            if (IsWide(c)) {
                j += len;
            } else if (IsBlank(p.at(j))) {
                while (j < n && IsBlank(p.at(j)))
                    ++j;
            } else {
                while (j < n && !IsBlank(p.at(j))) {
                    const char32_t d = CodePointAt(p, j, &len);
                    if (IsWide(d))
                        break;
                    j += len;
                }
            }
            const qsizetype contentEnd = j;
            while (j < n && IsBlank(p.at(j)))
                ++j;
            // Remembered in case not even the first unit fits and has to be split below.
            if (firstUnitEnd < 0) {
                firstUnitEnd = contentEnd;
                firstUnitNext = j;
            }
            // Measured as one run from the start of the line, so the blanks between units count
            // but those after the last unit do not.
            const int w = measure(p.mid(pos, contentEnd - pos));
            if (w > width)
                break;
            lineEnd = contentEnd;
            next = j;
            lineWidth = w;
            i = j;
        }
        if (lineEnd < 0) {
            // A word wider than the line: as many characters as fit, at least one.
            qsizetype len = 1;
            // The first character is taken without a width test, so pos advances and the outer
            // loop ends even when width is zero or negative.
            CodePointAt(p, pos, &len);
            qsizetype k = pos + len;
            int w = measure(p.mid(pos, k - pos));
            while (k < firstUnitEnd) {
                CodePointAt(p, k, &len);
                const int w2 = measure(p.mid(pos, k + len - pos));
                if (w2 > width)
                    break;
                k += len;
                w = w2;
            }
            lineEnd = k;
            // If the whole unit was used, the blanks after it are skipped too; otherwise the rest
            // of the word opens the next line. With room for 3 characters, "abcdefg" becomes
            // "abc", "def" and "g".
            next = k == firstUnitEnd ? firstUnitNext : k;
            lineWidth = w;
        }
        lines.append(TextLine{p.mid(pos, lineEnd - pos).toString(), lineWidth});
        pos = next;
    }
    if (lines.isEmpty())
        lines.append(TextLine{QString(), 0});
    return lines;
}

} // namespace

QList<TextLine> BreakText(const QString& text, int width, unsigned format,
                          const std::function<int(QStringView)>& measure)
{
    // Takes precedence over DT_WORDBREAK. The breaks are removed without a blank in their place,
    // so "a", LF, "b" becomes "ab".
    if (format & DT_SINGLELINE) {
        QString line = text;
        line.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
        return {TextLine{line, measure(line)}};
    }
    // Paragraphs at LF, CR LF or CR; a break at the very end opens no further line.
    QList<QStringView> paragraphs;
    const QStringView all(text);
    qsizetype start = 0;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const QChar c = all.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            paragraphs.append(all.mid(start, i - start));
            if (c == QLatin1Char('\r') && i + 1 < all.size() && all.at(i + 1) == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
    }
    // "a" followed by LF gives one paragraph, and empty text gives one empty paragraph, so the
    // result holds at least one line.
    if (start < all.size() || paragraphs.isEmpty())
        paragraphs.append(all.mid(start));

    QList<TextLine> lines;
    for (QStringView p : std::as_const(paragraphs)) {
        if (format & DT_WORDBREAK)
            lines.append(WrapParagraph(p, width, measure));
        else
            lines.append(TextLine{p.toString(), measure(p)});
    }
    return lines;
}

CDC::CDC() : m_font(&m_stockFont), m_pen(&m_stockPen)
{
    m_stockPen.CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
}

CDC::~CDC() = default;

int CDC::SetMapMode(int mode)
{
    const int previous = m_mapMode;
    // Device units are the only mapping the program uses.
    m_mapMode = mode;
    return previous;
}

// Keeps the pointer, not a copy, so the font must live as long as it is selected. The stock font
// is reported as nullptr, and passing that back selects it again, so a caller can restore whatever
// was returned.
CFont* CDC::SelectObject(CFont* font)
{
    CFont* previous = m_font;
    m_font = font ? font : &m_stockFont;
    FontChanged();
    return previous == &m_stockFont ? nullptr : previous;
}

CPen* CDC::SelectObject(CPen* pen)
{
    CPen* previous = m_pen;
    m_pen = pen ? pen : &m_stockPen;
    return previous == &m_stockPen ? nullptr : previous;
}

int CDC::SetTextCharacterExtra(int extra)
{
    const int previous = m_charExtra;
    m_charExtra = extra;
    return previous;
}

// Replaces the origin instead of adding to it. With origin (0, -1000), a point at y = 1200 lands
// at 200 on the device.
QPoint CDC::SetViewportOrg(int x, int y)
{
    const QPoint previous = m_origin;
    m_origin = QPoint(x, y);
    return previous;
}

QPoint CDC::MoveTo(int x, int y)
{
    const QPoint previous = m_position;
    m_position = QPoint(x, y);
    return previous;
}

bool CDC::LineTo(int x, int y)
{
    const QPoint to(x, y);
    PaintLine(m_position + m_origin, to + m_origin, *m_pen);
    m_position = to;
    return true;
}

bool CDC::TextOut(int x, int y, const QString& text)
{
    PaintText(x + m_origin.x(), y + m_origin.y(), text, nullptr);
    DrewTextOut(x + m_origin.x(), y + m_origin.y(), text);
    return true;
}

int CDC::GetTextExtent(QStringView text)
{
    return text.isEmpty() ? 0 : MeasureRun(text);
}

int CDC::GetTextHeight()
{
    return CellHeight();
}

int CDC::DrawText(const QString& text, CRect& rect, unsigned format)
{
    const QList<TextLine> lines =
        BreakText(text, rect.Width(), format, [this](QStringView run) { return GetTextExtent(run); });
    const int lineHeight = CellHeight();
    const int height = static_cast<int>(lines.size()) * lineHeight;
    if (format & DT_CALCRECT) {
        int widest = 0;
        for (const TextLine& l : lines)
            widest = std::max(widest, l.width);
        rect.right = rect.left + widest;
        rect.bottom = rect.top + height;
        return height;
    }
    // Laid out where the device shows it.
    CRect placed = rect;
    placed.OffsetRect(m_origin.x(), m_origin.y());
    QList<QPoint> origins;
    const bool clip = !(format & DT_NOCLIP);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const TextLine& line = lines.at(i);
        int x = placed.left;
        // A line wider than the rectangle gets a negative offset: 120 centred in 100 starts 10 to
        // the left and sticks out equally on both sides.
        if (format & DT_CENTER)
            x = placed.left + (placed.Width() - line.width) / 2;
        else if (format & DT_RIGHT)
            x = placed.right - line.width;
        const int y = placed.top + static_cast<int>(i) * lineHeight;
        // Recorded before the clipping test, so origins has an entry for skipped lines too and
        // DrewText can pair it with lines by index.
        origins.append(QPoint(x, y));
        // A line wholly below the rectangle is clipped away.
        if (clip && y >= placed.bottom)
            continue;
        PaintText(x, y, line.text, clip ? &placed : nullptr);
    }
    DrewText(text, placed, format, lines, origins);
    return height;
}

bool CDC::StretchBlt(int x, int y, int width, int height, const CBitmap& bitmap, int xSrc, int ySrc, int srcWidth,
                     int srcHeight, unsigned)
{
    if (!bitmap.IsLoaded())
        return false;
    CRect target(x, y, x + width, y + height);
    target.OffsetRect(m_origin.x(), m_origin.y());
    // The origin shifts only the target; the source rectangle counts in the bitmap's own pixels.
    PaintBitmap(target, bitmap, CRect(xSrc, ySrc, xSrc + srcWidth, ySrc + srcHeight));
    return true;
}

void CDC::DrewText(const QString&, const CRect&, unsigned, const QList<TextLine>&, const QList<QPoint>&) {}

void CDC::DrewTextOut(int, int, const QString&) {}
