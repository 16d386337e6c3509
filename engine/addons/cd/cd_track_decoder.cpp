/*
 * Decodes one audio track of a CD drive or disc image into float stereo. open finds or opens the
 * disc and then sets up a paranoia reader on the track. read walks the track sector by sector, and
 * seek only moves the position: the sector is fetched lazily on the next read. The decoder owns
 * the disc, drive and paranoia handles and frees them in reverse order of opening.
 */
#include "cd_track_decoder.h"

#include <cdio/cdio.h>
#include <cdio/logging.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>
#include <sys/stat.h>

#include <cstring>

#include "bass_addons.h"

namespace tw::cd {

namespace {

bool is_audio_track(CdIo_t *disc, int track) {
    const track_t first = cdio_get_first_track_num(disc), count = cdio_get_num_tracks(disc);
    if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK) return false;
    // Track numbers run from first to first + count - 1.
    return track >= first && track < first + count &&
           cdio_get_track_format(disc, static_cast<track_t>(track)) == TRACK_FORMAT_AUDIO;
}

// The first drive whose disc has `track` at the address a disc listing gave.
CdIo_t *find_drive_with(const TrackAddress &address) {
    // Each drive is opened in turn and kept only on a full match. Every other drive is destroyed
    // before the device list is freed.
    char **devices = cdio_get_devices(DRIVER_DEVICE);
    CdIo_t *found = nullptr;
    for (char **d = devices; d && *d && !found; ++d) {
        CdIo_t *disc = cdio_open(*d, DRIVER_DEVICE);
        if (!disc) continue;
        if (is_audio_track(disc, address.track)) {
            const track_t t = static_cast<track_t>(address.track);
            const lsn_t start = cdio_get_track_lsn(disc, t);
            const lsn_t length = cdio_get_track_last_lsn(disc, t) - start + 1;
            // Listings count the start from the disc's first sector or from 150 before it.
            const bool same_start = static_cast<uint32_t>(start) == address.start_sector ||
                                    static_cast<uint32_t>(start) + CDIO_PREGAP_SECTORS == address.start_sector;
            if (same_start && static_cast<uint32_t>(length) == address.sectors) found = disc;
        }
        if (!found) cdio_destroy(disc);
    }
    cdio_free_device_list(devices);
    return found;
}

}  // namespace

std::unique_ptr<CdTrackDecoder> CdTrackDecoder::open(const TrackAddress &address, void (*fail)(int code)) {
    // libcdio would print every complaint about a device or image to stderr.
    cdio_loglevel_default = static_cast<cdio_log_level_t>(CDIO_LOG_ASSERT + 1);
    CdIo_t *disc = nullptr;
    // With no disc path, the drive is matched by start and length. This happens only for addresses
    // from a RIFF CDDA file.
    if (address.disc.empty()) {
        disc = find_drive_with(address);
        if (!disc) {
            fail(BASS_ERROR_NOCD);
            return nullptr;
        }
    } else {
        struct stat st {};
        if (stat(address.disc.c_str(), &st) != 0) {
            fail(BASS_ERROR_FILEOPEN);
            return nullptr;
        }
        disc = cdio_open(address.disc.c_str(), DRIVER_UNKNOWN);
        if (!disc) {
            // An existing block device that will not open means no disc is in it. Any other file
            // is reported as an unreadable format.
            fail(S_ISBLK(st.st_mode) ? BASS_ERROR_NOCD : BASS_ERROR_FILEFORM);
            return nullptr;
        }
    }
    // disc_ is set before open_track, so the destructor frees the disc when open_track fails.
    std::unique_ptr<CdTrackDecoder> decoder(new CdTrackDecoder());
    decoder->disc_ = disc;
    if (!decoder->open_track(disc, address.track, fail)) return nullptr;
    return decoder;
}

