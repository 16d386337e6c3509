// The DVD bookmark file: a compound file holding one stream "BookMark" with
// our class id, a version and the place to return to (title, chapter, time
// in the title, audio, subpicture and angle streams) on one disc, known by
// its id. Reading trusts nothing: the file and the stream are bounded, each
// field is checked, and any fault is a message instead of a place.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <variant>

namespace video {

struct DvdPlace {
    uint32_t title = 1;       // 1..99
    uint32_t chapter = 1;     // 1..999
    uint32_t time_ms = 0;     // in the title, under 24 hours
    int32_t audio = -1;       // stream number 0..7, or -1: the disc's choice
    int32_t subpicture = -1;  // 0..31, or -1: none
    uint32_t angle = 1;       // 1..9
    QByteArray disc_id;       // 16 bytes

    bool operator==(const DvdPlace &) const = default;
};

// Writes `place` as the whole file at `path`, replacing an older one only once the new one is complete. Returns an
// empty string, or why it failed.
QString write_dvd_bookmark(const QString &path, const DvdPlace &place);

// The place in the bookmark file at `path`, or why there is none.
std::variant<DvdPlace, QString> read_dvd_bookmark(const QString &path);

// The same from the file's bytes (what the reader is fuzzed through).
std::variant<DvdPlace, QString> parse_dvd_bookmark(const QByteArray &file);

constexpr qint64 kDvdBookmarkFileLimit = 64 * 1024;

}  // namespace video
