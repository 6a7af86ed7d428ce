#include "updater/Icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace renovex {
namespace {

QPixmap Tile(int size, const QColor& colour)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
    return pm;
}

// A white arrow pointing down onto a bar.
QPixmap Arrow(int size, const QColor& colour)
{
    QPixmap pm = Tile(size, colour);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, qMax(1.5, size / 10.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const qreal c = size / 2.0;
    p.drawLine(QPointF(c, size * 0.2), QPointF(c, size * 0.65));
    p.drawLine(QPointF(size * 0.3, size * 0.45), QPointF(c, size * 0.65));
    p.drawLine(QPointF(size * 0.7, size * 0.45), QPointF(c, size * 0.65));
    p.drawLine(QPointF(size * 0.25, size * 0.8), QPointF(size * 0.75, size * 0.8));
    return pm;
}

} // namespace

QIcon ProgramIcon()
{
    static const QIcon icon = [] {
        QIcon result;
        for (int size : {16, 32, 48})
            result.addPixmap(Arrow(size, QColor(85, 26, 139)));
        return result;
    }();
    return icon;
}

QPixmap DownloadIcon()
{
    return Arrow(24, QColor(0, 112, 192));
}

QPixmap FinishIcon()
{
    QPixmap pm = Tile(24, QColor(0, 150, 80));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath tick;
    tick.moveTo(6, 12.5);
    tick.lineTo(10.5, 17);
    tick.lineTo(18, 7.5);
    p.drawPath(tick);
    return pm;
}

} // namespace renovex
