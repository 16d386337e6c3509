// The file page's position bar, bound to a graph: while the graph runs, a
// one-second tick sets its range to the length in seconds and its value to
// the position (unless the left button holds it) and reports both; releasing
// it seeks there, if the stream can seek.
#pragma once

#include <QSlider>
#include <QTimer>
#include <functional>

#include "filter_graph.h"

// Elapsed time as "h:mm:ss" in every locale; hours go past 24.
QString elapsed_text(qint64 milliseconds);

class GraphTrackBar final : public QSlider {
    Q_OBJECT
public:
    static constexpr int kTimerInterval = 1000;  // ms

    explicit GraphTrackBar(QWidget *parent = nullptr);
    void set_graph(video::TFilterGraph *graph);  // not owned
    bool ticking() const { return timer_.isActive(); }
    // One tick, as the timer runs it.
    void tick();

    // The position and the length in milliseconds, each tick (an unknown length is 0).
    std::function<void(qint64 position_ms, qint64 duration_ms)> OnTimer;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void follow_running(bool running);

    video::TFilterGraph *graph_ = nullptr;
    QMetaObject::Connection running_;
    QTimer timer_;
    bool held_ = false;  // the left button is down on the bar
};
