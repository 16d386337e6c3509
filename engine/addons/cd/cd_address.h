// What a CD track name means: "<drive or image.cue>/TrackNN.cda", or a
// 44-byte RIFF "CDDA" file as a disc listing shows one (it names the track
// by number, start sector and length, not by drive).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tw::cd {

struct TrackAddress {
    std::string disc;  // a drive device or a .cue/.bin image; empty: find the drive by start and length
    int track = 0;
    // From a RIFF CDDA file: where the track is on its disc.
    uint32_t start_sector = 0, sectors = 0;
};

// Answers the address, or nothing when the name is neither form.
std::optional<TrackAddress> parse_track_name(const std::string &name);

// Parses the 44 bytes of a RIFF CDDA file.
std::optional<TrackAddress> parse_cdda_file(const unsigned char *bytes, size_t size);

}  // namespace tw::cd
