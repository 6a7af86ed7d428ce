#pragma once

#include "platform/print/EscPos.h"

#include <QByteArray>
#include <QImage>

// A receipt of solid black dot rows, cut at its end, for tests where only its size and the
// printer's pace matter: 576 dots by 1200 rows is about 86 KB.
inline QByteArray SolidReceipt(int dots, int rows)
{
    QImage image(dots, rows, QImage::Format_RGB32);
    image.fill(Qt::black);
    return escpos::Initialize() + escpos::RasterBands(escpos::FromImage(image)) +
           escpos::FeedAndCut(escpos::Cut::Partial);
}
