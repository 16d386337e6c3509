// A decoder that reads another channel, a decoding one: the source of the
// add-ons' streams built on top of a channel (tempo). Lengths, positions,
// tags and file positions are the source's.
#pragma once

#include <memory>

#include "channel.h"
#include "decoder.h"

namespace tw {

class ChannelSourceDecoder final : public Decoder {
public:
    explicit ChannelSourceDecoder(std::shared_ptr<Channel> source);

    const DecoderInfo &info() const override { return info_; }
    size_t read(float *out, size_t frames) override { return source_->decode(out, frames); }
    bool seek(uint64_t frame) override;
    int64_t length() const override;
    int64_t file_position(DWORD mode) const override { return source_->file_position(mode); }
    const char *tags(DWORD kind) const override { return source_->tags(kind); }

private:
    std::shared_ptr<Channel> source_;
    DecoderInfo info_;
};

}  // namespace tw