bool CdTrackDecoder::open_track(CdIo_t *disc, int track, void (*fail)(int code)) {
    if (cdio_get_num_tracks(disc) == CDIO_INVALID_TRACK) {
        fail(BASS_ERROR_NOCD);
        return false;
    }
    if (!is_audio_track(disc, track)) {
        fail(BASS_ERROR_CDTRACK);
        return false;
    }
    const track_t t = static_cast<track_t>(track);
    first_sector_ = cdio_get_track_lsn(disc, t);
    const lsn_t last = cdio_get_track_last_lsn(disc, t);
    if (first_sector_ == CDIO_INVALID_LSN || last < first_sector_) {
        fail(BASS_ERROR_CDTRACK);
        return false;
    }
    // Both ends are inclusive. For example, sectors 0 to 587 give 588 sectors.
    sectors_ = static_cast<uint32_t>(last - first_sector_ + 1);

    // Paranoia's messages are dropped and errors are reported only through fail.
    drive_ = cdio_cddap_identify_cdio(disc, CDDA_MESSAGE_FORGETIT, nullptr);
    if (!drive_ || cdio_cddap_open(drive_) != 0) {
        fail(BASS_ERROR_NOCD);
        return false;
    }
    paranoia_ = cdio_paranoia_init(drive_);
    if (!paranoia_) {
        fail(BASS_ERROR_MEM);
        return false;
    }
    // Images read back exactly; drives get every check but endless retries.
    const bool image = cdio_get_driver_id(disc) != DRIVER_LINUX;
    // Full checking without NEVERSKIP lets paranoia give up on a sector instead of retrying it
    // forever.
    cdio_paranoia_modeset(paranoia_, image ? PARANOIA_MODE_DISABLE : PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
    cdio_paranoia_seek(paranoia_, first_sector_, SEEK_SET);

    info_.rate = 44100;
    info_.channels = 2;
    info_.type_code = BASS_CTYPE_STREAM_CD;
    info_.source_bits = 16;
    info_.average_bitrate = 44100.0 * 2 * 16;
    return true;
}

CdTrackDecoder::~CdTrackDecoder() {
    if (paranoia_) cdio_paranoia_free(paranoia_);
    // The no-free close leaves the CdIo handle alone, so disc_ is destroyed only once, on the next
    // line.
    if (drive_) cdio_cddap_close_no_free_cdio(drive_);
    if (disc_) cdio_destroy(disc_);
}

size_t CdTrackDecoder::read(float *out, size_t frames) {
    size_t done = 0;
    // The end is sectors × 588 frames. At or past it, read returns 0.
    const uint64_t end = static_cast<uint64_t>(sectors_) * kFramesPerSector;
    while (done < frames && position_ < end) {
        const int32_t sector = static_cast<int32_t>(position_ / kFramesPerSector);
        if (sector != sector_number_) {
            // Consecutive sectors are read without seeking. The initial sector_number_ of -1 makes
            // sector 0 count as next, which works because open_track already seeked to the track's
            // start.
            if (sector != sector_number_ + 1) cdio_paranoia_seek(paranoia_, first_sector_ + sector, SEEK_SET);
            sector_ = cdio_paranoia_read(paranoia_, nullptr);
            if (!sector_) break;  // unreadable: the track ends here
            sector_number_ = sector;
        }
        const size_t at = position_ % kFramesPerSector;
        const size_t n = std::min<size_t>(frames - done, kFramesPerSector - at);
        // Each frame is two interleaved 16-bit samples scaled to the range -1 to 1. For example,
        // at frame 500 of a sector, n is at most 88 before moving to the next sector.
        for (size_t i = 0; i < n * 2; ++i) out[done * 2 + i] = sector_[at * 2 + i] * (1.0f / 32768.0f);
        done += n;
        position_ += n;
    }
    return done;
}

bool CdTrackDecoder::seek(uint64_t frame) {
    // Seeking exactly to the length is allowed, and the next read then returns 0.
    if (frame > static_cast<uint64_t>(length())) return false;
    position_ = frame;
    // With -2, any sector, including 0, differs from sector_number_ + 1, so read must seek.
    sector_number_ = -2;  // forces a paranoia seek before the next read
    sector_ = nullptr;
    return true;
}

}  // namespace tw::cd
