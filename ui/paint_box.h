// A plain area that the code owning it paints and listens to, the way a
// form's paint box hands its paint and mouse-down events to handlers.
#pragma once

#include <QWidget>
#include <functional>

class PaintBox final : public QWidget {
public:
    explicit PaintBox(QWidget *parent) : QWidget(parent) {}

    // Draws the box; nothing set leaves the parent's background showing.
    std::function<void(QPainter &)> on_paint;
    // Any button pressed inside the box, at (x, y) in the box's pixels.
    std::function<void(Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)> on_mouse_down;
    // The left button pressed and released inside the box.
    std::function<void()> on_click;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool left_down_ = false;
};
