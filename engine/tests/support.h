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
