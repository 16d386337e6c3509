#include "video_window.h"

#include <QMouseEvent>
#include <QPainter>

#include "picture_transform.h"

VideoWindow::VideoWindow(QWidget *parent) : QWidget(parent) {
    setObjectName("VideoWindow");
    setAttribute(Qt::WA_OpaquePaintEvent);  // every pixel is painted: the frame and black around it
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
    painter.fillRect(rect(), Qt::black);
    if (!frame_) return;
    const PictureTransform transform(size(), frame_->image.size(), frame_->par_n, frame_->par_d, output_, letter_box_);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(transform.target(), frame_->image);
}

void VideoWindow::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) emit doubleClicked();
}
