#pragma once

#include "platform/gdi/DC.h"

#include <QList>
#include <algorithm>

// A context that draws nothing and records every text, line and bitmap with its coordinates, so
// that a layout can be checked against its rules exactly. Its text metrics are fixed:
// - a font's cell height is its height as created (a negative height counts by its size; 0 is 16);
// - a CJK or full-width character is one cell height wide, any other character half of it
//   (rounded down); line feeds and carriage returns have no width;
// - the inter-character spacing is added once for every other character.
// A dry run of another context measures with that context's metrics instead.
class RecordingDC : public CDC
{
public:
    struct Text
    {
        enum Kind
        {
            TextOutCall,
            DrawTextCall
        };
        Kind kind = TextOutCall;
        QString text;
        // TextOut: the cell of the whole run; DrawText: the rectangle it was given.
        CRect rect;
        unsigned format = 0;
        QString face;
        int fontHeight = 0;
        int charExtra = 0;
        // DrawText: the laid-out lines and where each starts (lines below the rectangle included).
        QList<TextLine> lines;
        QList<QPoint> origins;
    };
    struct Line
    {
        QPoint from;
        QPoint to;
        int penStyle = PS_SOLID;
        int penWidth = 1;
    };
    struct Bitmap
    {
        CRect target;
        CRect source;
        QString path;
    };

    RecordingDC(int horzRes, int dpiX, int dpiY, int vertRes = 20000);
    // A dry run of another context: its caps and text metrics (a printer's), nothing drawn on it.
    // Its font and spacing are given back when this one goes.
    explicit RecordingDC(CDC& metrics);
    ~RecordingDC() override;

    int GetDeviceCaps(int index) const override;

    const QList<Text>& Texts() const { return m_texts; }
    const QList<Line>& Lines() const { return m_lines; }
    const QList<Bitmap>& Bitmaps() const { return m_bitmaps; }
    // The first recorded text equal to the given one, or nullptr.
    const Text* Find(const QString& text) const;
    // True when the context's own font is selected again, as a drawing that restores its font leaves it.
    bool StockFontSelected() const { return CurrentFont() == nullptr || !CurrentFont()->IsCreated(); }
    // The device row just below the lowest one anything drawn reaches (clipped as drawn), 0 when
    // nothing was drawn.
    int Bottom() const { return m_bottom; }

    static int CharWidth(char32_t c, int cellHeight);
    static int CellHeightOf(const LOGFONT& font);

protected:
    int MeasureRun(QStringView text) override;
    int CellHeight() override;
    void FontChanged() override;
    void PaintLine(QPoint from, QPoint to, const CPen& pen) override;
    void PaintText(int, int, const QString&, const CRect*) override {}
    void PaintBitmap(const CRect& target, const CBitmap& bitmap, const CRect& source) override;
    void DrewText(const QString& text, const CRect& rect, unsigned format, const QList<TextLine>& lines,
                  const QList<QPoint>& origins) override;
    void DrewTextOut(int x, int y, const QString& text) override;

private:
    Text Describe(Text::Kind kind, const QString& text, const CRect& rect, unsigned format) const;

    void Reaches(int y) { m_bottom = std::max(m_bottom, y); }

    CDC* m_metrics = nullptr;
    CFont* m_metricsFont = nullptr;
    int m_metricsExtra = 0;
    int m_bottom = 0;
    int m_horzRes;
    int m_vertRes;
    int m_dpiX;
    int m_dpiY;
    QList<Text> m_texts;
    QList<Line> m_lines;
    QList<Bitmap> m_bitmaps;
};
