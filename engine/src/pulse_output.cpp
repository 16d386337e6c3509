#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "output.h"

namespace tw {

namespace {

constexpr int kConnectTimeoutMs = 2000;
// The server's buffer stays short: effects, EQ and tempo run just before it.
constexpr unsigned kTargetLatencyMs = 60;
constexpr unsigned kRequestMs = 10;
constexpr size_t kFrameBytes = 2 * sizeof(float);

class PulseOutput final : public Output {
public:
    explicit PulseOutput(unsigned rate) : rate_(rate) {}

    ~PulseOutput() override {
        if (mainloop_) pa_threaded_mainloop_stop(mainloop_);
        if (stream_) {
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        if (mainloop_) pa_threaded_mainloop_free(mainloop_);
    }

    bool open() {
        mainloop_ = pa_threaded_mainloop_new();
        if (!mainloop_) return false;
        context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), "Tonewell");
        if (!context_) return false;
        pa_context_set_state_callback(context_, &PulseOutput::on_context_state, this);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
        if (pa_threaded_mainloop_start(mainloop_) < 0) return false;

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
        if (!wait_for([this] { return context_state(); }, deadline)) return false;

        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, rate_, 2};
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(rate_ * kTargetLatencyMs / 1000 * kFrameBytes);
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(rate_ * kRequestMs / 1000 * kFrameBytes);
        attr.fragsize = static_cast<uint32_t>(-1);
        pa_threaded_mainloop_lock(mainloop_);
        stream_ = pa_stream_new(context_, "Tonewell playback", &spec, nullptr);
        bool ok = stream_ != nullptr;
        if (ok) {
            pa_stream_set_state_callback(stream_, &PulseOutput::on_stream_state, this);
            pa_stream_set_write_callback(stream_, &PulseOutput::on_writable, this);
            auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                        PA_STREAM_AUTO_TIMING_UPDATE);
            ok = pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) == 0;
        }
        pa_threaded_mainloop_unlock(mainloop_);
        return ok && wait_for([this] { return stream_state(); }, deadline);
    }

    unsigned rate() const override { return rate_; }

    size_t wait_writable(size_t frames, int timeout_ms) override {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        pa_threaded_mainloop_lock(mainloop_);
        size_t writable = 0;
        while (true) {
            if (failed_ || pa_stream_get_state(stream_) != PA_STREAM_READY) {
                failed_ = true;
                writable = 0;
                break;
            }
            writable = pa_stream_writable_size(stream_) / kFrameBytes;
            if (writable >= frames) break;
            if (woken_ || std::chrono::steady_clock::now() >= deadline) break;
            // Woken by the write callback, a state change or wake().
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
        if (!failed_) pa_stream_write(stream_, stereo, frames * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE);
        pa_threaded_mainloop_unlock(mainloop_);
    }

    uint64_t latency_frames() override {
        pa_threaded_mainloop_lock(mainloop_);
        pa_usec_t usec = 0;
        int negative = 0;
        uint64_t frames = static_cast<uint64_t>(rate_) * kTargetLatencyMs / 1000;
        if (!failed_ && pa_stream_get_latency(stream_, &usec, &negative) == 0)
            frames = negative ? 0 : usec * rate_ / 1000000;
        pa_threaded_mainloop_unlock(mainloop_);
        return frames;
    }

    void set_paused(bool paused) override { operate([&] { return pa_stream_cork(stream_, paused, nullptr, nullptr); }); }
    void flush() override { operate([&] { return pa_stream_flush(stream_, nullptr, nullptr); }); }

    void wake() override {
        pa_threaded_mainloop_lock(mainloop_);
        woken_ = true;
        pa_threaded_mainloop_signal(mainloop_, 0);
        pa_threaded_mainloop_unlock(mainloop_);
    }

    bool failed() const override { return failed_; }

private:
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
    template <class Start>
    void operate(Start start) {
        pa_threaded_mainloop_lock(mainloop_);
        if (!failed_)
            if (pa_operation *op = start()) pa_operation_unref(op);
        pa_threaded_mainloop_unlock(mainloop_);
    }

    static void on_context_state(pa_context *, void *self) {
        pa_threaded_mainloop_signal(static_cast<PulseOutput *>(self)->mainloop_, 0);
    }
    static void on_stream_state(pa_stream *, void *self) {
        pa_threaded_mainloop_signal(static_cast<PulseOutput *>(self)->mainloop_, 0);
    }
    static void on_writable(pa_stream *, size_t, void *self) {
        pa_threaded_mainloop_signal(static_cast<PulseOutput *>(self)->mainloop_, 0);
    }

    const unsigned rate_;
    pa_threaded_mainloop *mainloop_ = nullptr;
    pa_context *context_ = nullptr;
    pa_stream *stream_ = nullptr;
    std::atomic<bool> failed_{false};  // set under the mainloop lock, read anywhere
    bool woken_ = false;   // guarded by the mainloop lock
};

}  // namespace

std::unique_ptr<Output> open_pulse_output(unsigned rate) {
    auto output = std::make_unique<PulseOutput>(rate);
    if (!output->open()) return nullptr;
    return output;
}

}  // namespace tw
