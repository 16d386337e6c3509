#include "dvd_volume.h"

#include <dvdread/dvd_reader.h>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace video {

namespace {

// VIDEO_TS.IFO inside `folder`, whatever the case of its name (discs copied from other systems differ).
bool holds_video_ts_ifo(const QDir &folder) { return !folder.entryList({"VIDEO_TS.IFO"}, QDir::Files).isEmpty(); }

std::optional<QString> video_ts_in(const QDir &folder) {
    for (const QString &name : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (name.compare("VIDEO_TS", Qt::CaseInsensitive) == 0 && holds_video_ts_ifo(QDir(folder.filePath(name))))
            return folder.absolutePath();
    return std::nullopt;
}

std::function<QStringList()> &candidate_finder() {
    static std::function<QStringList()> finder;
    return finder;
}

// The drive reports a disc in place: O_NONBLOCK opens it without waiting for a disc or its spin-up.
bool drive_holds_disc(const QString &device) {
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const int status = ::ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT);
    ::close(fd);
    return status == CDS_DISC_OK;
}

void quiet_logger(void *, dvd_logger_level_t, const char *, va_list) {}

// Mount points of disc file systems, from the mount table alone: looking into every mount could hang on a
// network share whose server is gone.
QStringList disc_mounts() {
    QFile table("/proc/self/mountinfo");
    if (!table.open(QIODevice::ReadOnly)) return {};
    QStringList mounts;
    // "36 35 98:0 /mnt1 /mnt/point rw,noatime master:1 - udf /dev/sr0 ro": the point is field 5, the type
    // follows the " - ". Spaces in a point are written as \040.
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype dash = fields.indexOf("-");
        if (fields.size() < 5 || dash < 0 || dash + 1 >= fields.size()) continue;
        const QByteArray type = fields[dash + 1];
        if (type != "udf" && type != "iso9660") continue;
        mounts << QString::fromUtf8(QByteArray(fields[4]).replace("\\040", " "));
    }
    return mounts;
}

}  // namespace

std::optional<QString> dvd_folder_of(const QString &chosen) {
    if (chosen.isEmpty()) return std::nullopt;
    const QFileInfo info(chosen);
    if (!info.exists()) return std::nullopt;
    QDir folder = info.isDir() ? QDir(info.absoluteFilePath()) : info.absoluteDir();
    if (folder.dirName().compare("VIDEO_TS", Qt::CaseInsensitive) == 0) {
        if (!holds_video_ts_ifo(folder)) return std::nullopt;
        folder.cdUp();
        return folder.absolutePath();
    }
    return video_ts_in(folder);
}

QStringList dvd_candidates() {
    QStringList found;
    for (const QString &name : QDir("/dev").entryList({"sr*"}, QDir::System)) {
        const QString device = "/dev/" + name;
        if (drive_holds_disc(device)) found << device;
    }
    for (const QString &root : disc_mounts())
        if (auto folder = video_ts_in(QDir(root))) found << *folder;
    return found;
}

void set_dvd_candidates(std::function<QStringList()> finder) { candidate_finder() = std::move(finder); }

QStringList find_dvd_candidates() { return candidate_finder() ? candidate_finder()() : dvd_candidates(); }

QByteArray dvd_disc_id(const QString &volume) {
    dvd_logger_cb logger{&quiet_logger};
    dvd_reader_t *reader = DVDOpen2(nullptr, &logger, QFile::encodeName(volume).constData());
    if (!reader) return {};
    QByteArray id(16, '\0');
    if (DVDDiscID(reader, reinterpret_cast<unsigned char *>(id.data())) != 0) id.clear();
    DVDClose(reader);
    return id;
}

}  // namespace video
