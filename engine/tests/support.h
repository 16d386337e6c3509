// Helpers shared by the engine tests.
#pragma once

#include <vector>

#include "bass.h"
#include "sound_check.h"

// Everything left in a decoding channel, as interleaved floats.
std::vector<float> decode_all(DWORD channel);

// A STREAMPROC of a stereo float sine at 44.1 kHz, amplitude 0.25; pass a
// Sine as the user value.
struct Sine {
    double freq;
    double phase = 0;
};
DWORD sine_proc(HSTREAM, void *buffer, DWORD length, void *user);

// BASS_Init for the test's life, BASS_Free after it.
class EngineSession {
public:
    explicit EngineSession(int device);
    ~EngineSession();
    bool ok() const { return ok_; }

private:
    bool ok_;
};

// The "no sound" device at 44.1 kHz on a manual clock for the test's life.
class ManualClockSession {
public:
    ManualClockSession();
    ~ManualClockSession();
    bool ok() const { return ok_; }
    // Plays `frames` frames; answers what was heard (stereo), empty on failure.
    std::vector<float> advance(size_t frames);
    std::vector<float> advance_seconds(double seconds) { return advance(static_cast<size_t>(seconds * 44100)); }
    // Frames the device holds (its latency): a channel played now is heard after them; 0 on failure.
    size_t buffered_frames() const;

private:
    bool ok_;
};

// Position of a channel in frames of its own format.
QWORD position_frames(DWORD channel);

// What the test sound server played of the engine's stream, from a captured
// frame on: the captured frames without the silence it plays while the
// stream runs dry (runs of at least 16 frames of exact zeros on both sides;
// it then skips what it was late for). That comes from a loaded machine, not
// from the engine; what the engine mixes is checked frame for frame, gaps
// included, on the manual clock.
struct Delivered {
    std::vector<float> samples;    // stereo
    std::vector<size_t> captured;  // the captured frame of each frame kept
    // Frames kept before captured frame `at`.
    size_t before(size_t at) const;
};
Delivered delivered(const std::vector<float> &captured, size_t from);
// Waits until `frames` frames were delivered from `from` on, or 20 s were
// captured (or 400 waits for 50 ms more passed); answers what was.
Delivered wait_delivered(const MonitorCapture &capture, size_t from, size_t frames);
