/*
 * Paints the brand picture into the given rectangle: a vertical gradient, five offset sine curves
 * in the lower third, then the name and a caption centred over them. Font sizes follow the area's
 * width. The painter is left with antialiasing on and the last pen and font set.
 */
#include "brand.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

void paint_brand(QPainter &p, const QRect &area, const QString &line) {
    QLinearGradient sky(area.topLeft(), area.bottomLeft());
    sky.setColorAt(0, QColor(250, 252, 255));
    sky.setColorAt(1, QColor(214, 228, 244));
    p.fillRect(area, sky);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 120, 190), 2));
    for (int i = 0; i < 5; ++i) {  // a stylised waveform
        QPainterPath wave;
        // Each curve sits 6 px below the last, shifted 30 px in phase, with a swing of 18, 15, 12,
        // 9 and 6 px.
        const int base = area.height() * 2 / 3 + i * 6;
        wave.moveTo(area.left(), base);
        for (int x = area.left(); x <= area.right(); x += 4)
            wave.lineTo(x, base + std::sin((x + i * 30) / 23.0) * (18 - i * 3));
        p.drawPath(wave);
    }
    QFont title = p.font();
    // For example, a 440 px wide area gives a 20 pt title, and a 8.8 pt caption about 37 px (width
    // / 12) lower.
    title.setPointSizeF(area.width() / 22.0);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(30, 60, 110));
    p.drawText(area.adjusted(0, area.height() / 6, 0, 0), Qt::AlignHCenter | Qt::AlignTop, "Quillmere Tonewell");
    QFont small = p.font();
    small.setPointSizeF(area.width() / 50.0);
    small.setBold(false);
    p.setFont(small);
    p.drawText(area.adjusted(0, area.height() / 6 + area.width() / 12, 0, 0), Qt::AlignHCenter | Qt::AlignTop, line);
}

