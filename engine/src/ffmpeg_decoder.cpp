/*
 * Decodes one audio stream from any container FFmpeg reads, pulling bytes from a ByteSource
 * through custom I/O callbacks. open() sets up container and codec and decodes once to refuse
 * files without audio. read() serves frames from pending_, refilled by decode_more(), which feeds
 * packets to the codec and hands each frame to take_frame(). take_frame() places the frame on a
 * sample timeline and drops samples before discard_until_ or past the end. prescan() reads every
 * packet to build a byte index and exact length for seek_indexed(); without an index,
 * seek_timestamp() backs off until decoding starts at or before the target.
 */
#include "ffmpeg_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
}

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

#include "error.h"

namespace tw {

namespace {

constexpr int64_t kLiveProbeBytes = 16 * 1024;
constexpr int64_t kLiveAnalyzeMicroseconds = 200 * 1000;

// Packets decoded and dropped before a seek target: MPEG audio needs ten
// for its bit reservoir, other codecs one for their overlap.
constexpr size_t kMpegPreroll = 10;
constexpr size_t kPreroll = 1;

// A negative answer from the source becomes an I/O error, 0 bytes the end of file.
int io_read(void *opaque, uint8_t *buffer, int size) {
    int64_t n = static_cast<ByteSource *>(opaque)->read(buffer, static_cast<size_t>(size));
    if (n < 0) return AVERROR(EIO);
    return n == 0 ? AVERROR_EOF : static_cast<int>(n);
}

int64_t io_seek(void *opaque, int64_t offset, int whence) {
    auto *source = static_cast<ByteSource *>(opaque);
    // AVSEEK_FORCE is masked off; AVSEEK_SIZE only asks for the size. Relative offsets are made
    // absolute before the source seeks, and the absolute offset is answered.
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return source->size() < 0 ? -1 : source->size();
    case SEEK_SET: break;
    case SEEK_CUR: offset += source->position(); break;
    case SEEK_END:
        if (source->size() < 0) return -1;
        offset += source->size();
        break;
    default: return -1;
    }
    return source->seek(offset) ? offset : -1;
}

template <class T>
float sample_to_float(T v);
// Unsigned 8-bit is centred on 0x80, so 0x80 gives 0 and 0 gives -1; signed types divide by
// 2^(bits-1), mapping full scale to [-1, 1).
template <> float sample_to_float(uint8_t v) { return (v - 0x80) * (1.0f / (1 << 7)); }
template <> float sample_to_float(int16_t v) { return v * (1.0f / (1 << 15)); }
template <> float sample_to_float(int32_t v) { return v * (1.0f / (1U << 31)); }
template <> float sample_to_float(int64_t v) { return static_cast<float>(v * (1.0 / 9223372036854775808.0)); }
template <> float sample_to_float(float v) { return v; }
template <> float sample_to_float(double v) { return static_cast<float>(v); }

// Copies frames [begin, end) of `frame` as interleaved floats with
// `channels` channels (a changed channel count mid-stream is mapped).
template <class T>
void append_frames(const AVFrame *frame, int begin, int end, unsigned channels, std::vector<float> &out) {
    const int in_channels = frame->ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format));
    size_t at = out.size();
    out.resize(at + static_cast<size_t>(end - begin) * channels);
    for (int i = begin; i < end; ++i) {
        for (unsigned c = 0; c < channels; ++c) {
            // Output channels past the source's count repeat its last channel, so mono into 2
            // channels doubles each sample; extra source channels are dropped.
            int src = static_cast<int>(c) < in_channels ? static_cast<int>(c) : in_channels - 1;
            T v = planar ? reinterpret_cast<const T *>(frame->extended_data[src])[i]
                         : reinterpret_cast<const T *>(frame->extended_data[0])[i * in_channels + src];
            out[at++] = sample_to_float(v);
        }
    }
}

}  // namespace

