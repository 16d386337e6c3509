// Ogg Vorbis through libvorbisfile, the reference decoder: its lengths come
// from the granule positions and its seeks are exact to the sample, which
// FFmpeg's Ogg demuxer cannot promise (pages share positions, and the last
// page's timestamps are estimated).
#pragma once

#include <memory>

#include "byte_source.h"
#include "decoder.h"

namespace tw {

class VorbisDecoder final : public Decoder {
public:
    // Takes the source only when it holds Ogg Vorbis; otherwise leaves it
    // (rewound) to the caller and answers null.
    static std::unique_ptr<VorbisDecoder> open(std::unique_ptr<ByteSource> &source);
    ~VorbisDecoder() override;

    const DecoderInfo &info() const override { return info_; }
    size_t read(float *out, size_t frames) override;
    bool seek(uint64_t frame) override;
    int64_t length() const override { return length_; }
    int64_t file_position(DWORD mode) const override;

private:
    VorbisDecoder() = default;
    struct State;
    std::unique_ptr<State> state_;
    std::unique_ptr<ByteSource> source_;
    DecoderInfo info_;
    int64_t length_ = -1;
};

}  // namespace tw
