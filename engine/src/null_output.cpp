/*
 * Two "no sound" outputs live here. NullOutput imitates a real-time sink. It counts frames as
 * consumed from the steady-clock time since origin_, never more than were written, and a pause
 * freezes that count. ManualBuffer keeps a real ring of about 60 ms. The mixer fills it through
 * ManualOutput, and a test drains it only through advance(). The buffer is held by shared_ptr, so
 * the clock outlives its output. Both sides coordinate through one mutex and one condition
 * variable: the mixer records how much room it is waiting for, and settle waits until the mixer is
 * waiting for room it does not have.
 */
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "output.h"

namespace tw {

namespace {

using Clock = std::chrono::steady_clock;

// Behaves like a sound card with a 60 ms buffer: consumes frames in real
// time while not paused.
class NullOutput final : public Output {
public:
    // The buffer is 60 ms of frames, for example 2880 at 48000 Hz. origin_ is the instant that
    // consumption is counted from.
    explicit NullOutput(unsigned rate) : rate_(rate), buffer_frames_(rate * 60 / 1000), origin_(Clock::now()) {}

    unsigned rate() const override { return rate_; }

    size_t wait_writable(size_t frames, int timeout_ms) override {
        std::unique_lock lock(mutex_);
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (true) {
            size_t writable = writable_locked();
            // The answer is the whole free room, which may be more than `frames`.
            if (writable >= frames) return writable;
            // The room check comes first, so a wake() flag survives a wait that had enough room
            // and cuts short the next wait that does not. The flag is cleared only when it ends a
            // wait, so it ends one wait.
            if (woken_) {
                woken_ = false;
                return 0;
            }
            auto now = Clock::now();
            // Past the deadline, the current short count is answered rather than 0.
            if (now >= deadline) return writable;
            // Sleep until enough has been consumed.
            auto missing = std::chrono::microseconds((frames - writable) * 1000000ull / rate_ + 500);
            // The sleep is the time the missing frames take to play, plus 0.5 ms of margin for the
            // truncation in consumed_locked. For example, 480 frames at 48000 Hz gives 10.5 ms.
            // While paused nothing is consumed, so only the deadline, set_paused or wake() can
            // help.
            if (paused_) missing = std::chrono::milliseconds(timeout_ms);
            wake_.wait_until(lock, std::min(deadline, now + missing));
        }
    }

    // Only the count advances. write() does not limit written_ to the buffer; wait_writable is the
    // only thing that holds writers back.
    void write(const float *, size_t frames) override {
        std::lock_guard lock(mutex_);
        written_ += frames;
    }

    uint64_t latency_frames() override {
        std::lock_guard lock(mutex_);
        // This cannot wrap, because consumed_locked() never exceeds written_.
        return written_ - consumed_locked();
    }

    void set_paused(bool paused) override {
        std::lock_guard lock(mutex_);
        if (paused == paused_) return;
        // Pausing records the consumed count. Resuming moves origin_ back so that the elapsed time
        // converts to exactly frozen_ again. For example, frozen_ 4800 at 48000 Hz puts origin_
        // 100 ms before now.
        if (paused) {
            frozen_ = consumed_locked();
        } else {
            // Resume the clock where it stopped.
            origin_ = Clock::now() - std::chrono::microseconds(frozen_ * 1000000ull / rate_);
        }
        paused_ = paused;
        // A waiter sleeping through a pause recomputes its sleep.
        wake_.notify_all();
    }

    void flush() override {
        std::lock_guard lock(mutex_);
        // Setting written_ to the consumed count drops the queue, so latency becomes 0.
        written_ = consumed_locked();
    }

