// "VisTimer": the periodic timer that paces the visualization data thread,
// and the wake-up that ends its waits. The data thread alone arms, cancels
// and waits; Wake comes from any thread.
//
// The program's timer is a monotonic timerfd waited on with poll; tests put
// a timer of their own in its place to decide when expiries and time-outs
// come.
#pragma once

#include <cstdint>
#include <memory>

class VisTimer {
public:
    enum class Wait {
        Expired,   // one expiry or more since the last wait: they make one tick
        TimedOut,  // no expiry within the time-out
        Woken,     // Wake was called (before or during the wait)
        Failed,    // errno tells why
    };

    virtual ~VisTimer() = default;
    // First expiry after first_ms, then every period_ms; replaces any earlier arming. False on
    // failure, with errno set.
    virtual bool Arm(uint32_t first_ms, uint32_t period_ms) = 0;
    virtual void Cancel() = 0;
    // Waits at most timeout_ms for an expiry or a wake.
    virtual Wait WaitFor(uint32_t timeout_ms) = 0;
    // Waits for a wake only; expiries meanwhile stay for the next WaitFor.
    virtual Wait WaitForWake() = 0;
    // Ends the current wait, or the next one if none runs: a wake is never lost.
    virtual void Wake() = 0;
};

// The monotonic timerfd; null when the kernel gives no timer or no eventfd.
std::unique_ptr<VisTimer> MakeVisTimer();
