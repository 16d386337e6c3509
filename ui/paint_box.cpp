#include "paint_box.h"

#include <QMouseEvent>
#include <QPainter>

void PaintBox::paintEvent(QPaintEvent *) {
    if (!on_paint) return;
    QPainter painter(this);
    on_paint(painter);
}

void PaintBox::mousePressEvent(QMouseEvent *event) {
    if (!on_mouse_down) return QWidget::mousePressEvent(event);
    const QPoint at = event->position().toPoint();
    on_mouse_down(event->button(), event->modifiers(), at.x(), at.y());
}