    void wake() override {
        std::lock_guard lock(mutex_);
        woken_ = true;
        wake_.notify_all();
    }

private:
    uint64_t consumed_locked() const {
        // While paused the count stands at frozen_, capped by written_ in case a flush lowered it.
        if (paused_) return std::min(frozen_, written_);
        // Elapsed microseconds times rate over a million gives the frame count. For example, 10 ms
        // at 48000 Hz gives 480 frames. The cap at written_ stops the count from running past the
        // end of what was written.
        auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - origin_).count();
        // Nothing is consumed that was never written (an underrun).
        return std::min<uint64_t>(static_cast<uint64_t>(elapsed) * rate_ / 1000000, written_);
    }
    size_t writable_locked() const {
        uint64_t queued = written_ - consumed_locked();
        // queued can exceed the buffer because write() does not clamp, and then no room is left.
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

// The buffer of a "no sound" output on a manual clock, shared by the output
// (the mixer's side) and the clock (the test's side), so either may go
// first. Every field is guarded by mutex_; changed_ is signalled whenever
// room, the pause state or the mixer's waiting changes.
class ManualBuffer final : public ManualClock {
public:
    // ring_ holds two floats (left, right) per frame.
    explicit ManualBuffer(unsigned rate) : capacity_(rate * 60 / 1000), ring_(capacity_ * 2) {}

    // --- the mixer's side (through ManualOutput) ---
    size_t wait_writable(size_t frames, int timeout_ms) {
        std::unique_lock lock(mutex_);
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (true) {
            // write() clamps to the free room, so queued never exceeds capacity_ and this cannot
            // wrap.
            const size_t writable = capacity_ - queued_locked();
            if (writable >= frames) return writable;
            if (woken_) {
                woken_ = false;
                return 0;
            }
            if (Clock::now() >= deadline) return writable;
            // Publishing the wanted count lets settle_locked tell that the mixer is blocked for
            // lack of room. The notify wakes a test waiting to settle.
            mixer_waiting_ = true;
            mixer_wants_ = frames;
            changed_.notify_all();
            // Room appears only through advance() or flush(), never with time, so the wait runs
            // until a notify or the deadline.
            changed_.wait_until(lock, deadline);
            mixer_waiting_ = false;
        }
    }

    void write(const float *stereo, size_t frames) {
        std::lock_guard lock(mutex_);
        // Frames beyond the free room are not stored. Frame n goes to slot n % capacity_. For
        // example, with capacity 2880, frame 2885 lands in slot 5, at float offset 10.
        frames = std::min(frames, capacity_ - queued_locked());
        for (size_t i = 0; i < frames; ++i)
            std::memcpy(&ring_[((written_ + i) % capacity_) * 2], stereo + i * 2, 2 * sizeof(float));
        written_ += frames;
    }

    uint64_t latency_frames() {
        std::lock_guard lock(mutex_);
        return queued_locked();
    }

    void set_paused(bool paused) {
        std::lock_guard lock(mutex_);
        // There is no early return for an unchanged state. The notify lets settle see the pause.
        paused_ = paused;
        changed_.notify_all();
    }

    void flush() {
        std::lock_guard lock(mutex_);
        // Advancing consumed_ to written_ discards everything queued.
        consumed_ = written_;
        changed_.notify_all();
    }

    void wake() {
        std::lock_guard lock(mutex_);
        woken_ = true;
        changed_.notify_all();
    }

    void close() {
        std::lock_guard lock(mutex_);
        // From now on advance answers kGone. ManualOutput's destructor calls this.
        gone_ = true;
        changed_.notify_all();
    }

    // --- the test's side ---
    int64_t advance(size_t frames, float *heard) override {
        std::unique_lock lock(mutex_);
        size_t done = 0;
        while (true) {
            // Each step begins only once the mixer has refilled as far as it can.
            if (!settle_locked(lock)) return kTimedOut;
            if (gone_) return kGone;
            // Each step takes at most what is queued. For example, advance(4800) on a full
            // 2880-frame ring takes 2880, lets the mixer refill, then takes 1920.
            const size_t step = std::min<size_t>(frames - done, queued_locked());
            // A pause, or a mixer that left nothing queued, ends the call with the partial count.
            if (paused_ || step == 0) return static_cast<int64_t>(done);
            // The copy goes into `heard` as interleaved stereo, at the offset of the frames
            // already done.
            for (size_t i = 0; heard && i < step; ++i)
                std::memcpy(heard + (done + i) * 2, &ring_[((consumed_ + i) % capacity_) * 2], 2 * sizeof(float));
            consumed_ += step;
            done += step;
            // This wakes a mixer waiting in wait_writable for room.
            changed_.notify_all();
        }
    }

    bool settle() override {
        std::unique_lock lock(mutex_);
        return settle_locked(lock);
    }

private:
    size_t queued_locked() const { return static_cast<size_t>(written_ - consumed_); }
    // Settled: the mixer waits for room it does not have, or will not write
    // (paused, or the output is gone).
    bool settle_locked(std::unique_lock<std::mutex> &lock) {
        // This waits up to 10 s for the predicate. A false result is a timeout, which advance
        // turns into kTimedOut.
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] {
            // The mixer waiting for more room than exists means it has written everything it
            // could.
            return gone_ || paused_ || (mixer_waiting_ && capacity_ - queued_locked() < mixer_wants_);
        });
    }

    const size_t capacity_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<float> ring_;  // frame n at (n % capacity_) * 2
    uint64_t written_ = 0, consumed_ = 0;
    bool paused_ = false, woken_ = false, gone_ = false;
    bool mixer_waiting_ = false;  // the mixer is blocked in wait_writable for mixer_wants_ frames
    size_t mixer_wants_ = 0;
};

class ManualOutput final : public Output {
public:
    ManualOutput(unsigned rate, std::shared_ptr<ManualBuffer> buffer) : rate_(rate), buffer_(std::move(buffer)) {}
    // Closing on destruction leaves the clock answering kGone.
    ~ManualOutput() override { buffer_->close(); }

    unsigned rate() const override { return rate_; }
    size_t wait_writable(size_t frames, int timeout_ms) override { return buffer_->wait_writable(frames, timeout_ms); }
    void write(const float *stereo, size_t frames) override { buffer_->write(stereo, frames); }
    uint64_t latency_frames() override { return buffer_->latency_frames(); }
    void set_paused(bool paused) override { buffer_->set_paused(paused); }
    void flush() override { buffer_->flush(); }
    void wake() override { buffer_->wake(); }
    // Reporting a manual clock keeps the mixer from corking this output for idleness.
    bool manual_clock() const override { return true; }

private:
    const unsigned rate_;
    const std::shared_ptr<ManualBuffer> buffer_;
};

}  // namespace

std::unique_ptr<Output> open_null_output(unsigned rate) { return std::make_unique<NullOutput>(rate); }

std::unique_ptr<Output> open_null_output(unsigned rate, std::shared_ptr<ManualClock> &clock) {
    auto buffer = std::make_shared<ManualBuffer>(rate);
    // The caller's clock and the output share the same buffer.
    clock = buffer;
    return std::make_unique<ManualOutput>(rate, std::move(buffer));
}

}  // namespace tw
