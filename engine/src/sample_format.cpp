/*
 * Converts between the engine's float samples and a caller's Float32, Int16 or UInt8 samples, one
 * interleaved value at a time, so `samples` counts frames times channels. Float32 copies through
 * unchanged, while the integer forms scale by 32768 or 128 around their zero.
 */
#include "sample_format.h"

#include <cmath>
#include <cstring>

namespace tw {

void convert_from_float(const float *in, void *out, size_t samples, SampleType type) {
    switch (type) {
    case SampleType::Float32:
        std::memcpy(out, in, samples * sizeof(float));
        break;
    case SampleType::Int16: {
        auto *o = static_cast<int16_t *>(out);
        for (size_t i = 0; i < samples; ++i) {
            // lrintf rounds to nearest before clipping, so 1.0 gives 32768 and clips to 32767,
            // while -1.0 gives -32768 exactly.
            long v = std::lrintf(in[i] * 32768.0f);
            o[i] = static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
        }
        break;
    }
    case SampleType::UInt8: {
        auto *o = static_cast<uint8_t *>(out);
        for (size_t i = 0; i < samples; ++i) {
            // Silence sits at 128: 0.0 becomes 128, 1.0 gives 256 and clips to 255, and -1.0 gives
            // 0.
            long v = std::lrintf(in[i] * 128.0f) + 128;
            o[i] = static_cast<uint8_t>(v > 255 ? 255 : v < 0 ? 0 : v);
        }
        break;
    }
    }
}

void convert_to_float(const void *in, float *out, size_t samples, SampleType type) {
    switch (type) {
    case SampleType::Float32:
        std::memcpy(out, in, samples * sizeof(float));
        break;
    case SampleType::Int16: {
        auto *p = static_cast<const int16_t *>(in);
        for (size_t i = 0; i < samples; ++i) out[i] = p[i] * (1.0f / 32768.0f);
        break;
    }
    case SampleType::UInt8: {
        auto *p = static_cast<const uint8_t *>(in);
        // p[i] is promoted to int before the subtraction, so byte 0 maps to -1.0 and 255 to
        // 127/128.
        for (size_t i = 0; i < samples; ++i) out[i] = (p[i] - 128) * (1.0f / 128.0f);
        break;
    }
    }
}

}  // namespace tw
