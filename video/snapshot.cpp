/*
 * Saves a video frame as a PNG. The image is first rescaled to square pixels. It is then written
 * under a timestamped name, which is reserved by creating the file empty before QSaveFile fills
 * it.
 */
#include "snapshot.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <cmath>

namespace {

QImage square_pixels(const video::VideoFrame &frame) {
    const QImage &image = frame.image;
    // Missing or 1:1 ratios keep the image as it is; otherwise only one side grows, so 720 x 576
    // at 64:45 becomes 1024 x 576 and 720 x 480 at 8:9 becomes 720 x 540.
    if (frame.par_n <= 0 || frame.par_d <= 0 || frame.par_n == frame.par_d) return image;
    QSize size = image.size();
    if (frame.par_n > frame.par_d)
        size.setWidth(static_cast<int>(std::lround(double(size.width()) * frame.par_n / frame.par_d)));
    else
        size.setHeight(static_cast<int>(std::lround(double(size.height()) * frame.par_d / frame.par_n)));
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

QString snapshot_folder() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return pictures.isEmpty() ? QDir::homePath() : pictures;
}

SnapshotResult save_snapshot(const video::VideoFrame &frame, const QString &folder, const QDateTime &now) {
    if (frame.image.isNull()) return {{}, "There is no picture to save."};
    if (!QDir().mkpath(folder)) return {{}, "Cannot make the folder " + folder + "."};
    const QString stem = QDir(folder).filePath("Tonewell " + now.toString("yyyy-MM-dd hh.mm.ss"));
    // The name is claimed first (a new, empty file), so two snapshots never share one.
    for (int n = 1; n < 1000; ++n) {
        const QString path = n == 1 ? stem + ".png" : QString("%1 (%2).png").arg(stem).arg(n);
        QFile claim(path);
        if (!claim.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // An existing file means the name is taken, so the next number is tried; any other
            // open failure ends the search.
            if (claim.exists()) continue;
            return {{}, "Cannot write " + path + ": " + claim.errorString() + "."};
        }
        claim.close();
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) ||
            !square_pixels(frame).convertToFormat(QImage::Format_RGB32).save(&file, "PNG") || !file.commit()) {
            // Removes the claimed empty file, so a failed snapshot leaves no file behind.
            QFile::remove(path);
            return {{}, "Cannot write " + path + ": " + file.errorString() + "."};
        }
        return {path, {}};
    }
    return {{}, "Too many snapshots named " + stem + "."};
}
