// A timer whose handler always runs on the GUI thread and whose next
// interval starts only after the handler returned, so a slow handler never
// piles up ticks (the period is the interval plus the handler's time).
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

class PacedTimer : public QObject {
    Q_OBJECT
public:
    PacedTimer(int interval_ms, std::function<void()> handler, QObject *parent = nullptr);

    void set_enabled(bool enabled);
    bool enabled() const { return enabled_; }
    int interval() const { return timer_.interval(); }

private:
    void tick();
    QTimer timer_;
    std::function<void()> handler_;
    bool enabled_ = false;
};
