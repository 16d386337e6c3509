// Effects whose sound moves over time: flanger and chorus (a swept delay),
// phaser (swept all-pass stages) and auto-wah (a swept band-pass).
#pragma once

#include <array>

#include "dsp_effects.h"

namespace tw::fx {

// A delay swept up and down between 0.1 and 5 ms, moving fSpeed samples
// per sample; fWetDry 0 is dry, 1 half and half, 2 only the delayed sound.
class Flanger final : public RecordEffect<BASS_FX_DSPFLANGER, true> {
public:
    Flanger(unsigned rate, unsigned channels);
    void process(float *samples, size_t frames, unsigned channels, unsigned rate) override;
    void reset() override;

private:
    void clamp() override;
    DelayLine line_;
    unsigned channels_;
    float min_delay_, max_delay_;  // frames
    float delay_, direction_ = 1;
};

// A delay swept between fMinSweep and fMaxSweep ms at fRate ms per second,
// fed back by fFeedback.
class Chorus final : public RecordEffect<BASS_FX_DSPCHORUS, true> {
public:
    Chorus(unsigned rate, unsigned channels);
    void process(float *samples, size_t frames, unsigned channels, unsigned rate) override;
    void reset() override;

private:
    void clamp() override;
    DelayLine line_;
    unsigned rate_, channels_;
    float delay_ms_, direction_ = 1;
};

// A sine sweep of fRange octaves above fFreq at fRate Hz, shared by the
// phaser and the auto-wah.
class Sweep {
public:
    // Frequency now, in Hz, kept below 45 % of the sample rate.
    float frequency(float base, float octaves, unsigned rate) const;
    void advance(float hz, unsigned rate, size_t frames);
    void reset() { phase_ = 0; }

private:
    float phase_ = 0;  // 0..1
};

// Six first-order all-passes whose corner follows the sweep, with
// feedback; dry * x + wet * all-passed.
class Phaser final : public RecordEffect<BASS_FX_DSPPHASER, true> {
public:
    Phaser(unsigned rate, unsigned channels);
    void process(float *samples, size_t frames, unsigned channels, unsigned rate) override;
    void reset() override;

private:
    static constexpr size_t kStages = 6;
    struct State {
        std::array<float, kStages> held{};
        float last = 0;
    };
    void clamp() override;
    unsigned rate_;
    std::vector<State> state_;
    Sweep sweep_;
};

// A resonant band-pass (state-variable) whose centre follows the sweep,
// its output fed back into its input; dry * x + wet * band-passed.
class AutoWah final : public RecordEffect<BASS_FX_DSPAUTOWAH, true> {
public:
    AutoWah(unsigned rate, unsigned channels);
    void process(float *samples, size_t frames, unsigned channels, unsigned rate) override;
    void reset() override;

private:
    struct State {
        float ic1 = 0, ic2 = 0, last = 0;
    };
    void clamp() override;
    unsigned rate_;
    std::vector<State> state_;
    Sweep sweep_;
};

}  // namespace tw::fx
