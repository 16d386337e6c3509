// An effect that runs in a channel's DSP chain on float samples: the
// parametric equalizer here, the add-ons' DSPs too.
//
// Contract: process() runs on the mixer thread (or the thread reading a
// decoding channel) with the chain's effects lock held, allocates nothing
// and keeps its state per channel of audio. Parameter calls take the same
// lock, so they never race with process().
#pragma once

#include <cstddef>

namespace tw {

class Effect {
public:
    virtual ~Effect() = default;
    virtual void process(float *samples, size_t frames, unsigned channels, unsigned rate) = 0;
    virtual bool set_parameters(const void *record) = 0;
    virtual bool get_parameters(void *record) const = 0;
    // Forget the signal history, e.g. after a seek.
    virtual void reset() {}
};

}  // namespace tw
