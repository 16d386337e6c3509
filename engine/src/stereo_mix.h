// Turns a channel's frames (any channel count) into stereo and adds them to
// the mix with left and right gains.
#pragma once

#include <cstddef>

namespace tw {

void add_as_stereo(const float *in, size_t frames, unsigned channels, float left_gain, float right_gain,
                   float *stereo_out);
// The same with gains per frame: `gains` holds left, right for each frame.
void add_as_stereo(const float *in, size_t frames, unsigned channels, const float *gains, float *stereo_out);
// The same, replacing instead of adding.
void copy_as_stereo(const float *in, size_t frames, unsigned channels, float *stereo_out);

}  // namespace tw
