/*
 * Shows the newest frame taken from its graph whenever the graph signals that one is ready. Each
 * paint builds a PictureTransform from the widget size, the frame size, its pixel aspect, the
 * output rectangle, the aspect mode and the zoom. The same transform maps mouse positions back to
 * frame pixels. A single-shot timer hides the cursor. Full screen re-parents the widget and uses
 * the saved parent as its state.
 */
#include "video_window.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <algorithm>

VideoWindow::VideoWindow(QWidget *parent) : QWidget(parent) {
    setObjectName("VideoWindow");
    setAttribute(Qt::WA_OpaquePaintEvent);  // every pixel is painted: the frame and black around it
    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(true);
    hide_cursor_.setSingleShot(true);
    // mouseMoveEvent restores the cursor and restarts this timer, so the cursor blanks only after
    // a pause in movement.
    connect(&hide_cursor_, &QTimer::timeout, this, [this] { setCursor(Qt::BlankCursor); });
}

void VideoWindow::set_graph(video::TFilterGraph *graph) {
    // Old connections are dropped first, so a previous graph's frames and empty signals stop
    // reaching this window.
    disconnect(frames_);
    disconnect(emptied_);
    graph_ = graph;
    // The old graph's frame is dropped, so it never shows under the new graph.
    frame_.reset();
    if (graph_) {
        frames_ = connect(graph_, &video::TFilterGraph::frameReady, this, &VideoWindow::take_frame);
        emptied_ = connect(graph_, &video::TFilterGraph::emptied, this, [this] {
            frame_.reset();
            update();
        });
    }
    update();
}

void VideoWindow::take_frame() {
    if (!graph_) return;
    // An empty result keeps the frame already on screen and causes no repaint.
    if (auto frame = graph_->TakeFrame()) {
        frame_ = std::move(frame);
        update();
    }
}

void VideoWindow::set_output_rect(const QRectF &output) {
    output_ = output;
    update();
}

void VideoWindow::set_aspect_mode(AspectMode mode) {
    mode_ = mode;
    update();
}

void VideoWindow::set_digital_zoom(int zoom) {
    // Out-of-range values are pinned: 150 becomes 99, and -5 becomes 0.
    zoom_ = std::clamp(zoom, 0, 99);
    update();
}

void VideoWindow::set_auto_hide_cursor(int ms) {
    // The interval is stored even when it is 0, because mouseMoveEvent checks it to decide whether
    // to restore the cursor.
    hide_cursor_.setInterval(ms);
    if (ms > 0)
        hide_cursor_.start();
    else
        hide_cursor_.stop();
}

PictureTransform VideoWindow::transform() const {
    // With no frame, the transform gets an empty frame size and a 1:1 pixel aspect.
    if (!frame_) return PictureTransform(size(), {}, 1, 1, output_, mode_);
    const QSize frame = frame_->image.size();
    return PictureTransform(size(), frame, frame_->par_n, frame_->par_d, output_, mode_,
                            PictureTransform::zoomed_source(frame, zoom_));
}

void VideoWindow::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    if (!frame_) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    const PictureTransform transform = this->transform();
    // Black only around the picture: filling under it too costs a whole extra pass at full screen.
    const QRectF visible = transform.visible();
    QRegion around(rect());
    // toAlignedRect rounds outward, so it is shrunk by one pixel per side; edge pixels the picture
    // only partly covers still get black beneath them.
    around -= visible.toAlignedRect().adjusted(1, 1, -1, -1);
    for (const QRect &part : around) painter.fillRect(part, Qt::black);
    // The clip keeps the drawn image inside the visible area when the target reaches past it.
    painter.setClipRect(visible);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(transform.target(), frame_->image, transform.source());
}

void VideoWindow::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) emit doubleClicked();
}

void VideoWindow::mouseMoveEvent(QMouseEvent *event) {
    if (hide_cursor_.interval() > 0) {
        unsetCursor();
        hide_cursor_.start();
    }
    // to_frame gives nothing outside the picture, so no signal is sent there.
    if (const auto pixel = transform().to_frame(event->position())) emit mouseMovedAt(*pixel);
    QWidget::mouseMoveEvent(event);
}

void VideoWindow::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton)
        if (const auto pixel = transform().to_frame(event->position())) emit mouseReleasedAt(*pixel);
    QWidget::mouseReleaseEvent(event);
}

void VideoWindow::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape && FullScreen())
        SetFullScreen(false);
    else if (event->key() == Qt::Key_Space)
        emit spacePressed();
    else
        QWidget::keyPressEvent(event);
}

void VideoWindow::SetFullScreen(bool on) {
    // Asking for the current state again does nothing.
    if (on == FullScreen()) return;
    if (on) {
        // The monitor that holds the picture's centre, else the one its window is on.
        QScreen *screen = QGuiApplication::screenAt(mapToGlobal(rect().center()));
        if (!screen) screen = this->screen();
        // The parent and geometry are saved before setParent changes them; a non-null place_ is
        // what FullScreen() reports.
        place_ = parentWidget();
        place_geometry_ = geometry();
        setParent(nullptr, Qt::Window | Qt::FramelessWindowHint);
        setGeometry(screen->geometry());
        // setParent hides the widget, so it must be shown again.
        show();
        raise();
        activateWindow();
        // Focus is taken so that Escape reaches keyPressEvent.
        setFocus(Qt::OtherFocusReason);
        return;
    }
    QWidget *place = place_;
    // Clearing place_ makes FullScreen() false before the widget goes back to its parent and saved
    // geometry.
    place_.clear();
    setParent(place, Qt::Widget);
    setGeometry(place_geometry_);
    show();
}
