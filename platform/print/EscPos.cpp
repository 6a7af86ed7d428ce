#include "platform/print/EscPos.h"

#include "platform/gdi/PainterDC.h"

#include <QPainter>
#include <algorithm>

namespace escpos {
namespace {

constexpr char ESC = 0x1B;
constexpr char GS = 0x1D;
constexpr char DLE = 0x10;
constexpr char EOT = 0x04;
constexpr char DC4 = 0x14;

// A first guess at a roll page's length in dots, then the last receipt's length and a little more;
// a longer receipt is drawn again at its length.
constexpr int kFirstPageRows = 1536;
constexpr int kMoreRows = 256;
// Glyphs may reach a little under their cell.
constexpr int kBelowCell = 8;

// A context on a roll of paper: remembers how far down anything was drawn, also beyond the image,
// so the page can be drawn again long enough; bitmaps go down dithered.
class RollDC : public CPainterDC
{
public:
    RollDC(QPainter* painter, QImage* image) : CPainterDC(painter, image) {}
    int Bottom() const { return m_bottom; }

protected:
    void PaintLine(QPoint from, QPoint to, const CPen& pen) override
    {
        Reach(std::max(from.y(), to.y()) + std::max(1, pen.Width()));
        CPainterDC::PaintLine(from, to, pen);
    }
    void PaintText(int x, int y, const QString& text, const CRect* clip) override
    {
        int bottom = y + CellHeight() + kBelowCell;
        if (clip)
            bottom = std::min(bottom, clip->bottom);
        Reach(bottom);
        CPainterDC::PaintText(x, y, text, clip);
    }
    void PaintBitmap(const CRect& target, const CBitmap& bitmap, const CRect& source) override
    {
        Reach(target.bottom);
        if (!Painter() || !bitmap.IsLoaded())
            return;
        const QImage part = bitmap.Image().copy(source.ToQRect());
        // Error diffusion over the grey levels: a photo or a shaded logo keeps its shades as dot density.
        const QImage dots = part.convertToFormat(QImage::Format_Grayscale8)
                                .convertToFormat(QImage::Format_Mono, Qt::MonoOnly | Qt::DiffuseDither)
                                .convertToFormat(QImage::Format_RGB32);
        Painter()->drawImage(target.ToQRect(), dots, dots.rect());
    }

private:
    void Reach(int y) { m_bottom = std::max(m_bottom, y); }
    int m_bottom = 0;
};

// The row under the last inked one, looking from the given row up.
int InkBottom(const QImage& image, int from)
{
    for (int y = std::min(from, image.height()) - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(row[x]) < 128)
                return y + 1;
        }
    }
    return 0;
}

} // namespace

QByteArray Initialize()
{
    return QByteArray("\x1B\x40", 2);
}

QByteArray RasterBands(const Raster& raster, int bandRows)
{
    QByteArray out;
    const int bytes = raster.BytesPerRow();
    if (bytes <= 0 || raster.height <= 0)
        return out;
    bandRows = std::max(1, bandRows);
    out.reserve(raster.bits.size() + (raster.height / bandRows + 1) * 8);
    for (int top = 0; top < raster.height; top += bandRows) {
        const int rows = std::min(bandRows, raster.height - top);
        const char head[] = {GS,
                             'v',
                             '0',
                             0, // normal density
                             static_cast<char>(bytes & 0xFF),
                             static_cast<char>(bytes >> 8),
                             static_cast<char>(rows & 0xFF),
                             static_cast<char>(rows >> 8)};
        out.append(head, sizeof(head));
        out.append(raster.bits.constData() + static_cast<qsizetype>(top) * bytes, static_cast<qsizetype>(rows) * bytes);
    }
    return out;
}

QByteArray FeedAndCut(Cut cut)
{
    switch (cut) {
    case Cut::Full:
        return QByteArray("\x1D\x56\x41\x00", 4); // feed to the cutter, cut through
    case Cut::Partial:
        return QByteArray("\x1D\x56\x42\x00", 4); // feed to the cutter, leave a hinge
    case Cut::None:
        break;
    }
    // No cutter: feed the print past the tear bar.
    return QByteArray("\x1B\x64\x05", 3);
}

