/*
 * Turns a CD track name into a disc-and-track address. A path to a regular file is read as a
 * 44-byte RIFF CDDA listing entry, which gives the track with its start sector and length, and the
 * disc is left empty. Any other path is split at its last slash into a disc (a drive or image) and
 * a "TrackNN.cda" leaf.
 */
#include "cd_address.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace tw::cd {

namespace {

constexpr size_t kCddaFileSize = 44;

// Widening the top byte before the shift keeps byte values of 0x80 and above from overflowing a
// signed int.
uint32_t read_le32(const unsigned char *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
uint16_t read_le16(const unsigned char *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool iequals(const std::string &a, const char *b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// "TrackNN.cda" (any case, one to three digits): answers NN, or 0.
int track_number(const std::string &leaf) {
    // The length of 10 to 12 allows "track" plus one to three digits plus ".cda". For example,
    // "Track07.cda" is 11 characters.
    if (leaf.size() < 10 || leaf.size() > 12 || !iequals(leaf.substr(0, 5), "track") ||
        !iequals(leaf.substr(leaf.size() - 4), ".cda"))
        return 0;
    int n = 0;
    for (size_t i = 5; i < leaf.size() - 4; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(leaf[i]))) return 0;
        n = n * 10 + (leaf[i] - '0');
    }
    // "Track0.cda" and "Track100.cda" pass the length check but fail here.
    return n >= 1 && n <= 99 ? n : 0;
}

}  // namespace

std::optional<TrackAddress> parse_cdda_file(const unsigned char *b, size_t size) {
    // The bytes checked are the RIFF tag at 0, CDDA at 8, "fmt " at 12 and a format size of 24 at
    // 16. The track number is at 22, the start sector at 28 and the sector count at 32, all
    // little-endian.
    if (size != kCddaFileSize || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "CDDA", 4) != 0 ||
        std::memcmp(b + 12, "fmt ", 4) != 0 || read_le32(b + 16) != 24)
        return std::nullopt;
    TrackAddress address;
    address.track = read_le16(b + 22);
    address.start_sector = read_le32(b + 28);
    address.sectors = read_le32(b + 32);
    if (address.track < 1 || address.track > 99 || address.sectors == 0) return std::nullopt;
    return address;
}

std::optional<TrackAddress> parse_track_name(const std::string &name) {
    // A real file of that name is a copied disc listing entry.
    struct stat st {};
    if (stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        // A regular file of any other size is rejected; it is not treated as a path.
        if (st.st_size != static_cast<off_t>(kCddaFileSize)) return std::nullopt;
        unsigned char bytes[kCddaFileSize];
        FILE *f = std::fopen(name.c_str(), "rb");
        if (!f) return std::nullopt;
        const size_t got = std::fread(bytes, 1, sizeof bytes, f);
        std::fclose(f);
        return parse_cdda_file(bytes, got);
    }
    const size_t slash = name.find_last_of('/');
    // A name with no slash, or a slash only at the start, would give an empty disc. An empty disc
    // means "search the drives", so such names are rejected.
    if (slash == std::string::npos || slash == 0) return std::nullopt;
    TrackAddress address;
    address.track = track_number(name.substr(slash + 1));
    address.disc = name.substr(0, slash);
    if (address.track == 0) return std::nullopt;
    return address;
}

}  // namespace tw::cd
