// The audio tracks of a CD drive or .cue/.bin image, as the file names the
// CD add-on opens: "Track01.cda", "Track02.cda", ...
#pragma once

#include <QStringList>

// Empty when `disc` is no readable disc or image.
QStringList cd_track_names(const QString &disc);

// Whether a path names something that holds CD tracks (a .cue image or a
// CD drive device), to be shown as a folder of tracks.
bool is_cd_container(const QString &path);
