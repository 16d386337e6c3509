/*
 * A fixed-size dialog with a tree of folders only, opened at the home folder. A click emits
 * folderChosen with the folder's path, and OK closes the dialog. Each show places it over the main
 * window's client area.
 */
#include "folder_window.h"

#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeView>

#include "skin_frame.h"

TFormlist::TFormlist(QWidget *main) : QDialog(main), main_(main) {
    setObjectName("Formlist");
    setWindowTitle("Select Path");
    setFixedSize(437, 338);
    folders_ = new QFileSystemModel(this);
    // Directories only, without the . and .. entries.
    folders_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    folders_->setRootPath("/");
    tree_ = new QTreeView(this);
    tree_->setObjectName("DirTreeView1");
    tree_->setModel(folders_);
    // Only the name column stays visible.
    for (int c = 1; c < folders_->columnCount(); ++c) tree_->hideColumn(c);
    tree_->header()->hide();
    tree_->setGeometry(8, 8, 421, 284);
    tree_->setCurrentIndex(folders_->index(QDir::homePath()));
    connect(tree_, &QTreeView::clicked, this, &TFormlist::DirTreeView1Click);
    auto *ok = new QPushButton("OK", this);
    ok->setObjectName("btntools");
    ok->setGeometry(178, 302, 80, 28);
    connect(ok, &QPushButton::clicked, this, &TFormlist::btntoolsClick);
}

void TFormlist::showEvent(QShowEvent *event) {
    // On the main window's client area, under its caption bar.
    if (main_) move(main_->frameGeometry().left() + 5, main_->frameGeometry().top() + SkinFrame::kCaptionHeight);
    QDialog::showEvent(event);
}

void TFormlist::DirTreeView1Click() {
    const QString folder = folders_->filePath(tree_->currentIndex());
    if (!folder.isEmpty()) emit folderChosen(folder);
}
