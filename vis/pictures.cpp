/*
 * Paints the two background pictures with QPainter into fresh RGB32 images on each call: a
 * radially shaded dial with three rings and a cross in the given tint, and a vertically shaded
 * display with a grid and a brighter centre line.
 */
#include "pictures.h"

#include <QPainter>
#include <QRadialGradient>

namespace vis {

QImage scope_background(int size, QColor tint) {
    QImage image(size, size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(size / 2 + 0.5, size / 2 + 0.5);
    QRadialGradient glow(centre, size * 0.7);
    glow.setColorAt(0, QColor(14, 30, 44));
    glow.setColorAt(1, QColor(2, 5, 9));
    p.fillRect(image.rect(), glow);
    QColor line = tint;
    for (int ring = 1; ring <= 3; ++ring) {
        // The middle ring is drawn stronger than the inner and outer ones.
        line.setAlpha(ring == 2 ? 70 : 38);
        p.setPen(QPen(line, 1));
        const double r = size * 0.16 * ring;
        p.drawEllipse(centre, r, r);
    }
    line.setAlpha(30);
    p.setPen(QPen(line, 1));
    p.drawLine(QPointF(centre.x(), 4), QPointF(centre.x(), size - 4));
    p.drawLine(QPointF(4, centre.y()), QPointF(size - 4, centre.y()));
    return image;
}

QImage display_background(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient shade(0, 0, 0, size.height());
    shade.setColorAt(0, QColor(6, 16, 24));
    shade.setColorAt(1, QColor(1, 4, 8));
    p.fillRect(image.rect(), shade);
    p.setPen(QColor(0, 52, 68));
    for (int x = 0; x < size.width(); x += 16) p.drawLine(x, 0, x, size.height());
    // Starting at height / 2 % 12 puts one grid row on the centre line; e.g. height 100 gives rows
    // 2, 14, 26, 38, 50, 62, 74, 86 and 98.
    for (int y = size.height() / 2 % 12; y < size.height(); y += 12) p.drawLine(0, y, size.width(), y);
    p.setPen(QColor(0, 110, 140));
    p.drawLine(0, size.height() / 2, size.width(), size.height() / 2);
    return image;
}

}  // namespace vis