std::unique_ptr<FFmpegDecoder> FFmpegDecoder::open(std::unique_ptr<ByteSource> source,
                                                   const FormatClassifier &classify, int read_ahead, bool live) {
    if (!source) return nullptr;
    // FFmpeg would print decoding hiccups of damaged files to stderr.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });
    std::unique_ptr<FFmpegDecoder> d(new FFmpegDecoder());
    d->source_ = std::move(source);
    if (!d->open_container(classify, read_ahead, live)) return nullptr;
    return d;
}

bool FFmpegDecoder::open_container(const FormatClassifier &classify, int read_ahead, bool live) {
    // The buffer size is also FFmpeg's read chunk; write flag 0 and no write callback make the
    // context read-only.
    auto *buffer = static_cast<uint8_t *>(av_malloc(static_cast<size_t>(read_ahead)));
    io_ = avio_alloc_context(buffer, read_ahead, 0, source_.get(), io_read, nullptr, io_seek);
    format_ = avformat_alloc_context();
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!buffer || !io_ || !format_ || !packet_ || !frame_) return fail(BASS_ERROR_MEM);
    format_->pb = io_;
    // Custom I/O is not freed by avformat_close_input, which is why the destructor frees io_
    // itself.
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (live) {
        format_->probesize = kLiveProbeBytes;
        format_->format_probesize = kLiveProbeBytes;
        format_->max_analyze_duration = kLiveAnalyzeMicroseconds;
    }
    if (avformat_open_input(&format_, "", nullptr, nullptr) < 0) {
        format_ = nullptr;  // freed by the failed open
        return fail(BASS_ERROR_FILEFORM);
    }
    if (avformat_find_stream_info(format_, nullptr) < 0) return fail(BASS_ERROR_FILEFORM);
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream_ < 0) return fail(BASS_ERROR_FILEFORM);
    // The demuxer discards every other stream; read_packet() still skips any packet that gets
    // through.
    for (unsigned i = 0; i < format_->nb_streams; ++i)
        if (static_cast<int>(i) != stream_) format_->streams[i]->discard = AVDISCARD_ALL;

    const AVCodecParameters *par = format_->streams[stream_]->codecpar;
    // The classifier decides which container and codec pairs are accepted; 0 refuses the file.
    info_.type_code = classify(format_->iformat->name, par->codec_id);
    if (info_.type_code == 0) return fail(BASS_ERROR_FILEFORM);
    const AVCodec *codec = avcodec_find_decoder(par->codec_id);
    if (!codec) return fail(BASS_ERROR_CODEC);
    codec_ = avcodec_alloc_context3(codec);
    if (!codec_ || avcodec_parameters_to_context(codec_, par) < 0) return fail(BASS_ERROR_MEM);
    mpeg_ = par->codec_id == AV_CODEC_ID_MP1 || par->codec_id == AV_CODEC_ID_MP2 ||
            par->codec_id == AV_CODEC_ID_MP3;
    // The MPEG decoder then keeps encoder delay and padding in its output and exports them as side
    // data, which take_frame() applies itself.
    if (mpeg_) codec_->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
    // Fixed-size frames whose container timestamps are rounded (AC3 in
    // 1/90000 s): the sum of frame sizes is the exact timeline.
    counted_ = mpeg_ || par->codec_id == AV_CODEC_ID_AC3 || par->codec_id == AV_CODEC_ID_EAC3;
    if (avcodec_open2(codec_, codec, nullptr) < 0) return fail(BASS_ERROR_CODEC);

    info_.rate = static_cast<uint32_t>(par->sample_rate);
    info_.channels = static_cast<uint32_t>(par->ch_layout.nb_channels);
    if (info_.rate == 0 || info_.channels == 0 || info_.channels > 8 || info_.rate > 384000)
        return fail(BASS_ERROR_FILEFORM);
    info_.eight_bit_source = par->codec_id == AV_CODEC_ID_PCM_U8 || par->codec_id == AV_CODEC_ID_PCM_S8;
    // Codec ids for raw PCM lie in one range ending before the first ADPCM id; only those report
    // fixed source bits.
    const bool pcm = par->codec_id >= AV_CODEC_ID_PCM_S16LE && par->codec_id < AV_CODEC_ID_ADPCM_IMA_QT;
    info_.source_bits = pcm ? static_cast<DWORD>(par->bits_per_coded_sample) : 0;

    const AVStream *st = format_->streams[stream_];
    // Stream duration in its time base first, else container duration in microseconds, rescaled to
    // frames: 3,000,000 µs at 44100 Hz gives 132300.
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        estimated_length_ = av_rescale_q(st->duration, st->time_base, AVRational{1, static_cast<int>(info_.rate)});
    else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
        estimated_length_ = av_rescale(format_->duration, info_.rate, AV_TIME_BASE);

    // Refuse files that carry no decodable audio at all.
    if (!decode_more()) return fail(BASS_ERROR_FILEFORM);
    // The samples decoded by that check stay in pending_ and are the first that read() returns.
    return succeed();
}

