/*
 * Implements VisTimer on Linux with a timerfd for periodic expirations and an eventfd that lets
 * another thread wake a waiter. Arm sets the first delay and the period, Cancel disarms and drains
 * what is pending, WaitFor polls both descriptors for an expiry, a wake or a timeout, and
 * WaitForWake polls only the wake descriptor. MakeVisTimer returns null when either descriptor
 * could not be created.
 */
#include "VisTimer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace {

// 1500 ms becomes {1 s, 500000000 ns}.
timespec from_ms(uint32_t ms) { return {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L}; }

class TimerFd final : public VisTimer {
public:
    TimerFd()
        : timer_(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)),
          wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~TimerFd() override {
        if (timer_ >= 0) close(timer_);
        if (wake_ >= 0) close(wake_);
    }
    bool valid() const { return timer_ >= 0 && wake_ >= 0; }

    bool Arm(uint32_t first_ms, uint32_t period_ms) override {
        // it_interval comes first; a period of 0 makes a one-shot timer.
        itimerspec spec{from_ms(period_ms), from_ms(first_ms)};
        if (first_ms == 0) spec.it_value.tv_nsec = 1;  // 0 would disarm it
        return timerfd_settime(timer_, 0, &spec, nullptr) == 0;
    }

    void Cancel() override {
        const itimerspec none{};
        timerfd_settime(timer_, 0, &none, nullptr);
        // Draining the expiration count keeps an expiry from before the cancel from being reported
        // later.
        uint64_t expirations;
        [[maybe_unused]] ssize_t n = read(timer_, &expirations, sizeof expirations);
    }

    Wait WaitFor(uint32_t timeout_ms) override { return wait(timeout_ms, true); }
    Wait WaitForWake() override { return wait(-1, false); }

    void Wake() override {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(wake_, &one, sizeof one);
    }

private:
    // timeout_ms -1: no limit.
    Wait wait(int64_t timeout_ms, bool expiries) {
        using clock = std::chrono::steady_clock;
        const auto until = clock::now() + std::chrono::milliseconds(std::max<int64_t>(timeout_ms, 0));
        pollfd fds[2] = {{wake_, POLLIN, 0}, {timer_, POLLIN, 0}};
        while (true) {
            int left = -1;
            if (timeout_ms >= 0) {
                // Recomputed on each pass, so a retry after EINTR waits only for what is left;
                // rounding up keeps a wait from ending early.
                const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(until - clock::now()).count();
                left = static_cast<int>(std::max<int64_t>(0, remaining));
            }
            const int ready = poll(fds, expiries ? 2 : 1, left);
            if (ready < 0) {
                if (errno == EINTR) continue;
                return Wait::Failed;
            }
            if (ready == 0) return Wait::TimedOut;
            uint64_t count = 0;
            // A wake wins over an expiry when both are ready; reading the eventfd resets its
            // counter, so several Wake calls collapse into one return.
            if (fds[0].revents & POLLIN) {
                [[maybe_unused]] ssize_t n = read(wake_, &count, sizeof count);
                return Wait::Woken;
            }
            // Every expiration since the last read comes in one count: one tick however late we are.
            if (expiries && (fds[1].revents & POLLIN) && read(timer_, &count, sizeof count) == sizeof count &&
                count > 0)
                return Wait::Expired;
            // Error flags with nothing to read are reported as a failure.
            if ((fds[0].revents | fds[1].revents) & (POLLERR | POLLNVAL)) {
                errno = EBADF;
                return Wait::Failed;
            }
        }
    }

    int timer_;
    int wake_;
};

}  // namespace

std::unique_ptr<VisTimer> MakeVisTimer() {
    auto timer = std::make_unique<TimerFd>();
    if (!timer->valid()) return nullptr;
    return timer;
}
