// The effect DSPs of libbass_fx.so. Each keeps its parameters in the
// record of its type (bass_addons.h), its signal state per audio channel,
// and its buffers sized once for the channel it is set on, so process()
// allocates nothing. Parameters are clamped to ranges where the effect is
// stable; a state that still goes non-finite is cleared.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "bass_addons.h"
#include "effect.h"

namespace tw::fx {

// False when the block holds a NaN or an infinity.
bool block_is_finite(const float *samples, size_t count);

// Answers a new effect of a DSP type with its default parameters, or null
// for a type that does not exist.
std::unique_ptr<Effect> make_dsp_effect(int type, unsigned rate, unsigned channels);

// An effect whose parameters are a record of type R; `Reserved` tells
// whether R ends in a reserved integer that is neither read nor written.
template <class R, bool Reserved>
class RecordEffect : public Effect {
public:
    bool set_parameters(const void *record) final {
        std::memcpy(&params_, record, kBytes);
        clamp();
        changed();
        return true;
    }
    bool get_parameters(void *record) const final {
        std::memcpy(record, &params_, kBytes);
        return true;
    }

protected:
    explicit RecordEffect(const R &defaults) : params_(defaults) {}
    virtual void clamp() = 0;
    virtual void changed() {}
    // A block that went non-finite clears the effect's state and is silenced.
    void guard(float *samples, size_t count) {
        if (block_is_finite(samples, count)) return;
        reset();
        std::fill(samples, samples + count, 0.0f);
    }
    R params_;

private:
    static constexpr size_t kBytes = sizeof(R) - (Reserved ? sizeof(int) : 0);
};

// Dry and wet mixes of a record, -2..2.
template <class R>
void clamp_mix(R &record) {
    record.fDryMix = std::clamp(record.fDryMix, -2.0f, 2.0f);
    record.fWetMix = std::clamp(record.fWetMix, -2.0f, 2.0f);
}

// Interleaved frames kept for delays up to a fixed length.
class DelayLine {
public:
    void allocate(size_t max_delay, unsigned channels);
    void clear();
    size_t max_delay() const { return size_ - 1; }
    // Sample of channel c written `delay` frames ago (1 = the last one).
    float at(unsigned c, size_t delay) const { return buffer_[((write_ + size_ - delay) % size_) * channels_ + c]; }
    // The same, `delay` frames ago with a fractional part (linear).
    float at(unsigned c, float delay) const;
    void push(const float *frame);
    void put(unsigned c, float value) { buffer_[write_ * channels_ + c] = value; }
    void advance() { write_ = (write_ + 1) % size_; }

private:
    std::vector<float> buffer_;
    size_t size_ = 1, write_ = 0;
    unsigned channels_ = 1;
};

// dry * x + wet * (the line `delay` frames back), the line fed with
// x + feedback * what it gives back.
void run_echo_line(DelayLine &line, float *samples, size_t frames, unsigned channels, size_t delay, float dry,
                   float wet, float feedback);

}  // namespace tw::fx