FFmpegDecoder::~FFmpegDecoder() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    if (format_) avformat_close_input(&format_);
    if (io_) {
        // FFmpeg may replace the I/O buffer, so the context's current buffer is freed.
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
}

bool FFmpegDecoder::read_packet() {
    while (true) {
        av_packet_unref(packet_);
        if (av_read_frame(format_, packet_) < 0) return false;
        if (packet_->stream_index != stream_) continue;
        // Set from the first audio packet whose byte position is known; prescan() returns there
        // and BASS_FILEPOS_START reports it.
        if (data_start_ < 0) data_start_ = packet_->pos;
        return true;
    }
}

size_t FFmpegDecoder::packet_index_of(int64_t pos) const {
    // Last index entry at or before pos; a pos before the first entry maps to entry 0. Entries at
    // 100, 400 and 700 with pos 500 give 1.
    auto it = std::upper_bound(index_.begin(), index_.end(), pos,
                               [](int64_t p, const PacketEntry &e) { return p < e.pos; });
    return it == index_.begin() ? 0 : static_cast<size_t>(it - index_.begin() - 1);
}

void FFmpegDecoder::take_frame() {
    const int n = frame_->nb_samples;
    if (n <= 0 || frame_->ch_layout.nb_channels <= 0) return;
    const AVStream *st = format_->streams[stream_];
    const AVRational per_sample{1, static_cast<int>(info_.rate)};

    // The timeline counts from the first frame the decoder gives: a decoder
    // with a delay (WMA) stamps its frames later than that.
    int64_t stamped = INT64_MIN;
    if (int64_t ts = frame_->best_effort_timestamp; ts != AV_NOPTS_VALUE) {
        if (st->start_time != AV_NOPTS_VALUE) ts -= st->start_time;
        stamped = av_rescale_q(ts, st->time_base, per_sample);
        // The first stamped frame fixes timestamp_origin_ so that its stamp matches the samples
        // already counted; later stamps are taken relative to it.
        if (timestamp_origin_ == INT64_MIN) timestamp_origin_ = stamped - std::max<int64_t>(next_sample_, 0);
    }

    int64_t first;
    int64_t limit = INT64_MAX;
    if (!index_.empty()) {
        // A packet may decode to several frames (ADPCM blocks): they follow on.
        first = frame_->pkt_pos == last_packet_pos_ && next_sample_ >= 0
                    ? next_sample_
                    : index_[packet_index_of(frame_->pkt_pos)].first_sample;
        last_packet_pos_ = frame_->pkt_pos;
        limit = exact_length_;
    } else if (mpeg_) {
        // Reading on from the start: encoder delay and padding come as side data.
        first = next_sample_;
        if (const AVFrameSideData *sd = av_frame_get_side_data(frame_, AV_FRAME_DATA_SKIP_SAMPLES);
            sd && sd->size >= 8) {
            first -= AV_RL32(sd->data);
            uint32_t padding = AV_RL32(sd->data + 4);
            // Padding trims the tail: with n 1152 and padding 500, limit is first + 652.
            if (padding > 0) limit = first + n - std::min<int64_t>(padding, n);
        }
    } else if (next_sample_ >= 0) {
        first = next_sample_;
    } else {
        // After a timestamp seek, where next_sample_ is -1, a frame is placed by its stamp, or at
        // the target when it has none.
        first = stamped == INT64_MIN ? static_cast<int64_t>(discard_until_) : stamped - timestamp_origin_;
    }
    next_sample_ = first + n;

    // Samples before discard_until_ are cut from the head: first 1000, n 1152 and discard_until_
    // 1500 give begin 500, so samples 1500 to 2151 are kept.
    int64_t begin = std::max<int64_t>(std::max<int64_t>(0, static_cast<int64_t>(discard_until_)) - first, 0);
    int64_t end = std::min<int64_t>(n, limit == INT64_MAX ? n : limit - first);
    if (end <= begin) return;
    // seek_timestamp() compares this first delivered sample with its target.
    if (emitted_from_ < 0) emitted_from_ = first + begin;
    // A later frame placed earlier on the timeline cannot emit samples before where this frame's
    // output starts.
    if (first + begin > static_cast<int64_t>(discard_until_)) discard_until_ = first + begin;

    const int b = static_cast<int>(begin), e = static_cast<int>(end);
    // Planar and packed layouts of a type share a case; any other sample format yields nothing for
    // the frame.
    switch (av_get_packed_sample_fmt(static_cast<AVSampleFormat>(frame_->format))) {
    case AV_SAMPLE_FMT_U8: append_frames<uint8_t>(frame_, b, e, info_.channels, pending_); break;
    case AV_SAMPLE_FMT_S16: append_frames<int16_t>(frame_, b, e, info_.channels, pending_); break;
    case AV_SAMPLE_FMT_S32: append_frames<int32_t>(frame_, b, e, info_.channels, pending_); break;
    case AV_SAMPLE_FMT_S64: append_frames<int64_t>(frame_, b, e, info_.channels, pending_); break;
    case AV_SAMPLE_FMT_FLT: append_frames<float>(frame_, b, e, info_.channels, pending_); break;
    case AV_SAMPLE_FMT_DBL: append_frames<double>(frame_, b, e, info_.channels, pending_); break;
    default: break;
    }
}

