// Effects built on delay lines: echo, echo 2, echo 3 and reverb.
#pragma once

#include <array>

#include "dsp_effects.h"

namespace tw::fx {

// An echo of `level` after lDelay samples, repeating more quietly.
class Echo final : public RecordEffect<BASS_FX_DSPECHO, false> {
public:
    Echo(unsigned rate, unsigned channels);
    void process(float *samples, size_t frames, unsigned channels, unsigned rate) override;
    void reset() override { line_.clear(); }

private:
    void clamp() override;
    DelayLine line_;
    unsigned channels_;
};

// dry * x + wet * x fDelay seconds back: with the line fed back by
// fFeedback (echo 2) or a single echo (echo 3, whose record has no feedback).
template <class R>
class SecondsEcho final : public RecordEffect<R, true> {
public:
    SecondsEcho(const R &defaults, unsigned rate, unsigned channels);
    void process(float *samples, size_t frames, unsigned channels, unsigned rate) override;
    void reset() override { line_.clear(); }

private:
    void clamp() override;
    DelayLine line_;
    unsigned rate_, channels_;
};
using Echo2 = SecondsEcho<BASS_FX_DSPECHO2>;
using Echo3 = SecondsEcho<BASS_FX_DSPECHO3>;

// Four damped feedback combs and two all-passes per channel (a Schroeder
// reverb); lDelay sets the size of the room, fLevel the reverb's volume.
class Reverb final : public RecordEffect<BASS_FX_DSPREVERB, false> {
public:
    Reverb(unsigned rate, unsigned channels);
    void process(float *samples, size_t frames, unsigned channels, unsigned rate) override;
    void reset() override;

private:
    struct Comb {
        std::vector<float> buffer;
        size_t length = 1, at = 0;
        float damped = 0;
    };
    struct AllPass {
        std::vector<float> buffer;
        size_t at = 0;
    };
    void clamp() override;
    void changed() override;
    unsigned channels_;
    std::vector<std::array<Comb, 4>> combs_;
    std::vector<std::array<AllPass, 2>> allpasses_;
};

}  // namespace tw::fx
