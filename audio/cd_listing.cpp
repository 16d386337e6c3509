/*
 * Lists a disc's audio tracks through libcdio under the names the CD add-on opens, and tells from
 * a path alone whether it names a .cue image or a CD drive.
 */
#include "cd_listing.h"

#include <cdio/cdio.h>
#include <cdio/logging.h>

#include <QFile>
#include <QFileInfo>

QStringList cd_track_names(const QString &disc) {
    // Raises libcdio's default log level past its highest, so probing a path that holds no disc
    // prints nothing.
    cdio_loglevel_default = static_cast<cdio_log_level_t>(CDIO_LOG_ASSERT + 1);
    QStringList names;
    CdIo_t *cd = cdio_open(QFile::encodeName(disc).constData(), DRIVER_UNKNOWN);
    if (!cd) return names;
    const track_t first = cdio_get_first_track_num(cd), count = cdio_get_num_tracks(cd);
    // An invalid first track or count gives an empty list; data tracks are skipped, and track 3
    // becomes "Track03.cda".
    if (first != CDIO_INVALID_TRACK && count != CDIO_INVALID_TRACK)
        for (track_t t = first; t < first + count; ++t)
            if (cdio_get_track_format(cd, t) == TRACK_FORMAT_AUDIO) names << QString("Track%1.cda").arg(t, 2, 10, QChar('0'));
    cdio_destroy(cd);
    return names;
}

bool is_cd_container(const QString &path) {
    const QFileInfo info(path);
    if (info.suffix().compare("cue", Qt::CaseInsensitive) == 0) return info.isFile();
    // CD drives: /dev/sr0, /dev/cdrom and the like.
    return path.startsWith("/dev/") && (info.fileName().startsWith("sr") || info.fileName().startsWith("cdrom"));
}