QByteArray DrawerPulse(int pin)
{
    // 50 ms on, 500 ms off: long enough for the drawers' solenoids, short enough not to heat them.
    const char cmd[] = {ESC, 'p', static_cast<char>(pin == 5 ? 1 : 0), 25, static_cast<char>(250)};
    return QByteArray(cmd, sizeof(cmd));
}

QByteArray RealTimeDrawerPulse(int pin)
{
    const char cmd[] = {DLE, DC4, 1, static_cast<char>(pin == 5 ? 1 : 0), 1};
    return QByteArray(cmd, sizeof(cmd));
}

QByteArray StatusRequest()
{
    const char cmd[] = {DLE, EOT, 1, DLE, EOT, 2, DLE, EOT, 4};
    return QByteArray(cmd, sizeof(cmd));
}

Status DecodeStatus(const QByteArray& answer)
{
    if (answer.size() < kStatusAnswerBytes)
        return Status::NoAnswer;
    const auto printer = static_cast<unsigned char>(answer[0]);
    const auto cause = static_cast<unsigned char>(answer[1]);
    const auto paper = static_cast<unsigned char>(answer[2]);
    // Every status byte has bits 1 and 4 set and bit 7 clear; anything else is not an answer.
    for (unsigned char b : {printer, cause, paper}) {
        if ((b & 0x93) != 0x12)
            return Status::NoAnswer;
    }
    if ((paper & 0x60) || (cause & 0x20))
        return Status::PaperOut;
    if (cause & 0x04)
        return Status::CoverOpen;
    if ((printer & 0x08) || (cause & 0x40))
        return Status::Offline;
    return Status::Ready;
}

Raster FromImage(const QImage& source)
{
    const QImage image = source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32
                             ? source
                             : source.convertToFormat(QImage::Format_RGB32);
    Raster r;
    r.widthDots = image.width();
    r.height = image.height();
    const int bytes = r.BytesPerRow();
    r.bits = QByteArray(static_cast<qsizetype>(bytes) * r.height, '\0');
    auto* out = reinterpret_cast<unsigned char*>(r.bits.data());
    for (int y = 0; y < r.height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        unsigned char* dst = out + static_cast<qsizetype>(y) * bytes;
        for (int x = 0; x < r.widthDots; ++x) {
            if (qGray(row[x]) < 128)
                dst[x >> 3] |= static_cast<unsigned char>(0x80u >> (x & 7));
        }
    }
    return r;
}

QImage ToImage(const Raster& raster)
{
    QImage image(raster.widthDots, raster.height, QImage::Format_RGB32);
    for (int y = 0; y < raster.height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < raster.widthDots; ++x)
            row[x] = raster.Dot(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
    }
    return image;
}

Raster RenderRoll(int widthDots, int dpi, const std::function<void(CDC&)>& draw)
{
    widthDots = std::max(8, widthDots);
    dpi = std::max(50, dpi);
    const int dotsPerMetre = qRound(dpi / 0.0254);
    static int lastRows = kFirstPageRows;
    int rows = std::max(kFirstPageRows, lastRows + kMoreRows);
    int reached = 0;
    QImage page;
    for (int attempt = 0; attempt < 2; ++attempt) {
        page = QImage(widthDots, rows, QImage::Format_RGB32);
        page.setDotsPerMeterX(dotsPerMetre);
        page.setDotsPerMeterY(dotsPerMetre);
        page.fill(Qt::white);
        {
            QPainter painter(&page);
            RollDC dc(&painter, &page);
            draw(dc);
            reached = dc.Bottom();
        }
        // The roll is as long as the receipt: drawn once more at its length when it ran over.
        if (reached <= rows)
            break;
        rows = reached;
    }
    const int bottom = InkBottom(page, reached);
    lastRows = bottom;
    return FromImage(page.copy(0, 0, widthDots, bottom));
}

} // namespace escpos
