/*
 * Paints the icon in code at three sizes, deriving each shape from the side length, and keeps the
 * result for later calls. The first call needs a running GUI application, since pixmaps cannot be
 * made before one exists.
 */
#include "app/Icons.h"

#include <QPainter>
#include <QPixmap>

QIcon ProgramIcon()
{
    static const QIcon icon = [] {
        QIcon result;
        for (int size : {16, 32, 48}) {
            QPixmap pm(size, size);
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(QColor(0, 128, 128));
            p.setPen(Qt::NoPen);
            p.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
            // For size 32 the margin is 8, so the slip is 16 wide and 24 high, starting at (8, 4).
            const qreal m = size / 4.0;
            p.setBrush(Qt::white);
            p.drawRect(QRectF(m, m / 2, size - 2 * m, size - m));
            p.setPen(QPen(QColor(0, 96, 96), qMax(1.0, size / 16.0)));
            for (int i = 1; i <= 3; ++i) {
                const qreal y = m / 2 + i * (size - m) / 4.5;
                p.drawLine(QPointF(m * 1.4, y), QPointF(size - m * 1.4, y));
            }
            result.addPixmap(pm);
        }
        return result;
    }();
    return icon;
}
