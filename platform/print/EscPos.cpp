#include "platform/print/EscPos.h"

#include "platform/gdi/PainterDC.h"

#include <QPainter>
#include <algorithm>
#include <atomic>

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

// A dot is black where the paper is at least half dark; the page is white (all bits set) almost
// everywhere, so eight white pixels are passed over at once.
constexpr QRgb kWhite = 0xFFFFFFFFu;

inline bool Dark(QRgb pixel)
{
    return pixel != kWhite && qGray(pixel) < 128;
}

bool RowIsBlank(const QRgb* row, int width)
{
    for (int x = 0; x < width; ++x) {
        if (Dark(row[x]))
            return false;
    }
    return true;
}

// One row of RGB32 pixels as packed dots.
void PackRow(const QRgb* row, int width, unsigned char* out)
{
    const int whole = width / 8;
    for (int b = 0; b < whole; ++b) {
        const QRgb* p = row + b * 8;
        if ((p[0] & p[1] & p[2] & p[3] & p[4] & p[5] & p[6] & p[7]) == kWhite) {
            out[b] = 0;
            continue;
        }
        // Without branches, so the eight grey levels are worked out side by side.
        unsigned byte = 0;
        for (int i = 0; i < 8; ++i)
            byte |= static_cast<unsigned>(qGray(p[i]) < 128) << (7 - i);
        out[b] = static_cast<unsigned char>(byte);
    }
    if (const int rest = width % 8) {
        unsigned char byte = 0;
        for (int i = 0; i < rest; ++i) {
            if (Dark(row[whole * 8 + i]))
                byte |= static_cast<unsigned char>(0x80u >> i);
        }
        out[whole] = byte;
    }
}

// The row under the last inked one, looking from the given row up.
int InkBottom(const QImage& image, int from)
{
    for (int y = std::min(from, image.height()) - 1; y >= 0; --y) {
        if (!RowIsBlank(reinterpret_cast<const QRgb*>(image.constScanLine(y)), image.width()))
            return y + 1;
    }
    return 0;
}

QImage AsRgb32(const QImage& source)
{
    return source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32
               ? source
               : source.convertToFormat(QImage::Format_RGB32);
}

QByteArray BandHead(int bytes, int rows)
{
    const char head[] = {GS,
                         'v',
                         '0',
                         0, // normal density
                         static_cast<char>(bytes & 0xFF),
                         static_cast<char>(bytes >> 8),
                         static_cast<char>(rows & 0xFF),
                         static_cast<char>(rows >> 8)};
    return QByteArray(head, sizeof(head));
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
        out += BandHead(bytes, rows);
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
    const QImage image = AsRgb32(source);
    return DotsOf(image, 0, image.height());
}

Raster DotsOf(const QImage& source, int top, int rows)
{
    const QImage image = AsRgb32(source);
    top = std::clamp(top, 0, image.height());
    rows = std::clamp(rows, 0, image.height() - top);
    Raster r;
    r.widthDots = image.width();
    r.height = rows;
    const int bytes = r.BytesPerRow();
    r.bits = QByteArray(static_cast<qsizetype>(bytes) * rows, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(r.bits.data());
    for (int y = 0; y < rows; ++y) {
        PackRow(reinterpret_cast<const QRgb*>(image.constScanLine(top + y)), r.widthDots,
                out + static_cast<qsizetype>(y) * bytes);
    }
    return r;
}

QByteArray RasterBand(const QImage& source, int top, int rows)
{
    const QImage image = AsRgb32(source);
    top = std::clamp(top, 0, image.height());
    rows = std::clamp(rows, 0, image.height() - top);
    const int bytes = (image.width() + 7) / 8;
    if (bytes <= 0 || rows <= 0)
        return QByteArray();
    QByteArray out = BandHead(bytes, rows);
    const qsizetype head = out.size();
    out.resize(head + static_cast<qsizetype>(bytes) * rows);
    auto* bits = reinterpret_cast<unsigned char*>(out.data() + head);
    for (int y = 0; y < rows; ++y) {
        PackRow(reinterpret_cast<const QRgb*>(image.constScanLine(top + y)), image.width(),
                bits + static_cast<qsizetype>(y) * bytes);
    }
    return out;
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

RollPage DrawRoll(int widthDots, int dpi, const std::function<void(CDC&)>& draw)
{
    widthDots = std::max(8, widthDots);
    dpi = std::max(50, dpi);
    const int dotsPerMetre = qRound(dpi / 0.0254);
    // Receipts are drawn one after another on the window's thread or a printer's worker.
    static std::atomic<int> lastRows{kFirstPageRows};
    int rows = std::max(kFirstPageRows, lastRows.load() + kMoreRows);
    // Each thread keeps its last page: a fresh one of megabytes costs more than whitening the
    // rows the last receipt drew on.
    struct Kept
    {
        QImage page;
        int drawnRows = 0;
    };
    thread_local Kept kept;
    int reached = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        QImage& page = kept.page;
        if (page.width() == widthDots && page.height() >= rows && page.height() <= rows + 2 * kMoreRows &&
            page.dotsPerMeterX() == dotsPerMetre && page.isDetached()) {
            const int dirty = std::min(kept.drawnRows, page.height());
            if (dirty > 0)
                std::fill_n(reinterpret_cast<QRgb*>(page.scanLine(0)),
                            static_cast<qsizetype>(page.bytesPerLine() / 4) * dirty, kWhite);
        } else {
            page = QImage(widthDots, rows, QImage::Format_RGB32);
            page.setDotsPerMeterX(dotsPerMetre);
            page.setDotsPerMeterY(dotsPerMetre);
            page.fill(kWhite);
        }
        {
            QPainter painter(&page);
            RollDC dc(&painter, &page);
            draw(dc);
            reached = dc.Bottom();
        }
        // What the context saw reached, and a margin for any glyph that reaches further.
        kept.drawnRows = std::min(page.height(), std::max(reached, 0) + kMoreRows);
        // The roll is as long as the receipt: drawn once more at its length when it ran over.
        if (reached <= page.height())
            break;
        rows = reached;
    }
    const int bottom = InkBottom(kept.page, reached);
    lastRows = bottom;
    return RollPage{kept.page, bottom};
}

Raster RenderRoll(int widthDots, int dpi, const std::function<void(CDC&)>& draw)
{
    const RollPage page = DrawRoll(widthDots, dpi, draw);
    return DotsOf(page.image, 0, page.rows);
}

} // namespace escpos
