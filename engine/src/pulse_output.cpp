#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "output.h"
#include "thread_priority.h"

namespace tw {

namespace {

constexpr int kConnectTimeoutMs = 2000;
// Once the server is gone, a fresh connection is tried this often.
constexpr pa_usec_t kRetryUsec = 500 * PA_USEC_PER_MSEC;
// A reconnection that has not reached a playing stream by then is dropped
// and made again (a server that accepts but never answers).
constexpr pa_usec_t kAttemptUsec = kConnectTimeoutMs * PA_USEC_PER_MSEC;
// The server's buffer stays short: effects, EQ and tempo run just before it.
// It is asked for more once 80 ms are left, so the mixer may be held up
// that long by a loaded machine before anything is missed.
constexpr unsigned kTargetLatencyMs = 100;
// The server asks for more in steps of this: two mixer blocks a request
// (half the wake-ups of one; most of the CPU of playing goes to them).
constexpr unsigned kRequestMs = 20;
// What was written is kept this long, so what the server had not played when
// it went away can be played to the next one.
constexpr unsigned kReplayMs = 1000;
constexpr size_t kFrameBytes = 2 * sizeof(float);

// Every member below the constants is guarded by the mainloop lock; the
// callbacks run on the mainloop's thread with it held.
class PulseOutput final : public Output {
public:
    explicit PulseOutput(unsigned rate)
        : rate_(rate), replay_capacity_(static_cast<size_t>(rate) * kReplayMs / 1000), replay_(replay_capacity_ * 2) {}

    ~PulseOutput() override {
        if (!mainloop_) return;
        pa_threaded_mainloop_stop(mainloop_);
        if (retry_) pa_threaded_mainloop_get_api(mainloop_)->time_free(retry_);
        drop_connection();
        pa_threaded_mainloop_free(mainloop_);
    }

    bool open() {
        mainloop_ = pa_threaded_mainloop_new();
        if (!mainloop_) return false;
        context_ = new_context();
        if (!context_) return false;
        retry_ = pa_context_rttime_new(context_, PA_USEC_INVALID, &PulseOutput::on_retry, this);
        if (!retry_) return false;
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
        if (pa_threaded_mainloop_start(mainloop_) < 0) return false;
        // The connection's thread sends each block the mixer writes: it
        // keeps up with the mixer under load only at the mixer's priority.
        pa_threaded_mainloop_lock(mainloop_);
        pa_mainloop_api_once(pa_threaded_mainloop_get_api(mainloop_),
                             [](pa_mainloop_api *, void *) { raise_thread_priority(ThreadRole::Output); }, nullptr);
        pa_threaded_mainloop_unlock(mainloop_);

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
        if (!wait_for([this] { return context_state(); }, deadline)) return false;
        pa_threaded_mainloop_lock(mainloop_);
        const bool ok = connect_stream();
        pa_threaded_mainloop_unlock(mainloop_);
        if (!ok || !wait_for([this] { return stream_state(); }, deadline)) return false;
        pa_threaded_mainloop_lock(mainloop_);
        opened_ = true;
        // A failure between the wait and here left nothing to notice it.
        if (stream_state() < 0) lose();
        pa_threaded_mainloop_unlock(mainloop_);
        return true;
    }

    unsigned rate() const override { return rate_; }

    size_t wait_writable(size_t frames, int timeout_ms) override {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        pa_threaded_mainloop_lock(mainloop_);
        size_t writable = 0;
        while (true) {
            writable = playing() ? pa_stream_writable_size(stream_) / kFrameBytes : 0;
            if (writable >= frames) break;
            if (woken_ || std::chrono::steady_clock::now() >= deadline) break;
            // Woken by the write callback, a state change, a reconnection
            // attempt or wake().
            pa_threaded_mainloop_wait(mainloop_);
        }
        if (woken_) {
            woken_ = false;
            writable = writable >= frames ? writable : 0;
        }
        pa_threaded_mainloop_unlock(mainloop_);
        return writable;
    }

    void write(const float *stereo, size_t frames) override {
        pa_threaded_mainloop_lock(mainloop_);
        keep_for_replay(stereo, frames);
        if (playing()) {
            pa_stream_write(stream_, stereo, frames * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE);
            note_heard();
        }
        pa_threaded_mainloop_unlock(mainloop_);
    }

