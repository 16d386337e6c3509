/*
 * Decodes Ogg Vorbis with libvorbisfile through callbacks over a ByteSource. When the file has a
 * single logical stream, it also opens an FFmpeg decoder on a second view of the same shared
 * source. `read` goes to FFmpeg while `use_fast_` holds and to libvorbisfile otherwise. A seek to
 * 0 goes back to FFmpeg when it can seek, and any other seek switches to libvorbisfile.
 * `State::open` marks a file that `ov_clear` must release.
 */
#include "vorbis_decoder.h"

#include <vorbis/vorbisfile.h>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "error.h"

namespace tw {

struct VorbisDecoder::State {
    OggVorbis_File file{};
    bool open = false;
};

namespace {

size_t read_callback(void *buffer, size_t size, size_t count, void *source) {
    int64_t n = static_cast<ByteSource *>(source)->read(buffer, size * count);
    // Answers whole items read; an error or the end answers 0.
    return n <= 0 ? 0 : static_cast<size_t>(n) / size;
}

int seek_callback(void *source, ogg_int64_t offset, int whence) {
    auto *s = static_cast<ByteSource *>(source);
    // SEEK_CUR and SEEK_END become absolute offsets; SEEK_END fails on a source of unknown
    // (negative) size.
    if (whence == SEEK_CUR) offset += s->position();
    if (whence == SEEK_END) {
        if (s->size() < 0) return -1;
        offset += s->size();
    }
    return s->seek(offset) ? 0 : -1;
}

long tell_callback(void *source) { return static_cast<long>(static_cast<ByteSource *>(source)->position()); }

}  // namespace

VorbisDecoder::VorbisDecoder(std::unique_ptr<ByteSource> source) : shared_(std::move(source)) {}

std::unique_ptr<VorbisDecoder> VorbisDecoder::open(std::unique_ptr<ByteSource> &source) {
    if (!source) return nullptr;
    std::unique_ptr<VorbisDecoder> d(new VorbisDecoder(std::move(source)));
    d->state_ = std::make_unique<State>();
    d->source_ = d->shared_.view();
    // Not Ogg Vorbis: the caller gets its source back, rewound.
    auto give_back = [&] {
        d->source_.reset();
        source = d->shared_.release();
        source->seek(0);
        return nullptr;
    };
    // No close callback: the reader stays owned by `source_`, not by libvorbisfile.
    ov_callbacks callbacks{read_callback, seek_callback, nullptr, tell_callback};
    // The test reads only enough to identify the stream; a failure means the input is not Vorbis.
    if (ov_test_callbacks(d->source_.get(), &d->state_->file, nullptr, 0, callbacks) != 0) {
        ov_clear(&d->state_->file);  // safe on a failed test
        d->state_.reset();
        return give_back();
    }
    d->state_->open = true;
    // Completes the open, then takes the info of the current link (-1).
    const vorbis_info *vi = ov_test_open(&d->state_->file) == 0 ? ov_info(&d->state_->file, -1) : nullptr;
    // Anything outside 1 to 8 channels or without a positive rate is refused like a non-Vorbis
    // file, and the source goes back to the caller.
    if (!vi || vi->channels < 1 || vi->channels > 8 || vi->rate <= 0) {
        ov_clear(&d->state_->file);
        d->state_.reset();
        return give_back();
    }
    d->info_.rate = static_cast<uint32_t>(vi->rate);
    d->info_.channels = static_cast<uint32_t>(vi->channels);
    d->info_.type_code = BASS_CTYPE_STREAM_OGG;
    ogg_int64_t total = ov_pcm_total(&d->state_->file, -1);
    // -1 when libvorbisfile cannot total the samples.
    d->length_ = total < 0 ? -1 : total;

    // The fast decoder, for a single stream whose format it reads the same.
    if (ov_streams(&d->state_->file) == 1) {
        auto vorbis_in_ogg = [](const char *demuxer, int codec) -> DWORD {
            // Accepts only the ogg demuxer carrying Vorbis, answering the type code; 0 refuses
            // every other pairing.
            return std::string_view(demuxer) == "ogg" && codec == AV_CODEC_ID_VORBIS ? BASS_CTYPE_STREAM_OGG : 0;
        };
        d->fast_ = FFmpegDecoder::open(d->shared_.view(), vorbis_in_ogg);
        set_error(BASS_OK);  // a refusal here is no failure of the open
        // FFmpeg is used only when its rate and channels match libvorbisfile's, so a switch
        // between them at a seek keeps the format.
        d->use_fast_ = d->fast_ && d->fast_->info().rate == d->info_.rate && d->fast_->info().channels == d->info_.channels;
        if (!d->use_fast_) d->fast_.reset();
    }
    return d;
}

VorbisDecoder::~VorbisDecoder() {
    // The FFmpeg decoder, reading through its own view of the shared source, is closed before
    // libvorbisfile's file.
    fast_.reset();
    if (state_ && state_->open) ov_clear(&state_->file);
}

size_t VorbisDecoder::read(float *out, size_t frames) {
    return use_fast_ ? fast_->read(out, frames) : read_vorbisfile(out, frames);
}

size_t VorbisDecoder::read_vorbisfile(float *out, size_t frames) {
    const unsigned channels = info_.channels;
    size_t done = 0;
    int failures = 0;
    while (done < frames) {
        float **pcm = nullptr;
        int section = 0;
        // At most 4096 frames per call; `n` is the frame count, and `pcm` holds one array per
        // channel.
        long n = ov_read_float(&state_->file, &pcm, static_cast<int>(std::min<size_t>(frames - done, 4096)), &section);
        // The first 99 holes are skipped; the 100th falls through to the break below.
        if (n == OV_HOLE && ++failures < 100) continue;  // a damaged page: go on after it
        if (n <= 0) break;
        const vorbis_info *vi = ov_info(&state_->file, section);
        // A link with fewer channels repeats its last one. Example: a mono link in a stereo stream
        // fills both channels from `pcm[0]`.
        const unsigned have = vi ? static_cast<unsigned>(vi->channels) : channels;
        for (unsigned c = 0; c < channels; ++c) {
            const float *from = pcm[std::min(c, have - 1)];
            float *to = out + done * channels + c;
            for (long i = 0; i < n; ++i) to[i * channels] = from[i];
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

bool VorbisDecoder::seek(uint64_t frame) {
    // Frames past the known length fail; the length itself (the end) is allowed.
    if (length_ >= 0 && frame > static_cast<uint64_t>(length_)) return false;
    // Back to the start, the fast decoder is exact; anywhere else only libvorbisfile is.
    if (frame == 0 && fast_ && fast_->seek(0)) {
        use_fast_ = true;
        return true;
    }
    use_fast_ = false;
    return ov_pcm_seek(&state_->file, static_cast<ogg_int64_t>(frame)) == 0;
}

int64_t VorbisDecoder::file_position(DWORD mode) const {
    switch (mode) {
    // The byte position comes from whichever decoder is in use.
    case BASS_FILEPOS_CURRENT: return use_fast_ ? fast_->file_position(mode) : ov_raw_tell(&state_->file);
    case BASS_FILEPOS_DOWNLOAD:
    case BASS_FILEPOS_END: return source_ ? source_->size() : -1;
    case BASS_FILEPOS_START: return 0;
    default: return -1;
    }
}

}  // namespace tw
