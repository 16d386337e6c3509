/*
 * Mixes frames of any channel count into an interleaved stereo buffer: mono is copied to both
 * sides, stereo passes as is, and wider layouts are folded down by weights. One loop template
 * serves all three public calls, and its mode, fixed at compile time, either overwrites the
 * output, adds it with one gain per side, or adds it with a gain per frame and side.
 */
#include "stereo_mix.h"

namespace tw {

namespace {

// Folds a frame of more than two channels (FL FR FC LFE BL BR SL SR) into
// stereo, keeping the overall level.
inline void fold(const float *f, unsigned channels, float &l, float &r) {
    // The centre and each extra channel join at about -3 dB. Dividing by the summed weights keeps
    // a signal equal on every channel at its own level; with 6 channels the left weight is 1 +
    // 0.707 + 0.707 = 2.414.
    constexpr float kSide = 0.70710678f;
    float wl = 1, wr = 1;
    l = f[0] + kSide * f[2];
    r = f[1] + kSide * f[2];
    wl += kSide;
    wr += kSide;
    // From index 4, even channels go left and odd ones right.
    for (unsigned c = 4; c < channels; ++c) {  // channel 3 is the LFE
        if (c % 2 == 0) {
            l += kSide * f[c];
            wl += kSide;
        } else {
            r += kSide * f[c];
            wr += kSide;
        }
    }
    l /= wl;
    r /= wr;
}

enum class Mode { Copy, Add, AddWithGains };

template <Mode M>
void to_stereo(const float *in, size_t frames, unsigned channels, float gl, float gr, const float *gains,
               float *out) {
    for (size_t i = 0; i < frames; ++i) {
        float l, r;
        if (channels == 1) {
            l = r = in[i];
        } else if (channels == 2) {
            l = in[2 * i];
            r = in[2 * i + 1];
        } else {
            fold(in + i * channels, channels, l, r);
        }
        if constexpr (M == Mode::Add) {
            out[2 * i] += l * gl;
            out[2 * i + 1] += r * gr;
        } else if constexpr (M == Mode::AddWithGains) {
            // `gains` holds a left, right pair per frame, indexed like the output.
            out[2 * i] += l * gains[2 * i];
            out[2 * i + 1] += r * gains[2 * i + 1];
        } else {
            out[2 * i] = l;
            out[2 * i + 1] = r;
        }
    }
}

}  // namespace

void add_as_stereo(const float *in, size_t frames, unsigned channels, float left_gain, float right_gain,
                   float *stereo_out) {
    to_stereo<Mode::Add>(in, frames, channels, left_gain, right_gain, nullptr, stereo_out);
}

void add_as_stereo(const float *in, size_t frames, unsigned channels, const float *gains, float *stereo_out) {
    to_stereo<Mode::AddWithGains>(in, frames, channels, 1, 1, gains, stereo_out);
}

void copy_as_stereo(const float *in, size_t frames, unsigned channels, float *stereo_out) {
    to_stereo<Mode::Copy>(in, frames, channels, 1, 1, nullptr, stereo_out);
}

}  // namespace tw
