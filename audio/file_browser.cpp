/*
 * Wires the main window's folder tree and file list to two models: a QFileSystemModel of folders,
 * .cue images and CD drive nodes, and a FileListModel of one folder's playable files. Moving in
 * the tree sets the list's folder. The list's selection is the play position, which a double click
 * or the next button turns into PlayerState::CurrentFile before the open callback runs. Around
 * each list reset the selected path is saved and restored, and a folder picked in the folder
 * window goes to the video window's browser while that window is visible.
 */
#include "file_browser.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QTreeView>

#include "file_list_model.h"
#include "folder_window.h"
#include "skin_controls.h"

// Description and pattern pairs joined by '|'; FileListModel::set_mask keeps only the pieces that
// contain a dot, so the descriptions never become patterns.
const char kPlayableFilesMask[] =
    "Local Playable Files |*.wav;*.mp1;*.mp2;*.mp3;*.ogg;*.mod;*.aif;*.s3m;*.umx;*.mo3;*.mtm;*.it;*.xm;*.wma;*.ac3|"
    "Streams (wav/mp1/mp2/mp3/ogg/aif)|*.wav;*.mp1;*.mp2;*.mp3;*.ogg;*.aif|"
    "Trackers (mod/s3m/umx/mo3/mtm/xm/it)|*.mod;*.s3m;*.umx;*.mo3;*.mtm;*.xm;*.it|Windows Media (wma)|*.wma|"
    "Dolby Digital (ac3)|*.ac3|AudioCD Track (cda)|*.cda";

namespace {

// CD images (and drives) look like folders: they hold tracks.
class CdAwareIcons final : public QFileIconProvider {
public:
    // A .cue file gets the folder icon; every other entry gets the provider's usual one.
    QIcon icon(const QFileInfo &info) const override {
        return info.suffix().compare("cue", Qt::CaseInsensitive) == 0 ? QFileIconProvider::icon(Folder)
                                                                       : QFileIconProvider::icon(info);
    }
};

}  // namespace

FileBrowser::FileBrowser(QWidget &window, const BrowserControls &controls, PlayerState &state,
                         std::function<void()> open)
    : window_(window), state_(state), open_(std::move(open)), controls_(controls) {
    SkinFolderTree *tree = controls_.DirTreeView1;
    QTreeView *list = controls_.FileListView1;
    // The tree: folders, and CD images and drives, which hold tracks.
    folders_ = new QFileSystemModel(this);
    folders_->setIconProvider(new CdAwareIcons);
    folders_->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot);
    folders_->setNameFilters({"*.cue", "sr[0-9]", "sr[0-9][0-9]", "cdrom"});
    // Files that match no name filter are hidden rather than shown greyed out, so the tree lists
    // folders plus .cue files and drive nodes such as sr0, sr12 or cdrom.
    folders_->setNameFilterDisables(false);
    folders_->setRootPath("/");
    tree->setModel(folders_);
    // Only column 0, the name, stays visible.
    for (int c = 1; c < folders_->columnCount(); ++c) tree->hideColumn(c);
    tree->header()->hide();

    files_ = new FileListModel(this);
    list->setModel(files_);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);

    // The list shows the folder the user moves to in the tree (a click,
    // Enter or the keyboard); the model's own reloading may move the tree's
    // current item, which must not change the list.
    connect(tree, &SkinFolderTree::chosen, this, [this](const QModelIndex &index) {
        // Choosing the folder already listed is skipped, so the list is not reloaded and its
        // selection not lost.
        if (const QString folder = folders_->filePath(index); folder != files_->folder()) files_->set_folder(folder);
    });
    // A refresh (the folder changed on disk) keeps the selected file selected.
    connect(files_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { kept_selection_ = path_of_row(selected_row()); });
    connect(files_, &QAbstractItemModel::modelReset, this, [this] {
        // With nothing selected the saved path is empty, which row_of never finds, so the list
        // stays unselected.
        if (const int row = files_->row_of(kept_selection_); row >= 0) select_row(row);
    });
    connect(list, &QAbstractItemView::doubleClicked, this, &FileBrowser::FileListView1DblClick);
    connect(controls_.bsSkinSpeedButton5, &QAbstractButton::clicked, this, &FileBrowser::bsSkinSpeedButton5Click);
    connect(controls_.bsSkinSpeedButton1, &QAbstractButton::clicked, this, &FileBrowser::bsSkinSpeedButton1Click);
    connect(controls_.btnnext, &QAbstractButton::clicked, this, &FileBrowser::btnnextClick);
    // Start in the user's home folder.
    set_folder(QDir::homePath());
}

void FileBrowser::set_mask(const QString &mask) { files_->set_mask(mask); }
const QString &FileBrowser::mask() const { return files_->mask(); }

// A path the folder model cannot index leaves the tree as it is; the list still loads the folder.
void FileBrowser::set_folder(const QString &folder) {
    const QModelIndex index = folders_->index(folder);
    if (index.isValid()) {
        controls_.DirTreeView1->setCurrentIndex(index);
        controls_.DirTreeView1->scrollTo(index);
        controls_.DirTreeView1->expand(index);
    }
    files_->set_folder(folder);
}

int FileBrowser::row_count() const { return files_->rowCount(); }

int FileBrowser::selected_row() const {
    const QModelIndexList rows = controls_.FileListView1->selectionModel()->selectedRows();
    // Rows are selected singly, so the first selected row is the only one; -1 when none is
    // selected.
    return rows.isEmpty() ? -1 : rows.first().row();
}

void FileBrowser::select_row(int row) {
    controls_.FileListView1->setCurrentIndex(files_->index(row));
    controls_.FileListView1->scrollTo(files_->index(row));
}

QString FileBrowser::path_of_row(int row) const { return files_->full_path(row); }

bool FileBrowser::auto_next() const { return controls_.ledfileshuffle->on(); }
void FileBrowser::set_auto_next(bool on) { controls_.ledfileshuffle->set_on(on); }

void FileBrowser::FileListView1DblClick() {
    const int row = selected_row();
    // Does nothing without a selection.
    if (row < 0) return;
    state_.CurrentFile = files_->full_path(row);
    open_();
}

void FileBrowser::btnnextClick() {
    const int rows = row_count();
    if (rows == 0) return;
    // With nothing selected this is 0, the first file; past the last row it wraps: with 5 rows and
    // row 4 selected, next is 5 > 4, so row 0.
    const int next = selected_row() + 1;
    select_row(next > rows - 1 ? 0 : next);
    // The path is read back from the selection just made, so CurrentFile names the highlighted
    // file.
    state_.CurrentFile = files_->full_path(selected_row());
    open_();
}

// The LED holds the Auto Next state; this only flips it.
void FileBrowser::bsSkinSpeedButton5Click() { set_auto_next(!auto_next()); }

void FileBrowser::bsSkinSpeedButton1Click() {
    // The folder window is modal and lives on the stack: exec returns once it closes, and the
    // connection ends with the object.
    TFormlist folder_window(&window_);
    connect(&folder_window, &TFormlist::folderChosen, this, [this](const QString &folder) {
        if (video_window_visible())
            set_video_folder(folder);
        else
            set_folder(folder);
    });
    folder_window.exec();
}