bool FFmpegDecoder::decode_more() {
    if (output_done_) return false;
    const size_t before = pending_.size();
    // A corrupt file may fail every packet: give up after this many in a row.
    int failures = 0;
    while (pending_.size() == before) {
        int r = avcodec_receive_frame(codec_, frame_);
        if (r == 0) {
            take_frame();
            av_frame_unref(frame_);
            failures = 0;
            continue;
        }
        if (r == AVERROR_EOF) {
            output_done_ = true;
            break;
        }
        // EAGAIN only asks for more input; other errors count, and more than 1000 in a row end
        // decoding.
        if (r != AVERROR(EAGAIN) && ++failures > 1000) {
            output_done_ = true;
            break;
        }
        if (input_done_) {
            // After the flush packet, errors other than EAGAIN retry until EOF or the failure
            // limit.
            if (r != AVERROR(EAGAIN)) continue;
            output_done_ = true;  // drained without EOF: nothing more will come
            break;
        }
        if (!read_packet()) {
            input_done_ = true;
            // A null packet starts draining, so the codec returns its buffered frames and then
            // EOF.
            avcodec_send_packet(codec_, nullptr);
            continue;
        }
        // A refused packet is dropped and counts toward the same limit.
        if (avcodec_send_packet(codec_, packet_) < 0 && ++failures > 1000) output_done_ = true;
        av_packet_unref(packet_);
    }
    return pending_.size() > before;
}

