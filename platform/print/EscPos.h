#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <functional>

class CDC;

// Thermal roll printers that take ESC/POS commands and have no driver: the receipt is drawn as a
// one-bit raster at the printer's dots and sent with the few commands such printers share.
namespace escpos {

// A picture of black and white dots, rows top to bottom, each row packed eight dots a byte with
// the leftmost dot in the high bit and a set bit for a black dot, as the raster command takes it.
struct Raster
{
    int widthDots = 0;
    int height = 0;
    QByteArray bits;

    int BytesPerRow() const { return (widthDots + 7) / 8; }
    bool Dot(int x, int y) const
    {
        return (static_cast<unsigned char>(bits.at(y * BytesPerRow() + x / 8)) >> (7 - x % 8)) & 1;
    }
};

enum class Cut
{
    None,
    Partial,
    Full
};

// The rows of one raster command: printers keep a band in their buffer while they print it.
constexpr int kBandRows = 256;

QByteArray Initialize();                                                // ESC @
QByteArray RasterBands(const Raster& raster, int bandRows = kBandRows); // GS v 0, band by band
QByteArray FeedAndCut(Cut cut);                                         // GS V (or a feed to tear off)
// The drawer pulse on connector pin 2 or 5: ESC p in the command stream, or DLE DC4 in real time,
// which a printer obeys also when it is out of paper or its cover is open.
QByteArray DrawerPulse(int pin);
QByteArray RealTimeDrawerPulse(int pin);

// Real-time status: DLE EOT 1 (printer), 2 (offline cause) and 4 (paper roll), one answer byte each.
QByteArray StatusRequest();
constexpr int kStatusAnswerBytes = 3;

enum class Status
{
    Ready,
    PaperOut,
    CoverOpen,
    Offline,
    NoAnswer
};

// Reads the three answer bytes of StatusRequest.
Status DecodeStatus(const QByteArray& answer);

// Draws a roll page: the draw function is given a context of the roll's width and resolution on
// white paper, as long as what it draws. Text and lines become black where they are at least half
// dark; bitmaps are dithered so grey shades survive on a printer that has only black.
Raster RenderRoll(int widthDots, int dpi, const std::function<void(CDC&)>& draw);

// A roll page as drawn, before it becomes dots: the image (perhaps longer) and the rows that hold ink.
struct RollPage
{
    QImage image;
    int rows = 0;
};
RollPage DrawRoll(int widthDots, int dpi, const std::function<void(CDC&)>& draw);

// The dots of rows top..top+rows-1 of an image drawn black on white, and the same as one raster
// command: a band can go to the printer while the next is made.
Raster DotsOf(const QImage& image, int top, int rows);
QByteArray RasterBand(const QImage& image, int top, int rows);

// The raster as an image, black on white (for comparing and showing).
QImage ToImage(const Raster& raster);
// The dots of an image drawn black on white: dark where at least half dark.
Raster FromImage(const QImage& image);

} // namespace escpos