    uint64_t latency_frames() override {
        pa_threaded_mainloop_lock(mainloop_);
        if (playing()) note_heard();
        const uint64_t frames = written_ - heard_;
        pa_threaded_mainloop_unlock(mainloop_);
        return frames;
    }

    void set_paused(bool paused) override {
        pa_threaded_mainloop_lock(mainloop_);
        paused_ = paused;
        if (playing())
            if (pa_operation *op = pa_stream_cork(stream_, paused, nullptr, nullptr)) pa_operation_unref(op);
        pa_threaded_mainloop_unlock(mainloop_);
    }

    void flush() override {
        pa_threaded_mainloop_lock(mainloop_);
        if (playing()) {
            if (pa_operation *op = pa_stream_flush(stream_, nullptr, nullptr)) pa_operation_unref(op);
        } else {
            heard_ = written_;  // nothing is left to play to the next server
        }
        pa_threaded_mainloop_unlock(mainloop_);
    }

    void wake() override {
        pa_threaded_mainloop_lock(mainloop_);
        woken_ = true;
        pa_threaded_mainloop_signal(mainloop_, 0);
        pa_threaded_mainloop_unlock(mainloop_);
    }

    bool lost() const override { return lost_; }

private:
    pa_context *new_context() {
        pa_context *context = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), "Tonewell");
        if (context) pa_context_set_state_callback(context, &PulseOutput::on_context_state, this);
        return context;
    }

