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

const char kPlayableFilesMask[] =
    "Local Playable Files |*.wav;*.mp1;*.mp2;*.mp3;*.ogg;*.mod;*.aif;*.s3m;*.umx;*.mo3;*.mtm;*.it;*.xm;*.wma;*.ac3|"
    "Streams (wav/mp1/mp2/mp3/ogg/aif)|*.wav;*.mp1;*.mp2;*.mp3;*.ogg;*.aif|"
    "Trackers (mod/s3m/umx/mo3/mtm/xm/it)|*.mod;*.s3m;*.umx;*.mo3;*.mtm;*.xm;*.it|Windows Media (wma)|*.wma|"
    "Dolby Digital (ac3)|*.ac3|AudioCD Track (cda)|*.cda";

namespace {

// CD images (and drives) look like folders: they hold tracks.
class CdAwareIcons final : public QFileIconProvider {
public:
    QIcon icon(const QFileInfo &info) const override {
        return info.suffix().compare("cue", Qt::CaseInsensitive) == 0 ? QFileIconProvider::icon(Folder)
                                                                       : QFileIconProvider::icon(info);
    }
};

}  // namespace

FileBrowser::FileBrowser(QWidget &window, PlayerState &state, std::function<void()> open)
    : window_(window), state_(state), open_(std::move(open)), tree_(window.findChild<QTreeView *>("DirTreeView1")),
      list_(window.findChild<QTreeView *>("FileListView1")), auto_next_led_(window.findChild<SkinLed *>("ledfileshuffle")) {
    // The tree: folders, and CD images and drives, which hold tracks.
    folders_ = new QFileSystemModel(this);
    folders_->setIconProvider(new CdAwareIcons);
    folders_->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot);
    folders_->setNameFilters({"*.cue", "sr[0-9]", "sr[0-9][0-9]", "cdrom"});
    folders_->setNameFilterDisables(false);
    folders_->setRootPath("/");
    tree_->setModel(folders_);
    for (int c = 1; c < folders_->columnCount(); ++c) tree_->hideColumn(c);
    tree_->header()->hide();

    files_ = new FileListModel(this);
    list_->setModel(files_);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);

    // The user's choice of folder (a click, or Enter); the model's own
    // reloading may move the tree's current item, which must not change the list.
    auto choose = [this](const QModelIndex &index) { files_->set_folder(folders_->filePath(index)); };
    connect(tree_, &QTreeView::clicked, this, choose);
    connect(tree_, &QTreeView::activated, this, choose);
    // A refresh (the folder changed on disk) keeps the selected file selected.
    connect(files_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { kept_selection_ = path_of_row(selected_row()); });
    connect(files_, &QAbstractItemModel::modelReset, this, [this] {
        if (const int row = files_->row_of(kept_selection_); row >= 0) select_row(row);
    });
    connect(list_, &QAbstractItemView::doubleClicked, this, &FileBrowser::FileListView1DblClick);
    connect(window.findChild<QAbstractButton *>("bsSkinSpeedButton5"), &QAbstractButton::clicked, this,
            &FileBrowser::bsSkinSpeedButton5Click);
    connect(window.findChild<QAbstractButton *>("bsSkinSpeedButton1"), &QAbstractButton::clicked, this,
            &FileBrowser::bsSkinSpeedButton1Click);
    // Start in the user's home folder.
    set_folder(QDir::homePath());
}

void FileBrowser::set_mask(const QString &mask) { files_->set_mask(mask); }
const QString &FileBrowser::mask() const { return files_->mask(); }

void FileBrowser::set_folder(const QString &folder) {
    const QModelIndex index = folders_->index(folder);
    if (index.isValid()) {
        tree_->setCurrentIndex(index);
        tree_->scrollTo(index);
        tree_->expand(index);
    }
    files_->set_folder(folder);
}

int FileBrowser::row_count() const { return files_->rowCount(); }

int FileBrowser::selected_row() const {
    const QModelIndexList rows = list_->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void FileBrowser::select_row(int row) {
    list_->setCurrentIndex(files_->index(row));
    list_->scrollTo(files_->index(row));
}

QString FileBrowser::path_of_row(int row) const { return files_->full_path(row); }

bool FileBrowser::auto_next() const { return auto_next_led_->on(); }

void FileBrowser::FileListView1DblClick() {
    const int row = selected_row();
    if (row < 0) return;
    state_.CurrentFile = files_->full_path(row);
    open_();
}

void FileBrowser::btnnextClick() {
    const int rows = row_count();
    if (rows == 0) return;
    const int next = selected_row() + 1;
    select_row(next > rows - 1 ? 0 : next);
    state_.CurrentFile = files_->full_path(selected_row());
    open_();
}

void FileBrowser::bsSkinSpeedButton5Click() { auto_next_led_->set_on(!auto_next_led_->on()); }

void FileBrowser::bsSkinSpeedButton1Click() {
    TFormlist folder_window(&window_);
    connect(&folder_window, &TFormlist::folderChosen, this, [this](const QString &folder) {
        if (video_window_visible())
            set_video_folder(folder);
        else
            set_folder(folder);
    });
    folder_window.exec();
}