size_t FFmpegDecoder::read(float *out, size_t frames) {
    const size_t channels = info_.channels;
    size_t done = 0;
    while (done < frames) {
        // Refilled only once fully read; when decode_more() fails the read ends short, which the
        // Decoder contract reads as the end.
        if (pending_read_ >= pending_.size()) {
            pending_.clear();
            pending_read_ = 0;
            if (!decode_more()) break;
        }
        // take_frame() appends whole frames, so pending_ always splits into whole frames.
        size_t take = std::min(frames - done, (pending_.size() - pending_read_) / channels);
        std::memcpy(out + done * channels, pending_.data() + pending_read_, take * channels * sizeof(float));
        pending_read_ += take * channels;
        done += take;
    }
    position_ += done;
    return done;
}

void FFmpegDecoder::reset_decoder_state() {
    // Flushing drops the codec's buffered frames; resetting last_packet_pos_ makes the next
    // indexed frame look up its packet.
    avcodec_flush_buffers(codec_);
    pending_.clear();
    pending_read_ = 0;
    input_done_ = false;
    output_done_ = false;
    emitted_from_ = -1;
    last_packet_pos_ = -1;
}

bool FFmpegDecoder::seek(uint64_t frame) {
    // The first seek runs a full prescan; a target past the exact length fails, while one equal to
    // it is allowed.
    if (index_.empty() && exact_length_ < 0) prescan();
    if (exact_length_ >= 0 && frame > static_cast<uint64_t>(exact_length_)) return false;
    return index_.empty() ? seek_timestamp(frame) : seek_indexed(frame);
}

bool FFmpegDecoder::seek_indexed(uint64_t frame) {
    auto it = std::upper_bound(index_.begin(), index_.end(), static_cast<int64_t>(frame),
                               [](int64_t s, const PacketEntry &e) { return s < e.first_sample; });
    // k is the packet holding the target; decoding starts preroll packets earlier so the decoder
    // has settled, and take_frame() drops everything before the target.
    size_t k = it == index_.begin() ? 0 : static_cast<size_t>(it - index_.begin() - 1);
    const size_t preroll = mpeg_ ? kMpegPreroll : kPreroll;
    size_t start = k >= preroll ? k - preroll : 0;
    if (av_seek_frame(format_, -1, index_[start].pos, AVSEEK_FLAG_BYTE) < 0) return false;
    reset_decoder_state();
    discard_until_ = frame;
    position_ = frame;
    return true;
}

bool FFmpegDecoder::seek_timestamp(uint64_t frame) {
    // Containers like Ogg find a page near the target, sometimes after it:
    // seek earlier until the first decoded sample is at or before the target.
    const AVStream *st = format_->streams[stream_];
    const int64_t start_time = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
    // The margin grows as 0, rate/2, then times four: at 44100 Hz 0, 22050, 88200 and 352800
    // frames, and the fifth attempt seeks to the stream start.
    int64_t margin = 0;
    for (int attempt = 0;; ++attempt) {
        int64_t target = std::max<int64_t>(static_cast<int64_t>(frame) - margin, 0);
        int64_t ts = av_rescale_q(target, AVRational{1, static_cast<int>(info_.rate)}, st->time_base) + start_time;
        if (target == 0 || attempt == 4) ts = start_time;
        // The target is tried as an upper bound first, then any position from the start.
        if (avformat_seek_file(format_, stream_, INT64_MIN, ts, ts, 0) < 0 &&
            avformat_seek_file(format_, stream_, INT64_MIN, start_time, INT64_MAX, 0) < 0)
            return false;
        reset_decoder_state();
        next_sample_ = -1;
        discard_until_ = frame;
        position_ = frame;
        if (target == 0 || attempt == 4) return true;
        // The check decodes the first samples into pending_; if they start at or before the target
        // they are kept and the seek is done, as it is when decoding fails.
        if (!decode_more() || emitted_from_ <= static_cast<int64_t>(frame)) return true;
        margin = std::max<int64_t>(margin * 4, info_.rate / 2);
    }
}

