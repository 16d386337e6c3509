/*
 * Implements the effects whose sound moves over time. The flanger and chorus read a DelayLine at a
 * fractional delay that bounce() walks back and forth between two limits, one step per frame. The
 * phaser and auto-wah recompute one filter coefficient from a shared Sweep every 32 frames and
 * advance its phase after each such block. Filter state is kept per channel in state_, while the
 * sweep and the delays move once for all channels.
 */
#include "sweep_effects.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tw::fx {

namespace {

constexpr float kMaxFeedback = 0.98f;
constexpr size_t kControlFrames = 32;  // the sweep moves the filters every this many frames
constexpr float kFlangerMinMs = 0.1f, kFlangerMaxMs = 5.0f;
constexpr float kChorusMaxMs = 6000.0f;
constexpr float kWahResonance = 3.0f;

// e.g. 5 ms at 44100 Hz is 220.5 frames.
float ms_to_frames(float ms, unsigned rate) { return ms * static_cast<float>(rate) / 1000.0f; }

// Moves `value` by `step` toward the end it is heading for, turning at either end.
void bounce(float &value, float &direction, float step, float low, float high) {
    // Each end is hit exactly and the direction flips there, so the value moves as a triangle
    // wave; a step larger than the range jumps from end to end.
    value += direction * step;
    if (value >= high) {
        value = high;
        direction = -1;
    } else if (value <= low) {
        value = low;
        direction = 1;
    }
}

}  // namespace

// --- flanger ----------------------------------------------------------------

Flanger::Flanger(unsigned rate, unsigned channels)
    : RecordEffect({0.699f, 0.002f, 0}), channels_(channels), min_delay_(ms_to_frames(kFlangerMinMs, rate)),
      max_delay_(ms_to_frames(kFlangerMaxMs, rate)), delay_(min_delay_) {
    // Two frames beyond the longest delay, leaving room for the interpolating read's second frame.
    line_.allocate(static_cast<size_t>(max_delay_) + 2, channels);
}

void Flanger::clamp() {
    params_.fWetDry = std::clamp(params_.fWetDry, 0.0f, 2.0f);
    params_.fSpeed = std::clamp(params_.fSpeed, 0.0f, 0.09f);
}

void Flanger::reset() {
    line_.clear();
    delay_ = min_delay_;
    direction_ = 1;
}

void Flanger::process(float *samples, size_t frames, unsigned channels, unsigned) {
    if (channels != channels_) return;
    const float wet = params_.fWetDry / 2, dry = 1 - wet;
    for (size_t i = 0; i < frames; ++i) {
        float *frame = samples + i * channels;
        // Pushing first makes delay 1 the frame just pushed, which is the current input.
        line_.push(frame);
        for (unsigned c = 0; c < channels; ++c) frame[c] = dry * frame[c] + wet * line_.at(c, delay_);
        // At 44100 Hz the delay runs from 4.41 to 220.5 frames; with fSpeed 0.002, one pass takes
        // about 108000 frames, near 2.45 s.
        bounce(delay_, direction_, params_.fSpeed, min_delay_, max_delay_);
    }
}

// --- chorus -----------------------------------------------------------------

Chorus::Chorus(unsigned rate, unsigned channels)
    : RecordEffect({0.5f, 0.4f, 0.5f, 1.0f, 10.0f, 1.0f, 0}), rate_(rate), channels_(channels), delay_ms_(1.0f) {
    // 6000 ms in frames plus two: the longest clamped sweep plus room for interpolation.
    line_.allocate(static_cast<size_t>(ms_to_frames(kChorusMaxMs, rate)) + 2, channels);
}

void Chorus::clamp() {
    clamp_mix(params_);
    params_.fFeedback = std::clamp(params_.fFeedback, -kMaxFeedback, kMaxFeedback);
    params_.fMinSweep = std::clamp(params_.fMinSweep, 0.0f, kChorusMaxMs);
    params_.fMaxSweep = std::clamp(params_.fMaxSweep, 0.0f, kChorusMaxMs);
    params_.fRate = std::clamp(params_.fRate, 0.0f, 100000.0f);
}

