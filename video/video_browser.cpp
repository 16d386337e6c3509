/*
 * Builds the folder tree and the file list inside the parent widget and keeps them in step.
 * Choosing a folder in the tree points the file model at it, and set_folder moves the tree's
 * current item and the list together. Selection, row counts and double clicks come from the list
 * view, while full paths come from the file model by row number.
 */
#include "video_browser.h"

#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>

#include "file_list_model.h"
#include "skin_controls.h"

VideoBrowser::VideoBrowser(QWidget *parent) : QObject(parent) {
    DirTreeView1 = make_control<SkinFolderTree>(parent, "DirTreeView1", QString());
    folders_ = new QFileSystemModel(this);
    folders_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    folders_->setRootPath("/");
    DirTreeView1->setModel(folders_);
    // Only column 0, the name, stays visible; the model's other columns are hidden one by one from
    // 1 upward.
    for (int c = 1; c < folders_->columnCount(); ++c) DirTreeView1->hideColumn(c);
    DirTreeView1->header()->hide();

    FileListView1 = make_control<QTreeView>(parent, "FileListView1", QString());
    files_ = new FileListModel(this);
    FileListView1->setModel(files_);
    FileListView1->setRootIsDecorated(false);
    FileListView1->header()->hide();
    FileListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    FileListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    FileListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);

    connect(DirTreeView1, &SkinFolderTree::chosen, this, [this](const QModelIndex &index) {
        // The list is reset only when the chosen folder differs from the one shown, so choosing
        // the current folder again does not reload it.
        if (const QString folder = folders_->filePath(index); folder != files_->folder()) files_->set_folder(folder);
    });
    connect(FileListView1, &QAbstractItemView::doubleClicked, this, &VideoBrowser::doubleClicked);
    // Both views start at the user's home folder.
    set_folder(QDir::homePath());
}

void VideoBrowser::set_mask(const QString &mask) { files_->set_mask(mask); }
const QString &VideoBrowser::mask() const { return files_->mask(); }

void VideoBrowser::set_folder(const QString &folder) {
    const QModelIndex index = folders_->index(folder);
    // A folder the model cannot index leaves the tree as it is, but the file list still moves to
    // that folder.
    if (index.isValid()) {
        DirTreeView1->setCurrentIndex(index);
        DirTreeView1->scrollTo(index);
        DirTreeView1->expand(index);
    }
    files_->set_folder(folder);
}

QString VideoBrowser::selected_path() const {
    const QModelIndexList rows = FileListView1->selectionModel()->selectedRows();
    // Single selection means at most one selected row; its row number maps straight to the model
    // row for the path.
    return rows.isEmpty() ? QString() : files_->full_path(rows.first().row());
}

int VideoBrowser::row_count() const { return files_->rowCount(); }

void VideoBrowser::select_row(int row) { FileListView1->setCurrentIndex(files_->index(row)); }
