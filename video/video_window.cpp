#include "video_window.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>

#include "picture_transform.h"

VideoWindow::VideoWindow(QWidget *parent) : QWidget(parent) {
    setObjectName("VideoWindow");
    setAttribute(Qt::WA_OpaquePaintEvent);  // every pixel is painted: the frame and black around it
    setFocusPolicy(Qt::ClickFocus);
}

void VideoWindow::set_graph(video::TFilterGraph *graph) {
    disconnect(frames_);
    disconnect(emptied_);
    graph_ = graph;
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
    if (auto frame = graph_->TakeFrame()) {
        frame_ = std::move(frame);
        update();
    }
}

void VideoWindow::set_output_rect(const QRectF &output) {
    output_ = output;
    update();
}

void VideoWindow::set_letter_box(bool on) {
    letter_box_ = on;
    update();
}

void VideoWindow::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    if (!frame_) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    const PictureTransform transform(size(), frame_->image.size(), frame_->par_n, frame_->par_d, output_, letter_box_);
    // Black only around the picture: filling under it too costs a whole extra pass at full screen.
    const QRectF picture = transform.target();
    QRegion around(rect());
    around -= picture.toAlignedRect().adjusted(1, 1, -1, -1);
    for (const QRect &part : around) painter.fillRect(part, Qt::black);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(picture, frame_->image);
}

void VideoWindow::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) emit doubleClicked();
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
    if (on == FullScreen()) return;
    if (on) {
        // The monitor that holds the picture's centre, else the one its window is on.
        QScreen *screen = QGuiApplication::screenAt(mapToGlobal(rect().center()));
        if (!screen) screen = this->screen();
        place_ = parentWidget();
        place_geometry_ = geometry();
        setParent(nullptr, Qt::Window | Qt::FramelessWindowHint);
        setGeometry(screen->geometry());
        show();
        raise();
        activateWindow();
        setFocus(Qt::OtherFocusReason);
        return;
    }
    QWidget *place = place_;
    place_.clear();
    setParent(place, Qt::Widget);
    setGeometry(place_geometry_);
    show();
}
