// Streams whose samples come from the caller (BASS_StreamCreate): a
// STREAMPROC asked for blocks in the channel's own sample format, or, with
// no procedure, endless silence.
#pragma once

#include <vector>

#include "decoder.h"
#include "sample_format.h"

namespace tw {

class UserStreamDecoder final : public Decoder {
public:
    UserStreamDecoder(const SampleFormat &format, STREAMPROC *proc, void *user);
    void set_handle(HSTREAM handle) { handle_ = handle; }

    const DecoderInfo &info() const override { return info_; }
    size_t read(float *out, size_t frames) override;
    bool seek(uint64_t frame) override;
    int64_t length() const override { return -1; }
    bool stalled() const override { return proc_ && !ended_; }

private:
    DecoderInfo info_;
    SampleFormat format_;
    STREAMPROC *proc_;
    void *user_;
    HSTREAM handle_ = 0;
    bool ended_ = false;
    std::vector<uint8_t> raw_;
};

}  // namespace tw
