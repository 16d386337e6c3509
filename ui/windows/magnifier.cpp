/*
 * A frameless, always-on-top lens window that takes neither focus nor mouse input. Every 30 ms,
 * follow() moves it beside the pointer, grabs the screen square around the pointer and repaints.
 * paintEvent stretches that square over the round lens.
 */
#include "magnifier.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace {

constexpr int kLensSize = 200;
constexpr int kFollowMs = 30;

}  // namespace

Magnifier::Magnifier(QWidget *parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName("sMagnifier1");
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(kLensSize, kLensSize);
    timer_.setInterval(kFollowMs);
    connect(&timer_, &QTimer::timeout, this, &Magnifier::follow);
    timer_.start();
}

void Magnifier::follow() {
    const QPoint at = QCursor::pos();
    // Beside the pointer, so the lens does not show itself.
    move(at + QPoint(24, 24));
    if (QScreen *screen = QGuiApplication::screenAt(at)) {
        // A 200-pixel lens at magnification 2 grabs a 100 × 100 square centred on the pointer and
        // draws it twice as large.
        const int side = kLensSize / kMagnification;
        // The grab takes coordinates within the screen, so the global pointer position is made
        // relative to the screen's top-left.
        const QPoint local = at - screen->geometry().topLeft();
        view_ = screen->grabWindow(0, local.x() - side / 2, local.y() - side / 2, side, side);
    }
    // With the pointer on no screen, the last grab stays in view_.
    update();
}

void Magnifier::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath lens;
    lens.addEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
    painter.setClipPath(lens);
    painter.fillRect(rect(), QColor(20, 24, 32));
    if (!view_.isNull()) painter.drawPixmap(rect(), view_);
    painter.setClipping(false);
    painter.setPen(QPen(QColor(120, 190, 255), 3));
    painter.drawPath(lens);
}
