// One band of parametric equalizer (BASS_FX_PARAMEQ): a peaking biquad
// (the audio EQ cookbook's peakingEQ with its bandwidth in octaves),
// centre 80..16000 Hz, bandwidth 1..36 semitones, gain -15..+15 dB.
// Out-of-range values are clamped; the centre also stays below 0.45 of the
// sample rate so the filter remains stable.
#pragma once

#include "bass.h"
#include "effect.h"

namespace tw {

class ParamEq final : public Effect {
public:
    static constexpr unsigned kMaxChannels = 8;
    ParamEq();
    void process(float *samples, size_t frames, unsigned channels, unsigned rate) override;
    bool set_parameters(const void *record) override;
    bool get_parameters(void *record) const override;
    void reset() override;

private:
    void update(unsigned rate);
    BASS_FXPARAMEQ params_;
    unsigned designed_rate_ = 0;
    double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    double z1_[kMaxChannels] = {}, z2_[kMaxChannels] = {};
};

}  // namespace tw
