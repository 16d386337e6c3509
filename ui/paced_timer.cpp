/*
 * Runs a single-shot precise QTimer that is restarted only after the handler returns, with
 * enabled_ deciding both whether a tick runs and whether the timer restarts.
 */
#include "paced_timer.h"

PacedTimer::PacedTimer(int interval_ms, std::function<void()> handler, QObject *parent)
    : QObject(parent), handler_(std::move(handler)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(interval_ms);
    connect(&timer_, &QTimer::timeout, this, &PacedTimer::tick);
}

void PacedTimer::set_enabled(bool enabled) {
    enabled_ = enabled;
    if (enabled)
        timer_.start();
    else
        timer_.stop();
}

void PacedTimer::tick() {
    // A timeout already queued before set_enabled(false) is ignored here.
    if (!enabled_) return;
    handler_();
    if (enabled_) timer_.start();  // the handler may have disabled us
}
