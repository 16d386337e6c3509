// Where the mix goes: the sound server or the "no sound" clock.
//
// Contract for backends:
// - The mix is interleaved stereo float at rate().
// - wait_writable() blocks until at least `frames` can be written without
//   blocking, or until wake() is called or the timeout passes; it answers
//   how many frames can be written now (0 when lost or woken).
// - latency_frames() counts frames written that have not been heard yet;
//   it is what turns "mixed" into "being heard now".
// - set_paused(true) keeps what is queued and stops consuming (cork);
//   flush() drops what is queued.
// - manual_clock() is true for an output that consumes only when a test or
//   tool advances its clock (ManualClock below); the mixer then never corks
//   it for idleness and lets decoding catch up before each block.
// - lost() is true while the sound server is gone. Meanwhile wait_writable()
//   answers 0 (it returns when the server is back, on wake(), or past its
//   timeout at the next reconnection attempt), write() keeps what it is
//   given, and latency_frames() counts every frame written since the last
//   one the server was known to have played, so the frame heard now stands
//   still there. The output reaches for the server again by itself, on a
//   fresh connection every 500 ms (an attempt that hangs is given up after
//   2 s), and plays first every frame the lost server had not played, so
//   the frame heard now goes on from there; set_paused() and flush() given
//   meanwhile apply to the new connection. No method waits for the server.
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
    virtual bool lost() const { return false; }
    virtual bool manual_clock() const { return false; }
};

// The clock of a "no sound" output that stands still until advanced: for
// tests and tools that check timing to the frame. It stays valid after its
// output is gone (advance then answers kGone).
class ManualClock {
public:
    static constexpr int64_t kGone = -1;      // the output was closed
    static constexpr int64_t kTimedOut = -2;  // the mixer did not settle within 10 s

    virtual ~ManualClock() = default;
    // Consumes up to `frames` frames, at most what is queued at a time,
    // waiting after each step until the mixer has refilled the buffer as
    // far as it can; a paused output consumes nothing. Copies what was
    // consumed (stereo) to `heard` unless null. Answers the frames consumed
    // or one of the codes above. Never call it from the mixer's or the
    // feeder's thread: it waits for them.
    virtual int64_t advance(size_t frames, float *heard) = 0;
    // Waits until the mixer has filled the buffer as far as it can; false
    // when it did not within 10 s.
    virtual bool settle() = 0;
};

// The default sink of the PulseAudio (or PipeWire pulse) server. Answers
// null within about two seconds when no server can be reached.
std::unique_ptr<Output> open_pulse_output(unsigned rate);
// A real-time clock that consumes the mix and plays nothing.
std::unique_ptr<Output> open_null_output(unsigned rate);
// The same with a 60 ms buffer consumed only through `clock`, which is set
// to the new output's clock.
std::unique_ptr<Output> open_null_output(unsigned rate, std::shared_ptr<ManualClock> &clock);

}  // namespace tw