void Chorus::reset() {
    line_.clear();
    // The sweep restarts from its lower end; the smaller value is taken because fMinSweep may be
    // above fMaxSweep.
    delay_ms_ = std::min(params_.fMinSweep, params_.fMaxSweep);
    direction_ = 1;
}

void Chorus::process(float *samples, size_t frames, unsigned channels, unsigned) {
    if (channels != channels_) return;
    // The ends are sorted, so a record with fMinSweep above fMaxSweep still sweeps between them.
    const float low = std::min(params_.fMinSweep, params_.fMaxSweep);
    const float high = std::max(params_.fMinSweep, params_.fMaxSweep);
    // Converts fRate from ms per second into ms per frame: 1 ms per second at 44100 Hz moves the
    // delay by about 0.0000227 ms each frame.
    const float step_ms = params_.fRate / static_cast<float>(rate_);
    for (size_t i = 0; i < frames; ++i) {
        float *frame = samples + i * channels;
        // At least one frame back, so the read never reaches the slot that put() writes during
        // this frame.
        const float delay = std::max(1.0f, ms_to_frames(delay_ms_, rate_));
        for (unsigned c = 0; c < channels; ++c) {
            const float delayed = line_.at(c, delay);
            // Unlike the flanger, the chorus feeds the line with the input plus fFeedback times
            // the delayed sample.
            line_.put(c, frame[c] + params_.fFeedback * delayed);
            frame[c] = params_.fDryMix * frame[c] + params_.fWetMix * delayed;
        }
        line_.advance();
        bounce(delay_ms_, direction_, step_ms, low, high);
    }
    guard(samples, frames * channels);
}

// --- the sweep --------------------------------------------------------------

float Sweep::frequency(float base, float octaves, unsigned rate) const {
    // A raised cosine of the phase: 0 at phase 0 and 1 at phase 0.5, so the sweep slows near both
    // ends.
    const float position = 0.5f - 0.5f * std::cos(2 * std::numbers::pi_v<float> * phase_);
    // e.g. a base of 100 with 6 octaves goes from 100 Hz at phase 0 to 6400 Hz at phase 0.5.
    const float hz = base * std::exp2(octaves * position);
    // A base of 0 stays at 10 Hz; the upper bound keeps the filters' tan() below its pole at half
    // the rate.
    return std::clamp(hz, 10.0f, 0.45f * static_cast<float>(rate));
}

void Sweep::advance(float hz, unsigned rate, size_t frames) {
    // hz counts sweeps per second and frames / rate is the time covered; subtracting the floor
    // keeps the phase in 0..1.
    phase_ += hz * static_cast<float>(frames) / static_cast<float>(rate);
    phase_ -= std::floor(phase_);
}

// --- phaser -----------------------------------------------------------------

Phaser::Phaser(unsigned rate, unsigned channels)
    : RecordEffect({0.999f, -0.999f, -0.6f, 0.2f, 6.0f, 100.0f, 0}), rate_(rate), state_(channels) {}

namespace {

// The phaser and the auto-wah share their record.
void clamp_swept(BASS_FX_DSPPHASER &p) {
    // Clamps the mixes, feedback, rate, range and base frequency in place, for both the phaser and
    // the auto-wah.
    clamp_mix(p);
    p.fFeedback = std::clamp(p.fFeedback, -kMaxFeedback, kMaxFeedback);
    p.fRate = std::clamp(p.fRate, 0.0f, 10.0f);
    p.fRange = std::clamp(p.fRange, 0.0f, 10.0f);
    p.fFreq = std::clamp(p.fFreq, 0.0f, 1000.0f);
}

}  // namespace

void Phaser::clamp() { clamp_swept(params_); }