void FFmpegDecoder::prescan() {
    // Runs once, and only once a data start is known to go back to.
    if (exact_length_ >= 0 || data_start_ < 0) return;
    const uint64_t resume = position_;
    const AVStream *st = format_->streams[stream_];
    const AVRational per_sample{1, static_cast<int>(info_.rate)};
    const int64_t start_time = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
    if (av_seek_frame(format_, -1, data_start_, AVSEEK_FLAG_BYTE) < 0 &&
        avformat_seek_file(format_, stream_, INT64_MIN, start_time, start_time, 0) < 0)
        return;

    std::vector<PacketEntry> index;
    bool byte_seekable = true;  // packet positions are distinct and rising
    int64_t total = 0, start_skip = 0, end_discard = 0;
    // Used only for MPEG packets that carry no duration.
    const int64_t frame_size = codec_->frame_size > 0 ? codec_->frame_size : 1152;
    while (read_packet()) {
        int64_t duration = packet_->duration > 0 ? av_rescale_q(packet_->duration, st->time_base, per_sample)
                                                 : (mpeg_ ? frame_size : 0);
        // Codecs with a fixed frame size count it per packet, whatever duration the container
        // gives.
        if (counted_ && codec_->frame_size > 0) duration = codec_->frame_size;
        // MPEG timestamps come from the bit rate; the sum of frame sizes is exact.
        int64_t first = total;
        if (!counted_ && packet_->pts != AV_NOPTS_VALUE) first = av_rescale_q(packet_->pts - start_time, st->time_base, per_sample);
        // An unknown or non-rising position stops the index for good, and a partial index is then
        // thrown away.
        if (packet_->pos < 0 || (!index.empty() && packet_->pos <= index.back().pos)) byte_seekable = false;
        if (byte_seekable) index.push_back({packet_->pos, first});
        total += duration;
        size_t size = 0;
        // Encoder delay and padding from the side data add up over the file and are taken off the
        // total.
        if (const uint8_t *sd = av_packet_get_side_data(packet_, AV_PKT_DATA_SKIP_SAMPLES, &size); sd && size >= 8) {
            start_skip += AV_RL32(sd);
            end_discard += AV_RL32(sd + 4);
        }
    }
    av_packet_unref(packet_);
    if (mpeg_)
        for (auto &e : index) e.first_sample -= start_skip;
    // 100 packets of 1152 frames with a delay of 576 and padding of 300 give 115200 - 576 - 300 =
    // 114324.
    exact_length_ = std::max<int64_t>(total - start_skip - end_discard, 0);
    if (!counted_ && st->duration != AV_NOPTS_VALUE && st->duration > 0) {
        // The container's own count is exact where it has one (PCM, Ogg granules).
        exact_length_ = av_rescale_q(st->duration, st->time_base, per_sample);
    }
    if (byte_seekable) index_ = std::move(index);
    if (!byte_seekable) {
        // Timestamps only: where the last decoded frame ends on our timeline
        // (a decoder with a delay, like WMA's, ends earlier than the container says).
        const int64_t near_end = std::max<int64_t>(exact_length_ - static_cast<int64_t>(info_.rate), 0);
        if (seek_timestamp(static_cast<uint64_t>(near_end))) {
            while (decode_more()) {
                pending_.clear();
                pending_read_ = 0;
            }
            if (next_sample_ > near_end) exact_length_ = next_sample_;
        }
    }

    // Returns to the position reading had reached, as after an ordinary seek.
    if (index_.empty())
        seek_timestamp(resume);
    else
        seek_indexed(resume);
}

int64_t FFmpegDecoder::length() const { return exact_length_ >= 0 ? exact_length_ : estimated_length_; }

int64_t FFmpegDecoder::file_position(DWORD mode) const {
    switch (mode) {
    // This is the demuxer's logical byte position, not how far the source has been read ahead.
    case BASS_FILEPOS_CURRENT: return io_ ? avio_tell(io_) : -1;
    case BASS_FILEPOS_DOWNLOAD:
    case BASS_FILEPOS_END: return source_->size();
    // 0 until the first audio packet's position is known.
    case BASS_FILEPOS_START: return std::max<int64_t>(data_start_, 0);
    default: return -1;
    }
}

}  // namespace tw
