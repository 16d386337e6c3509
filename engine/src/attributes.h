// A playing channel's volume, pan and frequency, set at once or slid over
// a time, and what they make of each mixed block.
//
// Set from any thread; the mixer thread moves slides on block by block.
// One short lock; no callbacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "bass.h"

namespace tw {

// The left/right gains of the block being mixed (the mixer thread's): one
// pair throughout, or a pair per frame while they move; and those the
// previous block ended with, so a change made at once does not click.
struct BlockGains {
    explicit BlockGains(size_t max_frames) : ramp(max_frames * 2) {}
    std::vector<float> ramp;  // left, right per frame, while ramping
    float left = 1, right = 1;
    bool ramping = false;
    bool known = false;  // a block was mixed before
};

class Attributes {
public:
    explicit Attributes(unsigned source_rate) : source_rate_(source_rate) {}

    // The BASS_ChannelSet/GetAttributes values: freq 0 is the source rate,
    // -1 (volume -1, pan -101) leaves one as it is.
    bool set(int freq, int volume, int pan);
    void get(DWORD *freq, DWORD *volume, int *pan) const;
    bool slide(int freq, int volume, int pan, DWORD time_ms, unsigned output_rate);
    DWORD sliding() const;

    // --- the mixer thread, once per block of `frames` output frames ---
    // The block's gains (scaled by `scale`); moves the volume and pan slides on.
    void block_gains(size_t frames, float scale, BlockGains &gains);
    // Input frames the block stands for, in units of 1/output rate (Hz x
    // frames); moves the frequency slide on.
    uint64_t block_motion(size_t frames);

private:
    // A straight move from `from` to `to` over `total` output frames, of
    // which `elapsed` were mixed.
    struct Slide {
        bool active = false;
        double from = 0, to = 0;
        uint64_t total = 1, elapsed = 0;
        double at(uint64_t frames) const {
            return frames >= total ? to : from + (to - from) * static_cast<double>(frames) / static_cast<double>(total);
        }
    };

    const unsigned source_rate_;
    mutable std::mutex mutex_;
    // Guarded by mutex_:
    float volume_ = 1, pan_ = 0;
    double frequency_ = 0;  // 0: the source rate
    Slide slide_volume_, slide_pan_, slide_frequency_;
};

}  // namespace tw
