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

// dry * x + wet * (echo line), the line feeding back `feedback` of itself.
class Echo2 final : public RecordEffect<BASS_FX_DSPECHO2, true> {
public:
    Echo2(unsigned rate, unsigned channels);
    void process(float *samples, size_t frames, unsigned channels, unsigned rate) override;
    void reset() override { line_.clear(); }

private:
    void clamp() override;
    DelayLine line_;
    unsigned rate_, channels_;
};

// dry * x + wet * x delayed: a single echo.
class Echo3 final : public RecordEffect<BASS_FX_DSPECHO3, true> {
public:
    Echo3(unsigned rate, unsigned channels);
    void process(float *samples, size_t frames, unsigned channels, unsigned rate) override;
    void reset() override { line_.clear(); }

private:
    void clamp() override;
    DelayLine line_;
    unsigned rate_, channels_;
};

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
