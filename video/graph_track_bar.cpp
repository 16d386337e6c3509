/*
 * Ties a slider to a filter graph. The graph's runningChanged signal starts or stops a one-second
 * timer. Each tick rescales the slider to the graph's length and moves it to the current position.
 * Releasing the left button seeks the graph to the slider's value.
 */
#include "graph_track_bar.h"

#include <QMouseEvent>

QString elapsed_text(qint64 milliseconds) {
    // Negative input counts as zero, so 3725000 ms is 3725 s, shown as 1:02:05.
    const qint64 seconds = std::max<qint64>(milliseconds, 0) / 1000;
    return QString("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QChar('0'))
        .arg(seconds % 60, 2, 10, QChar('0'));
}

GraphTrackBar::GraphTrackBar(QWidget *parent) : QSlider(Qt::Horizontal, parent) {
    setObjectName("TrackBar");
    setRange(0, 100);
    timer_.setInterval(kTimerInterval);
    connect(&timer_, &QTimer::timeout, this, &GraphTrackBar::tick);
}

void GraphTrackBar::set_graph(video::TFilterGraph *graph) {
    // The old graph's connection is dropped first, so its signals no longer drive the timer;
    // ticking resumes only on the new graph's next runningChanged(true).
    disconnect(running_);
    graph_ = graph;
    timer_.stop();
    if (graph_) running_ = connect(graph_, &video::TFilterGraph::runningChanged, this, &GraphTrackBar::follow_running);
}

void GraphTrackBar::follow_running(bool running) {
    if (running && isEnabled())
        timer_.start();
    else
        timer_.stop();
}

void GraphTrackBar::tick() {
    if (!graph_ || held_) return;
    // Graph times divided by 10000 are the milliseconds OnTimer reports; the range counts whole
    // seconds, so a length of 90000 ms gives 0..90.
    const qint64 duration = graph_->Duration() / 10000, position = graph_->CurrentPosition() / 10000;
    setRange(0, static_cast<int>(duration / kTimerInterval));
    setValue(static_cast<int>(position / kTimerInterval));
    if (OnTimer) OnTimer(position, duration);
}

void GraphTrackBar::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) held_ = true;
    QSlider::mousePressEvent(event);
}

void GraphTrackBar::mouseReleaseEvent(QMouseEvent *event) {
    QSlider::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    held_ = false;
    // A maximum of 0 (unknown length) is turned away here because it would divide by zero below.
    if (!graph_ || maximum() <= 0 || !graph_->Seekable()) return;
    graph_->SetPositions(graph_->StopPosition() * value() / maximum());
}
