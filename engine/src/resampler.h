// Stereo float resampling by a ratio that may change at any block without
// losing its place: one windowed-sinc interpolator reads a buffer of input
// frames at a time t that advances by a step per output frame, and a change
// of step only changes how fast t moves from then on. Nothing held is
// dropped, so a rate change is heard as a change of pitch, never as a click.
//
// Time is exact: t is an input frame index plus a fraction in units of
// 1/den (den is the output rate), and a block advances it by a whole number
// of such units, so the input frames consumed are exactly those the rates in
// force stand for, however often the rate changes.
//
// Input frames are numbered by the caller (any origin); each push() appends
// after the last. An output frame at t reads the input frames around t
// (half the filter's width on either side), so rendering runs that far
// behind the input pushed. While the step is 1 and t is on a frame, output
// frames are the input frames themselves.
//
// Not thread-safe; allocates only in its constructor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tw {

class Resampler {
public:
    Resampler();

    // Empties it; the next frame pushed is input frame `index`, t is on it,
    // and the `frames` frames of `past` (stereo, may be null for silence)
    // are the input just before it.
    void reset(uint64_t index, const float *past = nullptr, size_t frames = 0);

    // Input frames push() takes now.
    size_t room();
    // Appends frames after input_end(); at most room().
    void push(const float *stereo, size_t frames);
    uint64_t input_end() const { return origin_ + count_; }

    // The next `frames` output frames advance t by `units`/`den` input
    // frames together, spread evenly over them.
    void set_motion(uint64_t units, size_t frames, unsigned den);

    // Renders up to `frames` frames to `out` (stereo), stopping before an
    // output frame whose input frame (the whole part of t) is at or past
    // `limit` or past the input, or whose window is not all pushed yet;
    // with `ended`, the input is followed by silence and the output stops
    // where it ends. Answers the frames written.
    size_t render(float *out, size_t frames, uint64_t limit, bool ended);

    // t: its whole input frame and its fraction in units of 1/den.
    uint64_t index() const { return index_; }
    uint64_t fraction() const { return num_; }
    // Input frames after the last pushed that the next output frame needs
    // (0 when it can be rendered now).
    size_t missing() const;
    // Input frames pushed and not passed yet by t.
    uint64_t pending() const { return input_end() > index_ ? input_end() - index_ : 0; }

    static constexpr size_t kMaxTaps = 128;

private:
    // Chooses the filter for input frames per output frame `step`: when
    // `exact` (the step is the same for every frame of the block) and the
    // fractions of t are few, one row for each; else rows to interpolate
    // between.
    void choose_filter(double step, bool exact);
    // Fills a row of taps_ coefficients for t at `fraction` past a frame.
    void fill_row(float *row, double fraction) const;

    std::vector<float> buffer_;  // stereo input frames, the first at origin_
    uint64_t origin_ = 0;
    size_t count_ = 0;
    size_t padded_ = 0;  // silent frames after the input, once it ended

    uint64_t index_ = 0, num_ = 0;
    unsigned den_ = 1;
    // The block's motion per frame: whole_ frames and part_ units, and r_
    // units more spread over n_ frames (acc_ counts towards the next).
    uint64_t whole_ = 1, part_ = 0, r_ = 0, n_ = 1, acc_ = 0;
    double step_ = 1;  // input frames per output frame on average

    // The filter: rows of taps_ coefficients, each stored twice (left,
    // right) so a row multiplies interleaved stereo directly.
    std::vector<float> table_;
    size_t taps_ = 0;
    double table_scale_ = 0;  // the step the filter was made for (1: not lowering the band)
    // With exact rows (rows_ > 0) row i is for fraction base_ + i x spacing_
    // units and t is on row_; otherwise evenly spaced rows from 0 to 1 frame.
    uint64_t rows_ = 0, spacing_ = 0, base_ = 0, row_ = 0, row_step_ = 0;
    unsigned rows_den_ = 0;
};

}  // namespace tw
