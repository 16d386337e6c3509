/*
 * Feeds a stream from the caller: `read` asks the STREAMPROC for raw bytes in the channel's own
 * format and converts them to floats, and with no procedure it returns silence forever.
 * `set_handle` should come before the first read so the procedure gets the stream's handle.
 */
#include "user_stream_decoder.h"

#include <algorithm>

namespace tw {

UserStreamDecoder::UserStreamDecoder(const SampleFormat &format, STREAMPROC *proc, void *user)
    : format_(format), proc_(proc), user_(user) {
    info_.rate = format.rate;
    info_.channels = format.channels;
    info_.type_code = BASS_CTYPE_STREAM;
    info_.source_bits = static_cast<DWORD>(format.bytes_per_sample() * 8);
    info_.eight_bit_source = format.type == SampleType::UInt8;
}

size_t UserStreamDecoder::read(float *out, size_t frames) {
    if (!proc_) {
        std::fill(out, out + frames * info_.channels, 0.0f);
        return frames;
    }
    if (ended_) return 0;
    const size_t frame_bytes = format_.bytes_per_frame();
    raw_.resize(frames * frame_bytes);
    DWORD answer = proc_(handle_, raw_.data(), static_cast<DWORD>(raw_.size()), user_);
    if (answer & BASS_STREAMPROC_END) ended_ = true;
    // The end flag is masked off, the count is capped at the buffer, and it is rounded down to
    // whole frames, so a trailing partial frame is dropped.
    size_t got = std::min<size_t>(answer & ~BASS_STREAMPROC_END, raw_.size()) / frame_bytes;
    convert_to_float(raw_.data(), out, got * info_.channels, format_.type);
    return got;
}

bool UserStreamDecoder::seek(uint64_t frame) { return frame == 0 && !proc_; }

}  // namespace tw
