#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringView>
#include <functional>

// Drawing in device units, shaped like the device contexts the receipt code is written against:
// fonts given by their cell height, one dotted pen, TextOut and DrawText with its DT_* flags.

enum DrawTextFormat : unsigned
{
    DT_TOP = 0x0,
    DT_LEFT = 0x0,
    DT_CENTER = 0x1,
    DT_RIGHT = 0x2,
    DT_WORDBREAK = 0x10,
    DT_SINGLELINE = 0x20,
    DT_NOCLIP = 0x100,
    DT_CALCRECT = 0x400
};

enum DeviceCapsIndex : int
{
    HORZRES = 8,
    VERTRES = 10,
    LOGPIXELSX = 88,
    LOGPIXELSY = 90
};

enum MapMode : int
{
    MM_TEXT = 1
};

enum PenStyle : int
{
    PS_SOLID = 0,
    PS_DOT = 2
};

enum FontWeight : int
{
    FW_NORMAL = 400,
    FW_BOLD = 700
};

enum FontParameters : int
{
    GB2312_CHARSET = 134,
    OUT_STROKE_PRECIS = 3,
    CLIP_STROKE_PRECIS = 2,
    DRAFT_QUALITY = 1,
    VARIABLE_PITCH = 2,
    FF_SWISS = 0x20,
    FF_ROMAN = 0x10
};

enum RasterOperation : unsigned
{
    SRCCOPY = 0x00CC0020
};

using COLORREF = unsigned;
constexpr COLORREF RGB(int r, int g, int b)
{
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

// number × numerator ÷ denominator, rounded half away from zero; -1 when the denominator is 0.
int MulDiv(int number, int numerator, int denominator);

// A rectangle by its edges; right and bottom are outside it.
struct CRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    CRect() = default;
    CRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    void OffsetRect(int dx, int dy)
    {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    QRect ToQRect() const { return QRect(left, top, right - left, bottom - top); }
    bool operator==(const CRect&) const = default;
};

// The parameters a font was created with.
struct LOGFONT
{
    int lfHeight = 0; // positive: cell height; negative: character height; 0: the device's default
    int lfWidth = 0;
    int lfEscapement = 0;
    int lfOrientation = 0;
    int lfWeight = FW_NORMAL;
    bool lfItalic = false;
    bool lfUnderline = false;
    bool lfStrikeOut = false;
    int lfCharSet = 0;
    int lfOutPrecision = 0;
    int lfClipPrecision = 0;
    int lfQuality = 0;
    int lfPitchAndFamily = 0;
    QString lfFaceName;
};

class CFont
{
public:
    bool CreateFont(int height, int width, int escapement, int orientation, int weight, bool italic, bool underline,
                    bool strikeOut, int charSet, int outPrecision, int clipPrecision, int quality, int pitchAndFamily,
                    const QString& faceName);
    bool CreateFontIndirect(const LOGFONT& font);
    void DeleteObject() { m_created = false; }
    bool IsCreated() const { return m_created; }
    const LOGFONT& LogFont() const { return m_font; }

private:
    LOGFONT m_font;
    bool m_created = false;
};

class CPen
{
public:
    CPen() = default;
    CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
    bool CreatePen(int style, int width, COLORREF color);
    void DeleteObject() { m_created = false; }

    int Style() const { return m_style; }
    int Width() const { return m_width; }
    COLORREF Color() const { return m_color; }

private:
    int m_style = PS_SOLID;
    int m_width = 1;
    COLORREF m_color = 0;
    bool m_created = false;
};

// A bitmap read from a file; it stands for the memory device context it would be selected into.
class CBitmap
{
public:
    // Reads a .bmp (or any image Qt reads). False when the file is missing or not an image.
    bool LoadFromFile(const QString& path);
    bool IsLoaded() const { return !m_image.isNull(); }
    int Width() const { return m_image.width(); }
    int Height() const { return m_image.height(); }
    const QImage& Image() const { return m_image; }
    QString Path() const { return m_path; }
    void DeleteObject() { m_image = QImage(); }

private:
    QImage m_image;
    QString m_path;
};

// One line of a laid-out DrawText, its width in device units.
struct TextLine
{
    QString text;
    int width = 0;
};

// Breaks text into lines as DrawText does. With DT_SINGLELINE nothing breaks. Otherwise line feeds
// (LF, CR LF or CR) break; with DT_WORDBREAK a line also breaks at blanks and between CJK
// characters, and a word wider than the whole line is broken between characters. width measures a
// run of the current font including its inter-character spacing.
QList<TextLine> BreakText(const QString& text, int width, unsigned format,
                          const std::function<int(QStringView)>& measure);

// The drawing surface. Coordinates are device units (MM_TEXT). One layout serves every kind of
// context; the subclasses supply the text metrics and put the results on their device.
class CDC
{
public:
    CDC();
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    virtual int GetDeviceCaps(int index) const = 0;
    int SetMapMode(int mode);
    int GetMapMode() const { return m_mapMode; }

    // Selects a font or pen and returns the one selected before (the context's stock object at first).
    CFont* SelectObject(CFont* font);
    CPen* SelectObject(CPen* pen);
    CFont* CurrentFont() const { return m_font; }
    CPen* CurrentPen() const { return m_pen; }

    int SetTextCharacterExtra(int extra);
    int GetTextCharacterExtra() const { return m_charExtra; }

    // Where the logical origin lies on the device: a point (x, y) is drawn at (x + org.x, y +
    // org.y). Returns the origin before. A layout that goes on over several pages draws on in its
    // own coordinates and moves the origin up by what the earlier pages held.
    QPoint SetViewportOrg(int x, int y);
    QPoint GetViewportOrg() const { return m_origin; }

    QPoint MoveTo(int x, int y);
    bool LineTo(int x, int y);
    // Text on one line with its cell's top-left corner at (x, y).
    bool TextOut(int x, int y, const QString& text);
    // Text laid out in the rectangle and clipped to it. Returns the height of the text. With
    // DT_CALCRECT nothing is drawn and rect is set to the text's extent.
    int DrawText(const QString& text, CRect& rect, unsigned format);
    // Copies the source part of the bitmap into the destination rectangle, stretched.
    bool StretchBlt(int x, int y, int width, int height, const CBitmap& bitmap, int xSrc, int ySrc, int srcWidth,
                    int srcHeight, unsigned rop = SRCCOPY);

    // Width of a run in the current font, inter-character spacing included.
    int GetTextExtent(QStringView text);
    // Cell height (ascent + descent) of the current font.
    int GetTextHeight();

protected:
    virtual int MeasureRun(QStringView text) = 0;
    virtual int CellHeight() = 0;
    virtual void FontChanged() {}
    virtual void PaintLine(QPoint from, QPoint to, const CPen& pen) = 0;
    virtual void PaintText(int x, int y, const QString& text, const CRect* clip) = 0;
    virtual void PaintBitmap(const CRect& target, const CBitmap& bitmap, const CRect& source) = 0;
    // Called once for every DrawText that draws, after its lines have been painted.
    virtual void DrewText(const QString& text, const CRect& rect, unsigned format, const QList<TextLine>& lines,
                          const QList<QPoint>& origins);
    // Called for every TextOut after it was painted.
    virtual void DrewTextOut(int x, int y, const QString& text);

private:
    CFont m_stockFont;
    CPen m_stockPen;
    CFont* m_font;
    CPen* m_pen;
    int m_mapMode = MM_TEXT;
    int m_charExtra = 0;
    QPoint m_position;
    QPoint m_origin;
};
