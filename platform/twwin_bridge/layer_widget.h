// One layer window shown as a widget: paints the newest image its thread
// presented, and posts keys, clicks and close requests back to it.
#pragma once

#include <QWidget>

#include "twwin_host.h"

class LayerWidget : public QWidget {
public:
    explicit LayerWidget(HWND hwnd);
    ~LayerWidget() override;

    HWND hwnd() const { return hwnd_; }
    qint64 last_paint_ns() const { return last_paint_ns_; }

protected:
    void paintEvent(QPaintEvent *) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool post_key(QKeyEvent *event, UINT message);
    void post_mouse(QMouseEvent *event, UINT message);

    HWND hwnd_;
    TWSURFACEREADER reader_;
    qint64 last_paint_ns_ = 0;
};

// The virtual key of a Qt key (0 when it has none).
WPARAM virtual_key(int qt_key);
