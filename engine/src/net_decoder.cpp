#include "net_decoder.h"

#include <algorithm>
#include <string_view>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace tw {

namespace {

// More than the largest packet of the formats played (Ogg pages included),
// so a decode that starts never waits for the network.
constexpr size_t kReadyBytes = 16 * 1024;
constexpr int kReadAhead = 4096;

// The stream as the decoder reads it: forward only.
class NetReader final : public ByteSource {
public:
    explicit NetReader(std::shared_ptr<NetSource> net) : net_(std::move(net)) {}
    int64_t read(void *buffer, size_t size) override {
        const int64_t n = net_->read(buffer, size);
        if (n > 0) position_ += n;
        return n;
    }
    bool seek(int64_t position) override { return position == position_; }
    int64_t position() const override { return position_; }
    int64_t size() const override { return -1; }

private:
    std::shared_ptr<NetSource> net_;
    int64_t position_ = 0;
};

DWORD net_format(const char *demuxer, int codec) {
    const std::string_view name = demuxer;
    if (codec == AV_CODEC_ID_MP3) return BASS_CTYPE_STREAM_MP3;
    if (codec == AV_CODEC_ID_MP2) return BASS_CTYPE_STREAM_MP2;
    if (codec == AV_CODEC_ID_VORBIS && name == "ogg") return BASS_CTYPE_STREAM_OGG;
    if (codec == AV_CODEC_ID_AAC) return BASS_CTYPE_STREAM_AAC;
    return 0;
}

}  // namespace

std::unique_ptr<NetDecoder> NetDecoder::open(std::shared_ptr<NetSource> net, bool wait_for_data) {
    // A small read-ahead: what the decoder reached (an Ogg song's comments)
    // is close to what it decodes.
    auto inner = FFmpegDecoder::open(std::make_unique<NetReader>(net), net_format, kReadAhead, true);
    if (!inner) return nullptr;
    return std::unique_ptr<NetDecoder>(new NetDecoder(std::move(net), std::move(inner), wait_for_data));
}

size_t NetDecoder::ready_bytes() const { return std::min(kReadyBytes, net_->capacity() / 2); }

size_t NetDecoder::read(float *out, size_t frames) {
    if (wait_for_data_) {
        while (!net_->wait_buffered(ready_bytes(), 100)) {
        }
    }
    stalled_ = !net_->finished() && net_->buffered() < ready_bytes();
    return stalled_ ? 0 : inner_->read(out, frames);
}

}  // namespace tw
