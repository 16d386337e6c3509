/*
 * A single peaking band. set_parameters clamps and stores the band settings. process redesigns the
 * biquad coefficients whenever the rate differs from designed_rate_, then filters each interleaved
 * channel in place, each with its own pair of state values.
 */
#include "param_eq.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tw {

ParamEq::ParamEq() : params_{1000.0f, 12.0f, 0.0f} {}

bool ParamEq::set_parameters(const void *record) {
    if (!record) return false;
    const auto *p = static_cast<const BASS_FXPARAMEQ *>(record);
    if (!std::isfinite(p->fCenter) || !std::isfinite(p->fBandwidth) || !std::isfinite(p->fGain)) return false;
    params_.fCenter = std::clamp(p->fCenter, 80.0f, 16000.0f);
    params_.fBandwidth = std::clamp(p->fBandwidth, 1.0f, 36.0f);
    params_.fGain = std::clamp(p->fGain, -15.0f, 15.0f);
    // process never passes a rate of 0, so this forces update on the next block.
    designed_rate_ = 0;  // redesign on the next block
    return true;
}

bool ParamEq::get_parameters(void *record) const {
    if (!record) return false;
    *static_cast<BASS_FXPARAMEQ *>(record) = params_;
    return true;
}

void ParamEq::reset() {
    std::fill(std::begin(z1_), std::end(z1_), 0.0);
    std::fill(std::begin(z2_), std::end(z2_), 0.0);
}

void ParamEq::update(unsigned rate) {
    designed_rate_ = rate;
    // The centre is capped at 0.45 of the rate. For example, at 22050 Hz a centre of 16000 becomes
    // 9922.5.
    const double f0 = std::min<double>(params_.fCenter, rate * 0.45);
    const double w0 = 2 * M_PI * f0 / rate;
    // Semitones divide by 12 to give octaves, so 36 gives 3.
    const double octaves = params_.fBandwidth / 12.0;
    const double alpha = std::sin(w0) * std::sinh(std::log(2.0) / 2 * octaves * w0 / std::sin(w0));
    // A is 10^(gain/40), so +6 dB gives about 1.41.
    const double a = std::pow(10.0, params_.fGain / 40.0);
    const double a0 = 1 + alpha / a;
    b0_ = (1 + alpha * a) / a0;
    b1_ = -2 * std::cos(w0) / a0;
    b2_ = (1 - alpha * a) / a0;
    // In a peaking filter the feedback term a1 equals b1.
    a1_ = b1_;
    a2_ = (1 - alpha / a) / a0;
}

void ParamEq::process(float *samples, size_t frames, unsigned channels, unsigned rate) {
    if (rate != designed_rate_) update(rate);
    // At 0 dB, A is 1 and the filter is the identity. Clearing the state avoids a stale tail once
    // a gain is set again.
    if (params_.fGain == 0.0f) {
        reset();  // a flat band passes the signal untouched
        return;
    }
    const unsigned stride = channels;
    // The stride keeps the real channel count for addressing. Channels past kMaxChannels are left
    // unfiltered.
    channels = std::min(channels, kMaxChannels);
    for (unsigned c = 0; c < channels; ++c) {
        double z1 = z1_[c], z2 = z2_[c];
        float *s = samples + c;
        for (size_t i = 0; i < frames; ++i, s += stride) {
            // Transposed direct form II.
            double x = *s;
            double y = b0_ * x + z1;
            z1 = b1_ * x - a1_ * y + z2;
            z2 = b2_ * x - a2_ * y;
            *s = static_cast<float>(y);
        }
        // Denormals would slow the mixer to a crawl during silence.
        z1_[c] = std::fabs(z1) < 1e-25 ? 0.0 : z1;
        z2_[c] = std::fabs(z2) < 1e-25 ? 0.0 : z2;
    }
}

}  // namespace tw
