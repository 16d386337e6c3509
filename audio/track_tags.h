// What a file says about itself, for the "Album" window: its tags and
// cover picture, read without ever writing to it. Tagged audio is read
// with TagLib, tracker modules with libopenmpt (title and message), CD
// tracks of a .cue image from the sheet's TITLE and PERFORMER.
#pragma once

#include <QImage>
#include <QString>

struct TrackTags {
    bool tagged = false;  // false: the file has no tags we could read
    QString title, artist, album, year, track, genre, comment;
    QString format;  // as the file describes itself; empty when unknown
    double seconds = 0;
    int kbps = 0;
    QImage cover;  // embedded, or a cover/folder/front picture beside the file
};

// Pictures larger than this, or more than kMaxCoverSide pixels a side, are
// refused (damaged or hostile files).
inline constexpr qint64 kMaxCoverBytes = 16 << 20;
inline constexpr int kMaxCoverSide = 4096;

TrackTags read_track_tags(const QString &path);

// A JPEG or PNG picture from its encoded bytes within the limits above;
// null otherwise.
QImage decode_cover(const QByteArray &bytes);
