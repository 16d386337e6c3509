// The file list of the browser: the files of one folder whose names match
// the mask's patterns (any case), in a stable sorted order, kept up to date
// when the folder changes on disk. A .cue image or CD drive given as the
// folder lists its tracks as "TrackNN.cda".
#pragma once

#include <QAbstractListModel>
#include <QFileSystemWatcher>
#include <QRegularExpression>
#include <QStringList>

class FileListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    explicit FileListModel(QObject *parent = nullptr);

    // The list's mask, "Description|*.a;*.b|...": every piece that
    // contains a "." is a pattern.
    void set_mask(const QString &mask);
    const QString &mask() const { return mask_; }
    void set_folder(const QString &folder);
    const QString &folder() const { return folder_; }
    QString full_path(int row) const;
    int row_of(const QString &full_path) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

signals:
    // The rows were read again (the folder changed on disk).
    void refreshed();

private:
    void refresh();
    QString mask_;
    QList<QRegularExpression> patterns_;
    QString folder_;
    QStringList names_;
    QFileSystemWatcher watcher_;
};
