#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "output.h"

namespace tw {

namespace {

using Clock = std::chrono::steady_clock;

// Behaves like a sound card with a 60 ms buffer: consumes frames in real
// time while not paused.
class NullOutput final : public Output {
public:
    explicit NullOutput(unsigned rate) : rate_(rate), buffer_frames_(rate * 60 / 1000), origin_(Clock::now()) {}

    unsigned rate() const override { return rate_; }

    size_t wait_writable(size_t frames, int timeout_ms) override {
        std::unique_lock lock(mutex_);
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (true) {
            size_t writable = writable_locked();
            if (writable >= frames) return writable;
            if (woken_) {
                woken_ = false;
                return 0;
            }
            auto now = Clock::now();
            if (now >= deadline) return writable;
            // Sleep until enough has been consumed.
            auto missing = std::chrono::microseconds((frames - writable) * 1000000ull / rate_ + 500);
            if (paused_) missing = std::chrono::milliseconds(timeout_ms);
            wake_.wait_until(lock, std::min(deadline, now + missing));
        }
    }

    void write(const float *, size_t frames) override {
        std::lock_guard lock(mutex_);
        written_ += frames;
    }

    uint64_t latency_frames() override {
        std::lock_guard lock(mutex_);
        return written_ - consumed_locked();
    }

    void set_paused(bool paused) override {
        std::lock_guard lock(mutex_);
        if (paused == paused_) return;
        if (paused) {
            frozen_ = consumed_locked();
        } else {
            // Resume the clock where it stopped.
            origin_ = Clock::now() - std::chrono::microseconds(frozen_ * 1000000ull / rate_);
        }
        paused_ = paused;
        wake_.notify_all();
    }

    void flush() override {
        std::lock_guard lock(mutex_);
        written_ = consumed_locked();
    }

    void wake() override {
        std::lock_guard lock(mutex_);
        woken_ = true;
        wake_.notify_all();
    }

private:
    uint64_t consumed_locked() const {
        if (paused_) return std::min(frozen_, written_);
        auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - origin_).count();
        // Nothing is consumed that was never written (an underrun).
        return std::min<uint64_t>(static_cast<uint64_t>(elapsed) * rate_ / 1000000, written_);
    }
    size_t writable_locked() const {
        uint64_t queued = written_ - consumed_locked();
        return queued >= buffer_frames_ ? 0 : static_cast<size_t>(buffer_frames_ - queued);
    }

    const unsigned rate_;
    const uint64_t buffer_frames_;
    std::mutex mutex_;
    std::condition_variable wake_;
    Clock::time_point origin_;
    uint64_t written_ = 0;
    uint64_t frozen_ = 0;
    bool paused_ = false;
    bool woken_ = false;
};

}  // namespace

std::unique_ptr<Output> open_null_output(unsigned rate) { return std::make_unique<NullOutput>(rate); }

}  // namespace tw
