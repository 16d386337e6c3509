// The Snapshot button's picture: the frame on screen at its full resolution,
// made square-pixelled (widened or heightened by its pixel aspect ratio), as
// a PNG under a new name with the time in it. Nothing is ever overwritten.
#pragma once

#include <QDateTime>
#include <QString>

#include "filter_graph.h"

struct SnapshotResult {
    QString path;   // the file written, when it was
    QString error;  // why nothing was written
};

// Writes `frame` into `folder` (made if missing) as "Tonewell yyyy-MM-dd hh.mm.ss.png", with " (2)", " (3)"…
// when that name is taken.
SnapshotResult save_snapshot(const video::VideoFrame &frame, const QString &folder,
                             const QDateTime &now = QDateTime::currentDateTime());

// The user's Pictures folder (its home when there is none).
QString snapshot_folder();
