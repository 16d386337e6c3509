// A stage between a channel's decoded audio and its DSP chain that may
// change how much audio there is: the tempo add-on's time-stretcher.
//
// It runs where the DSP chain runs (at mix time for a playing channel), so
// a change to it is heard one server buffer later although a whole second
// is decoded ahead. Positions stay in the source's frames: the stage says
// which source frames each block it answers stands for.
//
// Contract: every call comes with the owning channel's stage lock held (the
// mixer takes it for render(), the API for parameter changes), so calls never
// overlap; render() allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tw {

// What a stage pulls its input from: decoded frames in order.
class StageInput {
public:
    virtual ~StageInput() = default;
    // Up to `frames` interleaved frames; fewer when nothing more is ready.
    virtual size_t pull(float *out, size_t frames) = 0;
    // No frame will come any more (until the next reset).
    virtual bool ended() const = 0;
};

class Stage {
public:
    virtual ~Stage() = default;
    // Writes up to `frames` frames to `out` and answers how many; sets the
    // range of source frames [pos_begin, pos_end) that they stand for.
    virtual size_t render(float *out, size_t frames, StageInput &input, uint64_t &pos_begin, uint64_t &pos_end) = 0;
    // Drops everything held; the next input frame is source frame `position`.
    virtual void reset(uint64_t position) = 0;
    // The source frame the next output frame stands for.
    virtual uint64_t position() const = 0;
    // Output is still to come although the input has ended.
    virtual bool holding() const = 0;
};

}  // namespace tw
