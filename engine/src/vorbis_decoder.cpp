#include "vorbis_decoder.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>

namespace tw {

struct VorbisDecoder::State {
    OggVorbis_File file{};
    bool open = false;
};

namespace {

size_t read_callback(void *buffer, size_t size, size_t count, void *source) {
    int64_t n = static_cast<ByteSource *>(source)->read(buffer, size * count);
    return n <= 0 ? 0 : static_cast<size_t>(n) / size;
}

int seek_callback(void *source, ogg_int64_t offset, int whence) {
    auto *s = static_cast<ByteSource *>(source);
    if (whence == SEEK_CUR) offset += s->position();
    if (whence == SEEK_END) {
        if (s->size() < 0) return -1;
        offset += s->size();
    }
    return s->seek(offset) ? 0 : -1;
}

long tell_callback(void *source) { return static_cast<long>(static_cast<ByteSource *>(source)->position()); }

}  // namespace

std::unique_ptr<VorbisDecoder> VorbisDecoder::open(std::unique_ptr<ByteSource> &source) {
    if (!source) return nullptr;
    std::unique_ptr<VorbisDecoder> d(new VorbisDecoder());
    d->state_ = std::make_unique<State>();
    ov_callbacks callbacks{read_callback, seek_callback, nullptr, tell_callback};
    if (ov_test_callbacks(source.get(), &d->state_->file, nullptr, 0, callbacks) != 0) {
        ov_clear(&d->state_->file);  // safe on a failed test
        source->seek(0);
        return nullptr;
    }
    d->state_->open = true;
    if (ov_test_open(&d->state_->file) != 0) {
        source->seek(0);
        return nullptr;  // the destructor clears the file
    }
    const vorbis_info *vi = ov_info(&d->state_->file, -1);  // valid only once fully open
    if (!vi || vi->channels < 1 || vi->channels > 8 || vi->rate <= 0) {
        source->seek(0);
        return nullptr;  // the destructor clears the file
    }
    d->source_ = std::move(source);
    d->info_.rate = static_cast<uint32_t>(vi->rate);
    d->info_.channels = static_cast<uint32_t>(vi->channels);
    d->info_.type_code = BASS_CTYPE_STREAM_OGG;
    ogg_int64_t total = ov_pcm_total(&d->state_->file, -1);
    d->length_ = total < 0 ? -1 : total;
    return d;
}

VorbisDecoder::~VorbisDecoder() {
    if (state_ && state_->open) ov_clear(&state_->file);
}

size_t VorbisDecoder::read(float *out, size_t frames) {
    const unsigned channels = info_.channels;
    size_t done = 0;
    int failures = 0;
    while (done < frames) {
        float **pcm = nullptr;
        int section = 0;
        long n = ov_read_float(&state_->file, &pcm, static_cast<int>(std::min<size_t>(frames - done, 4096)), &section);
        if (n == OV_HOLE && ++failures < 100) continue;  // a damaged page: go on after it
        if (n <= 0) break;
        const vorbis_info *vi = ov_info(&state_->file, section);
        const unsigned have = vi ? static_cast<unsigned>(vi->channels) : channels;
        for (long i = 0; i < n; ++i)
            for (unsigned c = 0; c < channels; ++c) out[(done + i) * channels + c] = pcm[std::min(c, have - 1)][i];
        done += static_cast<size_t>(n);
    }
    return done;
}

bool VorbisDecoder::seek(uint64_t frame) {
    if (length_ >= 0 && frame > static_cast<uint64_t>(length_)) return false;
    return ov_pcm_seek(&state_->file, static_cast<ogg_int64_t>(frame)) == 0;
}

int64_t VorbisDecoder::file_position(DWORD mode) const {
    switch (mode) {
    case BASS_FILEPOS_CURRENT: return ov_raw_tell(&state_->file);
    case BASS_FILEPOS_DOWNLOAD:
    case BASS_FILEPOS_END: return source_->size();
    case BASS_FILEPOS_START: return 0;
    default: return -1;
    }
}

}  // namespace tw
