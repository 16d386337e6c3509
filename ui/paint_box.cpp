/*
 * Hands painting and mouse presses to the owner's callbacks, and turns a left press followed by a
 * left release inside the box into a click.
 */
#include "paint_box.h"

#include <QMouseEvent>
#include <QPainter>

void PaintBox::paintEvent(QPaintEvent *) {
    if (!on_paint) return;
    QPainter painter(this);
    on_paint(painter);
}

void PaintBox::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) left_down_ = true;
    // With no handler set, the press goes to QWidget, which passes it on to the parent. left_down_
    // is recorded first either way.
    if (!on_mouse_down) return QWidget::mousePressEvent(event);
    const QPoint at = event->position().toPoint();
    on_mouse_down(event->button(), event->modifiers(), at.x(), at.y());
}

void PaintBox::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    // A release outside the box's rectangle cancels the click.
    const bool clicked = left_down_ && rect().contains(event->position().toPoint());
    left_down_ = false;
    if (clicked && on_click) on_click();
}
