// The interface every source of a channel's audio implements: files through
// FFmpeg, tracker modules through libopenmpt, generated streams, and the
// add-ons' streams.
//
// Contract:
// - read() delivers interleaved float frames in info().rate and
//   info().channels. A short answer means the end of the data, unless
//   stalled() says the source only has nothing ready yet (live sources).
// - seek() moves to an exact frame where the decoder can, else to the
//   nearest it can reach; it answers false when the frame is past the end or
//   the source cannot seek at all.
// - length() answers the frame count, exact once prescan() has run, an
//   estimate before; -1 when unknown.
// - A decoder is used by one thread at a time (the owning channel locks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "bass.h"

namespace tw {

struct DecoderInfo {
    uint32_t rate = 44100;
    uint32_t channels = 2;
    DWORD type_code = BASS_CTYPE_STREAM;
    DWORD source_bits = 0;        // bits per sample of the source data, 0 if not fixed
    bool eight_bit_source = false;
    double average_bitrate = 0;   // bits per second of the encoded data, 0 if not known
};

class Decoder {
public:
    virtual ~Decoder() = default;
    virtual const DecoderInfo &info() const = 0;
    virtual size_t read(float *out, size_t frames) = 0;
    virtual bool seek(uint64_t frame) = 0;
    virtual int64_t length() const = 0;
    virtual bool stalled() const { return false; }
    // Makes length() exact and seeking sample-accurate; may read the whole file.
    virtual void prescan() {}
    // File byte positions (BASS_FILEPOS_xxx); -1 when not a file.
    virtual int64_t file_position(DWORD /*mode*/) const { return -1; }
    // Tags of one BASS_TAG_xxx kind, or null.
    virtual const char *tags(DWORD /*kind*/) const { return nullptr; }
};

}  // namespace tw
