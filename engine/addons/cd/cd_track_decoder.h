// One audio track of a CD in a drive or of a .cue/.bin image, read through
// libcdio-paranoia (which corrects the read errors of real drives) as
// 44100 Hz 16-bit stereo. Sample-accurate seeking; the length is exact
// from the table of contents (588 frames a sector).
#pragma once

#include <memory>

#include "cd_address.h"
#include "decoder.h"

typedef struct _CdIo CdIo_t;
typedef struct cdrom_drive_s cdrom_drive_t;
typedef struct cdrom_paranoia_s cdrom_paranoia_t;

namespace tw::cd {

class CdTrackDecoder final : public Decoder {
public:
    // Answers null with the thread's error code set (through `fail`) when
    // the disc, image or track cannot be opened.
    static std::unique_ptr<CdTrackDecoder> open(const TrackAddress &address, void (*fail)(int code));
    ~CdTrackDecoder() override;

    const DecoderInfo &info() const override { return info_; }
    size_t read(float *out, size_t frames) override;
    bool seek(uint64_t frame) override;
    int64_t length() const override { return static_cast<int64_t>(sectors_) * kFramesPerSector; }

    static constexpr int kFramesPerSector = 588;  // 2352 bytes of 16-bit stereo

private:
    CdTrackDecoder() = default;
    bool open_track(CdIo_t *disc, int track, void (*fail)(int code));

    CdIo_t *disc_ = nullptr;
    cdrom_drive_t *drive_ = nullptr;
    cdrom_paranoia_t *paranoia_ = nullptr;
    DecoderInfo info_;
    int32_t first_sector_ = 0;
    uint32_t sectors_ = 0;
    uint64_t position_ = 0;        // frame of the track read() answers next
    const int16_t *sector_ = nullptr;  // the sector holding position_, once read
    int32_t sector_number_ = -1;   // relative to the track
};

}  // namespace tw::cd
