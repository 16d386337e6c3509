/*
 * Builds the effect DSPs by type and holds the delay-line helpers they share. make_dsp_effect maps
 * each type number to its class. DelayLine keeps interleaved frames in a ring whose write position
 * moves once per frame, and run_echo_line drives one through a block for the echo effects.
 */
#include "dsp_effects.h"

#include <cmath>

#include "delay_effects.h"
#include "filter_effects.h"
#include "sweep_effects.h"

namespace tw::fx {

std::unique_ptr<Effect> make_dsp_effect(int type, unsigned rate, unsigned channels) {
    switch (type) {
    case BASS_FX_DSPFX_ECHO: return std::make_unique<Echo>(rate, channels);
    case BASS_FX_DSPFX_FLANGER: return std::make_unique<Flanger>(rate, channels);
    case BASS_FX_DSPFX_REVERB: return std::make_unique<Reverb>(rate, channels);
    case BASS_FX_DSPFX_LPF: return std::make_unique<LowPass>(rate, channels);
    case BASS_FX_DSPFX_DAMP: return std::make_unique<Dampening>(rate, channels);
    case BASS_FX_DSPFX_AUTOWAH: return std::make_unique<AutoWah>(rate, channels);
    // Echo 2 and echo 3 get their default records here; the other types set theirs in their own
    // constructors.
    case BASS_FX_DSPFX_ECHO2: return std::make_unique<Echo2>(BASS_FX_DSPECHO2{0.999f, 0.999f, -0.3f, 0.8f, 0}, rate, channels);
    case BASS_FX_DSPFX_PHASER: return std::make_unique<Phaser>(rate, channels);
    case BASS_FX_DSPFX_ECHO3: return std::make_unique<Echo3>(BASS_FX_DSPECHO3{0.5f, 0.699f, 0.899f, 0}, rate, channels);
    case BASS_FX_DSPFX_CHORUS: return std::make_unique<Chorus>(rate, channels);
    // Null tells the caller that the type is unknown.
    default: return nullptr;
    }
}

void DelayLine::allocate(size_t max_delay, unsigned channels) {
    // One slot more than the longest delay, so a read max_delay frames back never lands on the
    // slot being written.
    size_ = max_delay + 1;
    channels_ = channels;
    buffer_.assign(size_ * channels, 0.0f);
    write_ = 0;
}

void DelayLine::clear() {
    std::fill(buffer_.begin(), buffer_.end(), 0.0f);
    write_ = 0;
}

float DelayLine::at(unsigned c, float delay) const {
    const float whole = std::floor(delay);
    const float frac = delay - whole;
    const size_t d = static_cast<size_t>(whole);
    // The second sample is one frame older; at the end of the line the same frame is used twice
    // rather than reading past it.
    const float a = at(c, d), b = at(c, d + 1 < size_ ? d + 1 : d);
    return a + (b - a) * frac;
}

void DelayLine::push(const float *frame) {
    std::memcpy(&buffer_[write_ * channels_], frame, channels_ * sizeof(float));
    advance();
}

void run_echo_line(DelayLine &line, float *samples, size_t frames, unsigned channels, size_t delay, float dry,
                   float wet, float feedback) {
    for (size_t i = 0; i < frames; ++i) {
        float *frame = samples + i * channels;
        for (unsigned c = 0; c < channels; ++c) {
            // The delayed sample is read before this frame's slot is written, and the line is then
            // fed the input plus feedback times that delayed sample.
            const float delayed = line.at(c, delay);
            line.put(c, frame[c] + feedback * delayed);
            frame[c] = dry * frame[c] + wet * delayed;
        }
        // Advances once per frame, after every channel, because each slot holds a whole
        // interleaved frame.
        line.advance();
    }
}

bool block_is_finite(const float *samples, size_t count) {
    float sum = 0;
    for (size_t i = 0; i < count; ++i) sum += samples[i] * 0.0f;  // NaN or inf makes it NaN
    // Any comparison with NaN is false, so a non-finite sample makes this false; an empty block
    // sums to 0 and counts as finite.
    return sum == 0.0f;
}

}  // namespace tw::fx
