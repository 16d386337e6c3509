// Finding a DVD-Video volume: a folder holding VIDEO_TS (given by the user
// as the folder, its VIDEO_TS folder or a file in it), or, when nothing is
// given, a drive holding a disc or a mounted volume with VIDEO_TS. Also the
// disc's identity, by which a bookmark knows its disc.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace video {

// The folder that holds VIDEO_TS/VIDEO_TS.IFO for a chosen path, or nothing when there is none.
std::optional<QString> dvd_folder_of(const QString &chosen);

// The volumes to try when no path is given, in order: optical drives that hold a disc (asked without waiting for the
// disc to spin up), then mounted disc file systems (UDF, ISO 9660) whose root holds VIDEO_TS.
QStringList dvd_candidates();

// Where a volume is looked for when no path is given; tests inject their own list. An empty function restores the
// system's.
void set_dvd_candidates(std::function<QStringList()> finder);
QStringList find_dvd_candidates();

// The disc's 16-byte identity (an MD5 over its IFO files), empty when the volume cannot be read.
QByteArray dvd_disc_id(const QString &volume);

}  // namespace video
