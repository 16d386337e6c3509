// Files decoded by FFmpeg: WAV (any codec), AIFF, MPEG audio layers 1-3
// and Ogg for the core, ASF (WMA) and AC3 for the add-ons. Which formats
// are accepted is decided by the caller's classifier, so the core and the
// add-ons share this decoder.
//
// Exact lengths and sample-accurate seeks:
// - MPEG audio has no reliable timestamps after a seek, so prescan() walks
//   every packet once and keeps its byte position and first sample; a seek
//   then starts ten frames early (the bit reservoir needs them) and drops
//   samples up to the target. Encoder delay and padding from a LAME header
//   are trimmed by that same sample timeline, with FFmpeg's own trimming
//   switched off (AV_CODEC_FLAG2_SKIP_MANUAL).
// - WAV and AIFF use the same packet timeline (timestamps after a seek in
//   ADPCM files are estimates).
// - Containers whose packets share byte positions (Ogg other than Vorbis,
//   which has its own decoder) seek by timestamp, earlier and earlier until
//   decoding starts at or before the target, then drop samples up to it.
#pragma once

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "byte_source.h"
#include "decoder.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVIOContext;
struct AVPacket;
struct AVFrame;

namespace tw {

// Answers the type code for audio of codec `codec_id` in the container of
// FFmpeg demuxer `demuxer` (e.g. "wav"), 0 to refuse it.
using FormatClassifier = std::function<DWORD(const char *demuxer, int codec_id)>;

class FFmpegDecoder final : public Decoder {
public:
    // Answers null and sets the thread's error code when the bytes are not
    // audio in one of the given containers.
    // `read_ahead`: the bytes FFmpeg reads from the source at a time. A
    // live source is probed briefly: what the probe reads is not buffered
    // for playing any more.
    static std::unique_ptr<FFmpegDecoder> open(std::unique_ptr<ByteSource> source,
                                               const FormatClassifier &classify, int read_ahead = 64 * 1024,
                                               bool live = false);
    ~FFmpegDecoder() override;

    const DecoderInfo &info() const override { return info_; }
    size_t read(float *out, size_t frames) override;
    bool seek(uint64_t frame) override;
    int64_t length() const override;
    void prescan() override;
    int64_t file_position(DWORD mode) const override;

private:
    FFmpegDecoder() = default;
    bool open_container(const FormatClassifier &classify, int read_ahead, bool live);
    bool decode_more();          // appends one decoded block to pending_
    bool read_packet();          // next packet of our stream into packet_
    void take_frame();           // trims frame_ into pending_
    bool seek_indexed(uint64_t frame);
    bool seek_timestamp(uint64_t frame);
    void reset_decoder_state();
    size_t packet_index_of(int64_t pos) const;

    std::unique_ptr<ByteSource> source_;
    AVIOContext *io_ = nullptr;
    AVFormatContext *format_ = nullptr;
    AVCodecContext *codec_ = nullptr;
    AVPacket *packet_ = nullptr;
    AVFrame *frame_ = nullptr;
    int stream_ = -1;
    DecoderInfo info_;
    bool mpeg_ = false;
    bool counted_ = false;  // the timeline is the sum of frame sizes, not timestamps
    int64_t timestamp_origin_ = INT64_MIN;  // timestamp (in samples) of the first frame decoded

    std::vector<float> pending_;  // decoded, trimmed frames not yet read
    size_t pending_read_ = 0;     // in samples
    uint64_t position_ = 0;       // frame number of the next frame read() answers
    int64_t next_sample_ = 0;     // timeline sample of the next decoded frame; -1 unknown
    uint64_t discard_until_ = 0;  // samples before this are dropped (after a seek)
    bool input_done_ = false;
    bool output_done_ = false;
    int64_t data_start_ = -1;     // byte position of the first audio packet
    int64_t estimated_length_ = -1;

    int64_t emitted_from_ = -1;   // first sample delivered since the last seek
    int64_t last_packet_pos_ = -1;  // byte position of the packet of the last frame

    // Packet timeline built by prescan(), for containers whose packets have
    // distinct byte positions (MPEG audio, WAV, AIFF); empty otherwise.
    struct PacketEntry {
        int64_t pos;
        int64_t first_sample;  // negative inside an MPEG encoder delay
    };
    std::vector<PacketEntry> index_;
    int64_t exact_length_ = -1;
};

}  // namespace tw
