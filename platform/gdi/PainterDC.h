#pragma once

#include "platform/gdi/DC.h"

#include <QFont>
#include <memory>

class QFontMetricsF;
class QPaintDevice;
class QPainter;
class QWidget;

// A context that draws through a QPainter: on a printer, an image or a preview page. The device
// caps are those of the paint device (its printable width, its resolution).
class CPainterDC : public CDC
{
public:
    CPainterDC();
    CPainterDC(QPainter* painter, QPaintDevice* device);
    ~CPainterDC() override;

    // The device gives the caps and the metrics; the painter (may come later) does the drawing.
    void Attach(QPainter* painter, QPaintDevice* device);
    QPainter* Painter() const { return m_painter; }

    int GetDeviceCaps(int index) const override;

    // The Qt font that stands for a created font on this device: a positive height is the cell
    // height (ascent + descent) in device units, a negative one the character height.
    QFont ResolveFont(const LOGFONT& font) const;

protected:
    int MeasureRun(QStringView text) override;
    int CellHeight() override;
    void FontChanged() override;
    void PaintLine(QPoint from, QPoint to, const CPen& pen) override;
    void PaintText(int x, int y, const QString& text, const CRect* clip) override;
    void PaintBitmap(const CRect& target, const CBitmap& bitmap, const CRect& source) override;

private:
    const QFontMetricsF& Metrics();
    double SpacingScale();

    QPainter* m_painter = nullptr;
    QPaintDevice* m_device = nullptr;
    QFont m_qfont;
    std::unique_ptr<QFontMetricsF> m_metrics;
    double m_spacingScale = 0;
    QFont m_spacedFont;
    int m_spacedExtra = 0;
    bool m_spacedValid = false;
};

// The screen context of a window: only its resolution is asked for.
class CWindowDC
{
public:
    explicit CWindowDC(QWidget* window);
    int GetDeviceCaps(int index) const;

private:
    QWidget* m_window;
};
