// A channel's output format and conversions between the engine's internal
// float samples and the 16-bit and 8-bit forms callers may ask for.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tw {

enum class SampleType { Float32, Int16, UInt8 };

struct SampleFormat {
    uint32_t rate = 44100;
    uint32_t channels = 2;
    SampleType type = SampleType::Int16;

    size_t bytes_per_sample() const {
        return type == SampleType::Float32 ? 4 : type == SampleType::Int16 ? 2 : 1;
    }
    size_t bytes_per_frame() const { return bytes_per_sample() * channels; }
    uint64_t bytes_from_frames(uint64_t frames) const { return frames * bytes_per_frame(); }
    uint64_t frames_from_bytes(uint64_t bytes) const { return bytes / bytes_per_frame(); }
};

// Float samples to `type`, as FFmpeg rounds: scaled, rounded to nearest, clipped.
void convert_from_float(const float *in, void *out, size_t samples, SampleType type);
void convert_to_float(const void *in, float *out, size_t samples, SampleType type);

}  // namespace tw
