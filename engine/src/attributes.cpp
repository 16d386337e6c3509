/*
 * Keeps a channel's frequency, volume and pan behind one mutex. set changes them at once, slide
 * moves them gradually, and get and sliding read them back. The mixer thread calls block_gains and
 * block_motion once per block, and each one advances the slides it covers, so the values that get
 * reports move as blocks are mixed. Volume is stored as a 0..1 fraction, pan as -1..1, and
 * frequency in Hz, where 0 stands for the source rate.
 */
#include "attributes.h"

#include <algorithm>
#include <cmath>

namespace tw {

// Ranges are checked before the lock is taken. freq 0 is accepted here and means the source rate;
// slide's check has no such case. Setting a value cancels any slide of that same value.
bool Attributes::set(int freq, int volume, int pan) {
    if ((freq != -1 && freq != 0 && (freq < 100 || freq > 200000)) || (volume != -1 && (volume < 0 || volume > 100)) ||
        (pan != -101 && (pan < -100 || pan > 100)))
        return false;
    std::lock_guard lock(mutex_);
    if (freq != -1) {
        frequency_ = freq;
        slide_frequency_.active = false;
    }
    if (volume != -1) {
        volume_ = static_cast<float>(volume) / 100.0f;
        slide_volume_.active = false;
    }
    if (pan != -101) {
        pan_ = static_cast<float>(pan) / 100.0f;
        slide_pan_.active = false;
    }
    return true;
}

void Attributes::get(DWORD *freq, DWORD *volume, int *pan) const {
    std::lock_guard lock(mutex_);
    // A stored frequency of 0 reports the source rate, so a 44100 Hz source that was never set
    // answers 44100.
    if (freq) *freq = static_cast<DWORD>(std::lround(frequency_ ? frequency_ : source_rate_));
    if (volume) *volume = static_cast<DWORD>(std::lround(volume_ * 100));
    if (pan) *pan = static_cast<int>(std::lround(pan_ * 100));
}

bool Attributes::slide(int freq, int volume, int pan, DWORD time_ms, unsigned output_rate) {
    if ((freq != -1 && (freq < 100 || freq > 200000)) || (volume != -1 && (volume < 0 || volume > 100)) ||
        (pan != -101 && (pan < -100 || pan > 100)))
        return false;
    // The slide length in output frames, at least 1, so that a time of 0 completes in the next
    // block and Slide::at never divides by zero. For example, 500 ms at 48000 Hz gives 24000
    // frames.
    const uint64_t frames = std::max<uint64_t>(1, uint64_t{time_ms} * output_rate / 1000);
    auto start = [&](Slide &s, double from, double to) { s = {true, from, to, frames, 0}; };
    std::lock_guard lock(mutex_);
    // Each slide starts from the current value, and a frequency of 0 starts it from the source
    // rate.
    if (freq != -1) start(slide_frequency_, frequency_ ? frequency_ : source_rate_, freq);
    if (volume != -1) start(slide_volume_, volume_, volume / 100.0);
    if (pan != -101) start(slide_pan_, pan_, pan / 100.0);
    return true;
}

DWORD Attributes::sliding() const {
    std::lock_guard lock(mutex_);
    return (slide_frequency_.active ? BASS_SLIDE_FREQ : 0) | (slide_volume_.active ? BASS_SLIDE_VOL : 0) |
           (slide_pan_.active ? BASS_SLIDE_PAN : 0);
}

void Attributes::block_gains(size_t frames, float scale, BlockGains &g) {
    auto gains = [scale](float volume, float pan, float &l, float &r) {
        // Linear pan: pan 0.5 gives left = volume*scale*0.5 and right = volume*scale, while pan 0
        // leaves both at full.
        l = volume * scale * (pan > 0 ? 1 - pan : 1);
        r = volume * scale * (pan < 0 ? 1 + pan : 1);
    };
    const float last_left = g.left, last_right = g.right;
    std::lock_guard lock(mutex_);
    if (slide_volume_.active || slide_pan_.active) {
        // Frame i of the block has moved i + 1 frames on.
        for (size_t i = 0; i < frames; ++i) {
            // The last frame of the block uses elapsed + frames, which is exactly where the value
            // stored after the loop lands, so the next block continues without a jump.
            const float v = slide_volume_.active ? static_cast<float>(slide_volume_.at(slide_volume_.elapsed + i + 1))
                                                 : volume_;
            const float p = slide_pan_.active ? static_cast<float>(slide_pan_.at(slide_pan_.elapsed + i + 1)) : pan_;
            gains(v, p, g.ramp[2 * i], g.ramp[2 * i + 1]);
        }
        for (Slide *s : {&slide_volume_, &slide_pan_}) {
            if (!s->active) continue;
            s->elapsed += frames;
            // Once elapsed reaches total, at() answers `to` exactly, so the slide ends precisely
            // on its target.
            s->active = s->elapsed < s->total;
            (s == &slide_volume_ ? volume_ : pan_) = static_cast<float>(s->at(s->elapsed));
        }
        g.ramping = true;
        // The last frame's pair is kept for the next block's comparison. This needs frames >= 1.
        g.left = g.ramp[2 * (frames - 1)];
        g.right = g.ramp[2 * (frames - 1) + 1];
    } else {
        gains(volume_, pan_, g.left, g.right);
        // There is no ramp on the very first block (known is false), so a channel does not fade in
        // from the default 1, 1.
        g.ramping = g.known && (g.left != last_left || g.right != last_right);
        // A change made at once is spread over the block, so it does not click.
        for (size_t i = 0; g.ramping && i < frames; ++i) {
            // a runs from 1/frames up to 1; with 4 frames it takes 0.25, 0.5, 0.75 and 1, ending
            // on the new gains.
            const float a = static_cast<float>(i + 1) / static_cast<float>(frames);
            g.ramp[2 * i] = last_left + (g.left - last_left) * a;
            g.ramp[2 * i + 1] = last_right + (g.right - last_right) * a;
        }
    }
    g.known = true;
}

uint64_t Attributes::block_motion(size_t frames) {
    std::lock_guard lock(mutex_);
    if (!slide_frequency_.active) {
        const double rate = frequency_ ? frequency_ : source_rate_;
        // For example, 44100 Hz over a 512-frame block gives 22579200 units.
        return static_cast<uint64_t>(std::llround(rate * static_cast<double>(frames)));
    }
    // The frequency moves frame by frame: the block stands for its integral,
    // rounded where the slide started, so the rounding never adds up.
    Slide &s = slide_frequency_;
    auto integral = [&s](uint64_t x) {  // Hz x output frames from the slide's start
        const double t = static_cast<double>(std::min(x, s.total));
        // The area under the linear ramp: from*t + (to-from)*t²/(2*total), plus `to` for each
        // frame past total. For 40000→48000 Hz over 1000 frames, x = 1000 gives 40000000 + 4000000
        // = 44000000.
        const double whole = s.from * t + (s.to - s.from) * t * t / (2.0 * static_cast<double>(s.total));
        return whole + s.to * static_cast<double>(x - std::min(x, s.total));
    };
    // Rounding the running totals and subtracting means the units summed over all blocks equal the
    // rounded whole integral, so no drift builds up.
    const uint64_t units = static_cast<uint64_t>(std::llround(integral(s.elapsed + frames))) -
                           static_cast<uint64_t>(std::llround(integral(s.elapsed)));
    s.elapsed += frames;
    s.active = s.elapsed < s.total;
    // frequency_ follows the slide, so get and any later slide start from the current rate.
    frequency_ = s.at(s.elapsed);
    return units;
}

}  // namespace tw
