// The buffers the drawers read. A sample buffer holds stereo frames as
// 32-bit elements, the left 16-bit sample in the low half and the right in
// the high half; a spectrum buffer holds FFT magnitudes.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace vis {

constexpr size_t kSampleElements = 2048;
constexpr size_t kSpectrumValues = 513;

inline uint32_t sample_pair(int16_t left, int16_t right) {
    return static_cast<uint16_t>(left) | static_cast<uint32_t>(static_cast<uint16_t>(right)) << 16;
}

// Element k of a drawer's buffer; past either end (a large Step) it reads
// as silence.
template <class Buffer>
auto element_at(const Buffer &buffer, long k) {
    return k >= 0 && k < static_cast<long>(buffer.size()) ? buffer[k] : typename Buffer::value_type{};
}

// left + right of a pair: -65536 .. 65534.
inline int pair_sum(uint32_t pair) { return static_cast<int16_t>(pair & 0xFFFF) + static_cast<int16_t>(pair >> 16); }

// How far a pair moves a trace: trunc(v / 131070 x amplitude), at most about
// half of `amplitude` either way.
inline int deflection(uint32_t pair, int amplitude) {
    return static_cast<int>(std::trunc(pair_sum(pair) / 131070.0 * amplitude));
}

}  // namespace vis