    bool connect_stream() {
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, rate_, 2};
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(rate_ * kTargetLatencyMs / 1000 * kFrameBytes);
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(rate_ * kRequestMs / 1000 * kFrameBytes);
        attr.fragsize = static_cast<uint32_t>(-1);
        stream_ = pa_stream_new(context_, "Tonewell playback", &spec, nullptr);
        if (!stream_) return false;
        pa_stream_set_state_callback(stream_, &PulseOutput::on_stream_state, this);
        pa_stream_set_write_callback(stream_, &PulseOutput::on_writable, this);
        pa_stream_set_started_callback(stream_, &PulseOutput::on_started, this);
        started_ = timed_ = false;
        auto flags = PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE;
        if (paused_) flags |= PA_STREAM_START_CORKED;
        return pa_stream_connect_playback(stream_, nullptr, &attr, static_cast<pa_stream_flags_t>(flags), nullptr,
                                          nullptr) == 0;
    }

    void drop_connection() {
        if (stream_) {
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_set_write_callback(stream_, nullptr, nullptr);
            pa_stream_set_started_callback(stream_, nullptr, nullptr);
            if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            stream_ = nullptr;
        }
        if (context_) {
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
    }

    bool playing() const { return !lost_ && stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY; }

    void keep_for_replay(const float *stereo, size_t frames) {
        const size_t skip = frames > replay_capacity_ ? frames - replay_capacity_ : 0;
        for (size_t i = skip; i < frames; ++i)
            std::memcpy(&replay_[((written_ + i) % replay_capacity_) * 2], stereo + i * 2, kFrameBytes);
        written_ += frames;
    }

    // Updates heard_ from the stream's latency. Until the stream has started
    // and the server has reported its timing since, the latency may leave
    // out what was written first (a reconnection's replay), so heard_ holds
    // still until then, as it does while no timing is known.
    void note_heard() {
        pa_usec_t usec = 0;
        int negative = 0;
        if (!timed_ || pa_stream_get_latency(stream_, &usec, &negative) != 0) return;
        const uint64_t latency = negative ? 0 : usec * rate_ / 1000000;
        heard_ = std::max(written_ > latency ? written_ - latency : 0, stream_start_);
    }

    // The server went away: what it had not played is kept for the next one,
    // and the clock of what is heard stands still until then.
    void lose() {
        if (!lost_) {
            heard_ = std::max(heard_, written_ > replay_capacity_ ? written_ - replay_capacity_ : 0);
            lost_ = true;
        }
        retry_in(kRetryUsec);
        pa_threaded_mainloop_signal(mainloop_, 0);
    }

    void retry_in(pa_usec_t usec) { pa_context_rttime_restart(context_, retry_, pa_rtclock_now() + usec); }

    // A fresh context and stream replace whatever is left of the last ones.
    void reconnect() {
        pa_context *fresh = new_context();
        if (!fresh) {
            retry_in(kRetryUsec);
            return;
        }
        drop_connection();
        context_ = fresh;
        // A server that is plainly not there may fail the attempt at once.
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 || context_state() < 0)
            retry_in(kRetryUsec);
        else
            retry_in(kAttemptUsec);
        pa_threaded_mainloop_signal(mainloop_, 0);
    }

    // The stream of a reconnection is ready: the frames the last server had
    // not played go first.
    void resume() {
        stream_start_ = heard_;
        for (uint64_t at = heard_; at < written_;) {
            const size_t offset = static_cast<size_t>(at % replay_capacity_);
            const size_t frames = static_cast<size_t>(std::min<uint64_t>(written_ - at, replay_capacity_ - offset));
            pa_stream_write(stream_, &replay_[offset * 2], frames * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE);
            at += frames;
        }
        lost_ = false;
        pa_context_rttime_restart(context_, retry_, PA_USEC_INVALID);
    }

    // 1 ready, -1 failed, 0 not yet.
    int context_state() {
        switch (pa_context_get_state(context_)) {
        case PA_CONTEXT_READY: return 1;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED: return -1;
        default: return 0;
        }
    }
    int stream_state() {
        switch (pa_stream_get_state(stream_)) {
        case PA_STREAM_READY: return 1;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED: return -1;
        default: return 0;
        }
    }
    template <class State>
    bool wait_for(State state, std::chrono::steady_clock::time_point deadline) {
        while (std::chrono::steady_clock::now() < deadline) {
            pa_threaded_mainloop_lock(mainloop_);
            int s = state();
            pa_threaded_mainloop_unlock(mainloop_);
            if (s != 0) return s > 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Until open() has succeeded, failures are only reported to it.
    static void on_context_state(pa_context *context, void *data) {
        auto *self = static_cast<PulseOutput *>(data);
        if (self->opened_ && context == self->context_) {
            const int state = self->context_state();
            if (state < 0) {
                self->lose();
            } else if (state > 0 && self->lost_ && !self->stream_ && !self->connect_stream()) {
                self->lose();
            }
        }
        pa_threaded_mainloop_signal(self->mainloop_, 0);
    }
    static void on_stream_state(pa_stream *stream, void *data) {
        auto *self = static_cast<PulseOutput *>(data);
        if (self->opened_ && stream == self->stream_) {
            const int state = self->stream_state();
            if (state < 0)
                self->lose();
            else if (state > 0 && self->lost_)
                self->resume();
        }
        pa_threaded_mainloop_signal(self->mainloop_, 0);
    }
    static void on_writable(pa_stream *, size_t, void *data) {
        pa_threaded_mainloop_signal(static_cast<PulseOutput *>(data)->mainloop_, 0);
    }
    static void on_started(pa_stream *stream, void *data) {
        auto *self = static_cast<PulseOutput *>(data);
        if (stream != self->stream_ || self->started_) return;
        self->started_ = true;
        if (pa_operation *op = pa_stream_update_timing_info(stream, &PulseOutput::on_timing, self))
            pa_operation_unref(op);
        else
            self->timed_ = true;
    }
    static void on_timing(pa_stream *stream, int, void *data) {
        auto *self = static_cast<PulseOutput *>(data);
        if (stream == self->stream_) self->timed_ = true;
    }
    static void on_retry(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *data) {
        static_cast<PulseOutput *>(data)->reconnect();
    }

    const unsigned rate_;
    const size_t replay_capacity_;  // frames
    pa_threaded_mainloop *mainloop_ = nullptr;
    pa_context *context_ = nullptr;
    pa_stream *stream_ = nullptr;
    pa_time_event *retry_ = nullptr;  // the next reconnection attempt, armed while lost
    bool opened_ = false;
    std::atomic<bool> lost_{false};  // written under the mainloop lock, read anywhere
    bool paused_ = false;  // what the mixer asked; a new stream starts so
    bool woken_ = false;
    bool started_ = false;  // the current stream has begun to play
    bool timed_ = false;    // and the server has reported its timing since
    uint64_t written_ = 0;  // frames the mixer wrote
    uint64_t heard_ = 0;    // frames the server played, as last known
    uint64_t stream_start_ = 0;  // the frame the current stream began with
    std::vector<float> replay_;  // frame n at (n % replay_capacity_) * 2
};

}  // namespace

std::unique_ptr<Output> open_pulse_output(unsigned rate) {
    auto output = std::make_unique<PulseOutput>(rate);
    if (!output->open()) return nullptr;
    return output;
}

}  // namespace tw