void Phaser::reset() {
    std::fill(state_.begin(), state_.end(), State{});
    sweep_.reset();
}

void Phaser::process(float *samples, size_t frames, unsigned channels, unsigned) {
    if (channels != state_.size()) return;
    // The coefficient is held for 32 frames at a time; the last block of a call takes whatever
    // frames remain.
    for (size_t start = 0; start < frames; start += kControlFrames) {
        const size_t n = std::min(kControlFrames, frames - start);
        const float t = std::tan(std::numbers::pi_v<float> * sweep_.frequency(params_.fFreq, params_.fRange, rate_) /
                                 static_cast<float>(rate_));
        // For any positive t, a lies between -1 and 1, which keeps each all-pass stable; t = 1, at
        // a quarter of the rate, gives a = 0.
        const float a = (t - 1) / (t + 1);
        for (unsigned c = 0; c < channels; ++c) {
            State &s = state_[c];
            for (size_t i = start; i < start + n; ++i) {
                float &x = samples[i * channels + c];
                // The previous output of the whole chain is fed back into its input.
                float v = x + params_.fFeedback * s.last;
                for (float &held : s.held) {
                    // Each stage is a first-order all-pass in transposed form; held carries v
                    // minus a times the output into the next sample.
                    const float y = a * v + held;
                    held = v - a * y;
                    v = y;
                }
                s.last = v;
                x = params_.fDryMix * x + params_.fWetMix * v;
            }
        }
        // The phase moves once per block, after every channel has used the same frequency; fRate
        // counts sweeps per second.
        sweep_.advance(params_.fRate, rate_, n);
    }
    guard(samples, frames * channels);
}

// --- auto-wah ---------------------------------------------------------------

AutoWah::AutoWah(unsigned rate, unsigned channels)
    : RecordEffect({0.5f, 1.5f, 0.5f, 1.0f, 4.3f, 50.0f, 0}), rate_(rate), state_(channels) {}

void AutoWah::clamp() { clamp_swept(params_); }

void AutoWah::reset() {
    std::fill(state_.begin(), state_.end(), State{});
    sweep_.reset();
}

void AutoWah::process(float *samples, size_t frames, unsigned channels, unsigned) {
    if (channels != state_.size()) return;
    // k is 1 / Q, here 1 / 3.
    const float k = 1 / kWahResonance;
    for (size_t start = 0; start < frames; start += kControlFrames) {
        const size_t n = std::min(kControlFrames, frames - start);
        // Trapezoidal state-variable filter: stable at any centre frequency.
        const float g = std::tan(std::numbers::pi_v<float> * sweep_.frequency(params_.fFreq, params_.fRange, rate_) /
                                 static_cast<float>(rate_));
        // Per-block coefficients from g, the prewarped tangent of the centre frequency; they are
        // shared by all channels.
        const float a1 = 1 / (1 + g * (g + k)), a2 = g * a1, a3 = g * a2;
        for (unsigned c = 0; c < channels; ++c) {
            State &s = state_[c];
            for (size_t i = start; i < start + n; ++i) {
                float &x = samples[i * channels + c];
                // Feedback adds the previous band-pass output to the input.
                const float v0 = x + params_.fFeedback * s.last;
                const float v3 = v0 - s.ic2;
                const float v1 = a1 * s.ic1 + a2 * v3;
                const float v2 = s.ic2 + a2 * s.ic1 + a3 * v3;
                // Each integrator state is updated trapezoidally, as twice its new output minus
                // its old state.
                s.ic1 = 2 * v1 - s.ic1;
                s.ic2 = 2 * v2 - s.ic2;
                s.last = k * v1;  // band-pass with unity gain at the centre
                x = params_.fDryMix * x + params_.fWetMix * s.last;
            }
        }
        // As in the phaser, the sweep moves by the frames just processed.
        sweep_.advance(params_.fRate, rate_, n);
    }
    guard(samples, frames * channels);
}

}  // namespace tw::fx
