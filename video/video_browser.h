// The video window's own folder tree (DirTreeView1, folders only) and file
// list (FileListView1, the folder's files that match the mask, sorted, one
// row selected at a time). A double click on a row asks for it to be played.
#pragma once

#include <QObject>
#include <QString>

class QFileSystemModel;
class QTreeView;
class QWidget;
class FileListModel;
class SkinFolderTree;

class VideoBrowser final : public QObject {
    Q_OBJECT
public:
    explicit VideoBrowser(QWidget *parent);

    void set_mask(const QString &mask);
    const QString &mask() const;
    void set_folder(const QString &folder);
    // The full path of the selected row; empty when none is selected.
    QString selected_path() const;
    int row_count() const;
    void select_row(int row);

    SkinFolderTree *DirTreeView1;
    QTreeView *FileListView1;

signals:
    void doubleClicked();

private:
    QFileSystemModel *folders_;
    FileListModel *files_;
};
