/*
 * Presents the playable files of one folder, or the tracks of a CD drive or .cue image, as a flat
 * list model in natural order. set_mask turns wildcards into patterns and set_folder moves a
 * file-system watcher to the folder; both rebuild the names through refresh, which resets the
 * model. A change on disk refreshes again and emits refreshed.
 */
#include "file_list_model.h"

#include <QDir>

#include "cd_listing.h"

namespace {

// Names as people sort them, whatever the locale: runs of digits by their
// value ("9" before "10"), everything else without regard to case.
int natural_compare(const QString &a, const QString &b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit()) ++ei;
            while (ej < b.size() && b[ej].isDigit()) ++ej;
            // Compare the runs by value: without leading zeros, longer is larger.
            QStringView x = QStringView(a).mid(i, ei - i), y = QStringView(b).mid(j, ej - j);
            while (x.size() > 1 && x.front() == '0') x = x.mid(1);
            while (y.size() > 1 && y.front() == '0') y = y.mid(1);
            // Without leading zeros a longer run is larger: "007" becomes "7" and sorts before
            // "10"; runs of equal length compare digit by digit.
            if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
            if (const int c = x.compare(y); c != 0) return c;
            // Equal runs such as "01" and "1" count as equal here; refresh's exact-text tie-break
            // orders them.
            i = ei;
            j = ej;
            continue;
        }
        // Case folding makes "Beta" and "beta" compare equal here.
        const QChar ca = a[i].toCaseFolded(), cb = b[j].toCaseFolded();
        if (ca != cb) return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    // When one name is a prefix of the other, the shorter sorts first: "Track" before "Track1"
    // gives 0 - 1 = -1.
    return (a.size() - i > 0) - (b.size() - j > 0);
}

}  // namespace

FileListModel::FileListModel(QObject *parent) : QAbstractListModel(parent) {
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
        refresh();
        emit refreshed();
    });
}

void FileListModel::set_mask(const QString &mask) {
    mask_ = mask;
    patterns_.clear();
    // Splitting on both ';' and '|' mixes descriptions in with patterns; a piece becomes a pattern
    // only if it has a dot, so "*.mp3" stays and a description without one goes.
    for (const QString &piece : mask.split(QRegularExpression("[;|]")))
        if (piece.contains('.'))
            patterns_ << QRegularExpression(QRegularExpression::wildcardToRegularExpression(piece.trimmed()),
                                            QRegularExpression::CaseInsensitiveOption);
    refresh();
}

void FileListModel::set_folder(const QString &folder) {
    // Only one folder is watched at a time.
    if (!watcher_.directories().isEmpty()) watcher_.removePaths(watcher_.directories());
    folder_ = folder;
    // A CD device or .cue file is no directory, so it is not watched.
    if (QFileInfo(folder).isDir()) watcher_.addPath(folder);
    refresh();
}

void FileListModel::refresh() {
    QStringList names;
    if (is_cd_container(folder_)) {
        // CD tracks come in disc order, neither filtered by the mask nor sorted.
        names = cd_track_names(folder_);
    } else if (!folder_.isEmpty()) {
        for (const QString &name : QDir(folder_).entryList(QDir::Files | QDir::NoDotAndDotDot))
            for (const QRegularExpression &p : patterns_)
                if (p.match(name).hasMatch()) {
                    // A name is taken at its first matching pattern, so a file matched by several
                    // patterns appears once.
                    names << name;
                    break;
                }
        // Ties (names equal but for case) fall back to the exact text: a stable order.
        std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
            const int c = natural_compare(a, b);
            return c != 0 ? c < 0 : a < b;
        });
    }
    // The model is reset even when the names are unchanged, which lets FileBrowser restore its
    // selection around every refresh.
    beginResetModel();
    names_ = names;
    endResetModel();
}

QString FileListModel::full_path(int row) const {
    if (row < 0 || row >= names_.size()) return QString();
    // Avoids a double slash at the root: "/" plus "a.mp3" gives "/a.mp3".
    return folder_.endsWith('/') ? folder_ + names_[row] : folder_ + "/" + names_[row];
}

int FileListModel::row_of(const QString &full_path) const {
    // A linear search comparing whole paths; -1 when none matches.
    for (int row = 0; row < names_.size(); ++row)
        if (this->full_path(row) == full_path) return row;
    return -1;
}

int FileListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : static_cast<int>(names_.size()); }

QVariant FileListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= names_.size()) return {};
    if (role == Qt::DisplayRole) return names_[index.row()];
    if (role == Qt::ToolTipRole) return full_path(index.row());
    return {};
}
