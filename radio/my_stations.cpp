/*
 * Keeps the user's station addresses in my-stations.json as a JSON object whose "stations" array
 * holds http or https addresses. load reads and filters the file without ever changing it. add
 * calls load first, so a file that cannot be read or parsed blocks every write. It then writes the
 * whole list again through QSaveFile, which replaces the file only when commit succeeds.
 */
#include "my_stations.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

namespace {

// A file larger than this (256 KiB) is reported as unreadable and is never parsed.
constexpr qint64 kMaxFileBytes = 256 * 1024;

bool is_station_address(const QString &address) {
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == "http" || url.scheme() == "https") && !url.host().isEmpty();
}

}  // namespace

MyStations::MyStations(QString folder) {
    // An empty folder falls back to the application's configuration location from QStandardPaths.
    if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    path_ = QDir(folder).filePath("my-stations.json");
}

QStringList MyStations::load(QString *problem) const {
    QFile file(path_);
    if (!file.exists()) return {};
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes) {
        if (problem) *problem = "Your station list " + path_ + " cannot be read.";
        return {};
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    const QJsonValue stations = document.object().value("stations");
    // A parse error and a top level with no "stations" array are both reported as damage, and the
    // file is left as it is.
    if (error.error != QJsonParseError::NoError || !stations.isArray()) {
        if (problem) *problem = "Your station list " + path_ + " is damaged; it was left as it is.";
        return {};
    }
    QStringList list;
    for (const QJsonValue &value : stations.toArray())
        if (value.isString() && is_station_address(value.toString()) && !list.contains(value.toString()) &&
            list.size() < kMaxStations)
            list << value.toString();
    return list;
}

bool MyStations::add(const QString &address, QString *problem) {
    if (!is_station_address(address)) {
        if (problem) *problem = "Only http:// and https:// addresses can be added.";
        return false;
    }
    QString load_problem;
    QStringList list = load(&load_problem);
    if (!load_problem.isEmpty()) {
        // Never write over a file we could not read: the user may want it back.
        if (problem) *problem = load_problem;
        return false;
    }
    // An address that is already on the list counts as added, and nothing is written.
    if (list.contains(address)) return true;
    if (list.size() >= kMaxStations) {
        if (problem) *problem = QString("The list holds %1 stations already.").arg(kMaxStations);
        return false;
    }
    list << address;
    // Creates the folder on the first save; if that fails, the failure surfaces as an open error
    // just below.
    QDir().mkpath(QFileInfo(path_).path());
    QSaveFile file(path_);
    QJsonObject root;
    root.insert("stations", QJsonArray::fromStringList(list));
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(root).toJson()) < 0 || !file.commit()) {
        if (problem) *problem = "Your station list cannot be saved in " + QFileInfo(path_).path() + ".";
        return false;
    }
    return true;
}
