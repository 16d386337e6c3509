/*
 * Implements the delay-line effects: a fixed-frame echo, the seconds-based echo 2 and echo 3, and
 * a Schroeder reverb. Each constructor sizes its buffers for the largest delay its clamp() allows,
 * so later parameter changes never reallocate. The echoes drive their DelayLine through
 * run_echo_line. The reverb keeps four combs and two all-passes per channel, and changed()
 * recomputes the comb lengths after every set_parameters. Each process() leaves a block with a
 * different channel count untouched and ends with guard().
 */
#include "delay_effects.h"

#include <algorithm>
#include <cmath>

namespace tw::fx {

namespace {

constexpr float kEchoRepeat = 0.35f;    // each repeat of the echo, relative to the one before
constexpr float kMaxFeedback = 0.98f;   // keeps feedback loops decaying
constexpr float kMaxSeconds = 6.0f;

// Rounds to the nearest frame, then keeps the result between 1 and the line's longest delay; e.g.
// 0.5 s at 44100 Hz gives 22050 frames, and 0 s gives 1.
size_t seconds_to_frames(float seconds, unsigned rate, size_t max) {
    return std::clamp<size_t>(static_cast<size_t>(std::lround(seconds * static_cast<float>(rate))), 1, max);
}

}  // namespace

// --- echo -------------------------------------------------------------------

Echo::Echo(unsigned, unsigned channels) : RecordEffect({0.5f, 7000}), channels_(channels) {
    // 30000 frames is the top of lDelay's clamp range, so any clamped delay fits in the line.
    line_.allocate(30000, channels);
}

void Echo::clamp() {
    params_.fLevel = std::clamp(params_.fLevel, 0.0f, 2.0f);
    params_.lDelay = std::clamp(params_.lDelay, 1200, 30000);
}

void Echo::process(float *samples, size_t frames, unsigned channels, unsigned) {
    // The line was sized for the channel count given at construction; a block with any other
    // layout passes through unprocessed.
    if (channels != channels_) return;
    // lDelay is used directly as a count of frames; the dry signal stays at full level, and each
    // repeat is fed back at kEchoRepeat of the one before.
    run_echo_line(line_, samples, frames, channels, static_cast<size_t>(params_.lDelay), 1.0f, params_.fLevel,
                  kEchoRepeat);
    guard(samples, frames * channels);
}

// --- echo 2 and echo 3 ---------------------------------------------------------

template <class R>
SecondsEcho<R>::SecondsEcho(const R &defaults, unsigned rate, unsigned channels)
    : RecordEffect<R, true>(defaults), rate_(rate), channels_(channels) {
    // Six seconds of frames, matching the fDelay clamp: 264600 frames at 44100 Hz.
    line_.allocate(static_cast<size_t>(kMaxSeconds * static_cast<float>(rate)), channels);
}

template <class R>
void SecondsEcho<R>::clamp() {
    R &p = this->params_;
    clamp_mix(p);
    // Only a record with an fFeedback member gets this line; the requires test drops it for echo 3
    // at compile time.
    if constexpr (requires { p.fFeedback; }) p.fFeedback = std::clamp(p.fFeedback, -kMaxFeedback, kMaxFeedback);
    p.fDelay = std::clamp(p.fDelay, 0.0f, kMaxSeconds);
}

template <class R>
void SecondsEcho<R>::process(float *samples, size_t frames, unsigned channels, unsigned) {
    if (channels != channels_) return;
    const R &p = this->params_;
    float feedback = 0;
    // Echo 3 keeps feedback at 0, so nothing is fed back and it gives a single echo.
    if constexpr (requires { p.fFeedback; }) feedback = p.fFeedback;
    run_echo_line(line_, samples, frames, channels, seconds_to_frames(p.fDelay, rate_, line_.max_delay()), p.fDryMix,
                  p.fWetMix, feedback);
    this->guard(samples, frames * channels);
}

template class SecondsEcho<BASS_FX_DSPECHO2>;
template class SecondsEcho<BASS_FX_DSPECHO3>;

// --- reverb -----------------------------------------------------------------

namespace {

// Comb lengths as parts of lDelay / 4, mutually prime-ish so echoes do not pile up.
constexpr std::array<float, 4> kCombParts = {1.0f, 1.087f, 1.179f, 1.269f};
constexpr std::array<size_t, 2> kAllPassLengths = {556, 441};
constexpr float kCombFeedback = 0.84f;
constexpr float kCombDamping = 0.2f;
constexpr float kAllPassGain = 0.5f;
constexpr float kWetScale = 0.25f;
constexpr size_t kStereoSpread = 23;

}  // namespace

Reverb::Reverb(unsigned, unsigned channels)
    : RecordEffect({0.5f, 7000}), channels_(channels), combs_(channels), allpasses_(channels) {
    // Sized for the largest clamped lDelay: 10000 / 4 is 2500 in integer arithmetic, and times
    // 1.269 that gives 3172 frames; 23 per channel and one more are added, so every comb length
    // changed() computes stays below it.
    const size_t longest = static_cast<size_t>(10000 / 4 * kCombParts.back()) + kStereoSpread * channels + 1;
    for (unsigned c = 0; c < channels; ++c) {
        for (auto &comb : combs_[c]) comb.buffer.assign(longest, 0.0f);
        for (size_t k = 0; k < 2; ++k) allpasses_[c][k].buffer.assign(kAllPassLengths[k] + kStereoSpread * channels, 0.0f);
    }
    // Sets the comb lengths from the default lDelay; without this call each comb would keep length
    // 1.
    changed();
}

void Reverb::clamp() {
    params_.fLevel = std::clamp(params_.fLevel, 0.0f, 2.0f);
    params_.lDelay = std::clamp(params_.lDelay, 1200, 10000);
}

void Reverb::changed() {
    for (unsigned c = 0; c < channels_; ++c)
        for (size_t k = 0; k < 4; ++k) {
            Comb &comb = combs_[c][k];
            // With lDelay 7000, the first channel's combs are 1750, 1902, 2063 and 2220 frames;
            // each further channel adds 23 frames to all four.
            comb.length = static_cast<size_t>(static_cast<float>(params_.lDelay) / 4 * kCombParts[k]) + kStereoSpread * c;
            // When the new length is shorter, this brings the read position back inside the comb.
            comb.at %= comb.length;
        }
}

void Reverb::reset() {
    for (auto &channel : combs_)
        for (auto &comb : channel) {
            std::fill(comb.buffer.begin(), comb.buffer.end(), 0.0f);
            comb.damped = 0;
        }
    for (auto &channel : allpasses_)
        for (auto &ap : channel) std::fill(ap.buffer.begin(), ap.buffer.end(), 0.0f);
}

void Reverb::process(float *samples, size_t frames, unsigned channels, unsigned) {
    if (channels != channels_) return;
    for (unsigned c = 0; c < channels; ++c) {
        auto &combs = combs_[c];
        auto &allpasses = allpasses_[c];
        for (size_t i = 0; i < frames; ++i) {
            float &x = samples[i * channels + c];
            float sum = 0;
            for (Comb &comb : combs) {
                const float out = comb.buffer[comb.at];
                // A one-pole low-pass on the comb's output, so higher frequencies die away faster
                // on each trip around the loop.
                comb.damped = out * (1 - kCombDamping) + comb.damped * kCombDamping;
                // The slot is read before it is overwritten, so each comb gives back what it
                // stored length frames earlier: that input plus its damped feedback.
                comb.buffer[comb.at] = x + comb.damped * kCombFeedback;
                comb.at = (comb.at + 1) % comb.length;
                sum += out;
            }
            for (size_t k = 0; k < 2; ++k) {
                AllPass &ap = allpasses[k];
                // The all-pass lengths are fixed and do not follow lDelay; only the per-channel
                // spread changes them.
                const size_t length = kAllPassLengths[k] + kStereoSpread * c;
                const float held = ap.buffer[ap.at];
                ap.buffer[ap.at] = sum + held * kAllPassGain;
                sum = held - sum * kAllPassGain;
                ap.at = (ap.at + 1) % length;
            }
            // The reverb is added on top of the dry sample; fLevel 1 adds a quarter of the
            // filtered sum.
            x += params_.fLevel * kWetScale * sum;
        }
    }
    guard(samples, frames * channels);
}

}  // namespace tw::fx
