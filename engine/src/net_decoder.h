// A channel's decoder for an internet stream: FFmpeg (MP3, Ogg Vorbis,
// AAC) reading the NetSource. For a playing channel it decodes only while
// enough of the stream is downloaded (or the download has ended), so the
// feeder never waits long for the network; with too little it reads nothing
// and says it is stalled, and the channel shows BASS_ACTIVE_STALLED once its
// decoded audio runs out. A decoding channel's reader waits instead.
#pragma once

#include <memory>

#include "decoder.h"
#include "ffmpeg_decoder.h"
#include "net_source.h"

namespace tw {

class NetDecoder final : public Decoder {
public:
    // Null with the thread's error set when the stream is no audio we decode.
    // A decoding channel's reader waits for the network (`wait_for_data`);
    // a playing channel's feeder never does.
    static std::unique_ptr<NetDecoder> open(std::shared_ptr<NetSource> net, bool wait_for_data);

    const DecoderInfo &info() const override { return inner_->info(); }
    size_t read(float *out, size_t frames) override;
    bool seek(uint64_t) override { return false; }
    int64_t length() const override { return -1; }
    bool stalled() const override { return stalled_; }

private:
    NetDecoder(std::shared_ptr<NetSource> net, std::unique_ptr<FFmpegDecoder> inner, bool wait_for_data)
        : net_(std::move(net)), inner_(std::move(inner)), wait_for_data_(wait_for_data) {}
    size_t ready_bytes() const;

    std::shared_ptr<NetSource> net_;
    std::unique_ptr<FFmpegDecoder> inner_;
    const bool wait_for_data_;
    bool stalled_ = false;
};

}  // namespace tw
