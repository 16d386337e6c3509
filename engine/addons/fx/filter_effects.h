// Level and tone: the resonant low-pass filter and dampening (a slow
// automatic gain that raises quiet passages toward a target level).
#pragma once

#include "dsp_effects.h"

namespace tw::fx {

// A two-pole resonant low-pass (RBJ), designed for the record's sample
// rate: a cut-off of fc at lFreq = 2 x the stream rate sounds at fc / 2.
class LowPass final : public RecordEffect<BASS_FX_DSPLPF, true> {
public:
    LowPass(unsigned rate, unsigned channels);
    void process(float *samples, size_t frames, unsigned channels, unsigned rate) override;
    void reset() override;

private:
    struct State {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    };
    void clamp() override;
    void changed() override;
    std::vector<State> state_;
    double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
};

// Follows the level of the signal; while it stays below fTarget (but above
// fQuiet, which counts as silence) for fDelay seconds, the gain rises by
// fRate of itself each 10 ms; above the target it falls at once.
class Dampening final : public RecordEffect<BASS_FX_DSPDAMP, true> {
public:
    Dampening(unsigned rate, unsigned channels);
    void process(float *samples, size_t frames, unsigned channels, unsigned rate) override;
    void reset() override;

private:
    void clamp() override;
    void changed() override;
    unsigned rate_;
    float gain_ = 1;        // applied to the signal now
    float envelope_ = 0;    // peak follower of the input
    size_t quiet_frames_ = 0;  // frames below the target so far
    size_t step_frames_ = 0;   // frames into the current 10 ms step
};

}  // namespace tw::fx
