/*
 * Implements the low-pass and dampening effects. LowPass turns its record into biquad coefficients
 * in changed(), which runs once in the constructor and after each set_parameters; process() then
 * filters each channel with that channel's own state. Dampening follows a peak envelope frame by
 * frame and applies one gain to all channels. That gain is cut at once when the signal is too loud
 * and raised in steps after a wait when it is quiet.
 */
#include "filter_effects.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tw::fx {

// --- low-pass ---------------------------------------------------------------

LowPass::LowPass(unsigned, unsigned channels) : RecordEffect({44100, 1.0f, 200.0f, 0}), state_(channels) {
    // Computes coefficients for the defaults, which already lie inside the clamp ranges.
    changed();
}

void LowPass::clamp() {
    params_.lFreq = std::clamp(params_.lFreq, 1000, 384000);
    params_.fResonance = std::clamp(params_.fResonance, 0.01f, 10.0f);
    // lFreq is clamped first because the cut-off's upper bound, 49 % of it, depends on it; this
    // keeps w below pi.
    params_.fCutOffFreq = std::clamp(params_.fCutOffFreq, 10.0f, 0.49f * static_cast<float>(params_.lFreq));
}

void LowPass::changed() {
    // The design uses the record's lFreq, not the stream rate passed to process().
    const double w = 2 * std::numbers::pi * params_.fCutOffFreq / params_.lFreq;
    const double alpha = std::sin(w) / (2 * params_.fResonance);
    const double cosw = std::cos(w);
    const double a0 = 1 + alpha;
    // Low-pass coefficients divided by a0, so the recursion below needs no division per sample.
    b0_ = (1 - cosw) / 2 / a0;
    b1_ = (1 - cosw) / a0;
    b2_ = b0_;
    a1_ = -2 * cosw / a0;
    a2_ = (1 - alpha) / a0;
}

void LowPass::reset() { std::fill(state_.begin(), state_.end(), State{}); }

void LowPass::process(float *samples, size_t frames, unsigned channels, unsigned) {
    if (channels != state_.size()) return;
    for (unsigned c = 0; c < channels; ++c) {
        // The state is copied out for the loop and written back after it, and the recursion runs
        // in double.
        State s = state_[c];
        for (size_t i = 0; i < frames; ++i) {
            float &x = samples[i * channels + c];
            // Direct form I: the last two inputs and the last two outputs feed each new output.
            const double y = b0_ * x + b1_ * s.x1 + b2_ * s.x2 - a1_ * s.y1 - a2_ * s.y2;
            s.x2 = s.x1;
            s.x1 = x;
            s.y2 = s.y1;
            s.y1 = y;
            x = static_cast<float>(y);
        }
        state_[c] = s;
    }
    guard(samples, frames * channels);
}

// --- dampening --------------------------------------------------------------

namespace {

constexpr float kMaxGain = 32.0f;
constexpr float kStepSeconds = 0.01f;
constexpr float kEnvelopeFallSeconds = 0.3f;

}  // namespace

Dampening::Dampening(unsigned rate, unsigned) : RecordEffect({0.92f, 0.025f, 0.019f, 1.0f, 0.5f, 0}), rate_(rate) {
    changed();
}

void Dampening::clamp() {
    params_.fTarget = std::clamp(params_.fTarget, 0.0f, 1.0f);
    params_.fQuiet = std::clamp(params_.fQuiet, 0.0f, 1.0f);
    params_.fRate = std::clamp(params_.fRate, 0.0f, 1.0f);
    params_.fGain = std::clamp(params_.fGain, 0.0f, kMaxGain);
    params_.fDelay = std::clamp(params_.fDelay, 0.0f, 60.0f);
}

// A new record restarts the gain at fGain.
void Dampening::changed() { gain_ = params_.fGain; }

void Dampening::reset() {
    envelope_ = 0;
    quiet_frames_ = step_frames_ = 0;
    gain_ = params_.fGain;
}

void Dampening::process(float *samples, size_t frames, unsigned channels, unsigned) {
    // Per-frame decay factor that gives the envelope a 0.3 s time constant: exp(-1 / 13230) at
    // 44100 Hz.
    const float fall = std::exp(-1.0f / (kEnvelopeFallSeconds * static_cast<float>(rate_)));
    // 10 ms in frames, 441 at 44100 Hz, and never less than 1.
    const size_t step = std::max<size_t>(1, static_cast<size_t>(kStepSeconds * static_cast<float>(rate_)));
    // e.g. fDelay 0.5 at 44100 Hz waits 22050 qualifying frames before the first raise.
    const size_t delay = static_cast<size_t>(params_.fDelay * static_cast<float>(rate_));
    for (size_t i = 0; i < frames; ++i) {
        float *frame = samples + i * channels;
        float peak = 0;
        for (unsigned c = 0; c < channels; ++c) peak = std::max(peak, std::fabs(frame[c]));
        // The envelope jumps up to any new peak at once and otherwise falls by the decay factor
        // each frame.
        envelope_ = std::max(peak, envelope_ * fall);
        const float out_level = envelope_ * gain_;
        if (out_level > params_.fTarget && envelope_ > 0) {
            // The gain is set so that envelope times gain equals fTarget exactly, and the wait
            // before raising starts over.
            gain_ = params_.fTarget / envelope_;  // too loud: down at once
            quiet_frames_ = 0;
        } else if (envelope_ > params_.fQuiet && out_level < params_.fTarget) {
            // At or below fQuiet, neither counter moves, so silence neither raises the gain nor
            // restarts the wait.
            if (quiet_frames_ < delay) {
                ++quiet_frames_;
            } else if (++step_frames_ >= step) {
                step_frames_ = 0;
                // Raises the gain by fRate of itself, but never past the gain that would reach the
                // target or past 32; the 0.01 floor lets a zero gain grow. E.g. gain 1 with fRate
                // 0.019 gives 1.019.
                gain_ = std::min({std::max(gain_, 0.01f) * (1 + params_.fRate), params_.fTarget / envelope_, kMaxGain});
            }
        }
        // A single gain for every channel keeps their balance.
        for (unsigned c = 0; c < channels; ++c) frame[c] *= gain_;
    }
    guard(samples, frames * channels);
}

}  // namespace tw::fx
