// Ogg Vorbis. libvorbisfile, the reference decoder, gives the length (from
// the granule positions) and seeks exact to the sample, which FFmpeg's Ogg
// demuxer cannot promise (pages share positions, and the last page's
// timestamps are estimated). FFmpeg's decoder is twice as fast, so it
// decodes from the start until the first seek elsewhere; from then on
// libvorbisfile decodes, until a seek back to the start.
#pragma once

#include <memory>

#include "byte_source.h"
#include "decoder.h"
#include "ffmpeg_decoder.h"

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
    explicit VorbisDecoder(std::unique_ptr<ByteSource> source);
    size_t read_vorbisfile(float *out, size_t frames);
    struct State;
    std::unique_ptr<State> state_;
    SharedByteSource shared_;
    std::unique_ptr<ByteSource> source_;   // libvorbisfile's reader of the shared source
    std::unique_ptr<FFmpegDecoder> fast_;  // FFmpeg's decoder on a reader of its own
    bool use_fast_ = false;
    DecoderInfo info_;
    int64_t length_ = -1;
};

}  // namespace tw
