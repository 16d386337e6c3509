// Where the mix goes: the sound server or the "no sound" clock.
//
// Contract for backends:
// - The mix is interleaved stereo float at rate().
// - wait_writable() blocks until at least `frames` can be written without
//   blocking, or until wake() is called or the timeout passes; it answers
//   how many frames can be written now (0 when failed or woken).
// - latency_frames() counts frames written that have not been heard yet;
//   it is what turns "mixed" into "being heard now".
// - set_paused(true) keeps what is queued and stops consuming (cork);
//   flush() drops what is queued.
// All methods may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tw {

class Output {
public:
    virtual ~Output() = default;
    virtual unsigned rate() const = 0;
    virtual size_t wait_writable(size_t frames, int timeout_ms) = 0;
    virtual void write(const float *stereo, size_t frames) = 0;
    virtual uint64_t latency_frames() = 0;
    virtual void set_paused(bool paused) = 0;
    virtual void flush() = 0;
    virtual void wake() = 0;
    virtual bool failed() const { return false; }
};

// The default sink of the PulseAudio (or PipeWire pulse) server. Answers
// null within about two seconds when no server can be reached.
std::unique_ptr<Output> open_pulse_output(unsigned rate);
// A real-time clock that consumes the mix and plays nothing.
std::unique_ptr<Output> open_null_output(unsigned rate);

}  // namespace tw
