// The file browser of the main window and the play order: the folder tree
// DirTreeView1, the file list FileListView1 (the order of play), Auto Next
// (bsSkinSpeedButton5, LED ledfileshuffle) and the folder window
// (bsSkinSpeedButton1, TFormlist).
#pragma once

#include <QObject>
#include <functional>

#include "player_state.h"

class QFileSystemModel;
class QTreeView;
class QWidget;
class SkinButton;
class SkinFolderTree;
class SkinLed;
class SkinSpeedButton;
class FileListModel;

struct BrowserControls {
    SkinFolderTree *DirTreeView1 = nullptr;  // the folder tree
    QTreeView *FileListView1 = nullptr;  // the file list: the order of play
    SkinSpeedButton *bsSkinSpeedButton1 = nullptr;  // "Select Path"
    SkinSpeedButton *bsSkinSpeedButton5 = nullptr;  // "Auto File Change"
    SkinLed *ledfileshuffle = nullptr;              // "Auto Next File"
    SkinButton *btnnext = nullptr;                  // invisible: the next file
};

// The mask of the file list, and the open dialog's filter.
extern const char kPlayableFilesMask[];

class FileBrowser final : public QObject {
    Q_OBJECT
public:
    // window: where the folder window opens; open: runs btndetectmodeClick on CurrentFile.
    FileBrowser(QWidget &window, const BrowserControls &controls, PlayerState &state, std::function<void()> open);

    void set_mask(const QString &mask);  // the file list's filter mask (FormShow)
    const QString &mask() const;
    // Shows `folder` in the tree and its files in the list.
    void set_folder(const QString &folder);
    int row_count() const;
    int selected_row() const;
    void select_row(int row);
    QString path_of_row(int row) const;

    void FileListView1DblClick();
    void btnnextClick();
    void bsSkinSpeedButton5Click();
    void bsSkinSpeedButton1Click();
    bool auto_next() const;
    void set_auto_next(bool on);

    // Where the folder window puts a chosen folder when the video window is
    // visible: that window's own file browser.
    std::function<bool()> video_window_visible = [] { return false; };
    std::function<void(const QString &)> set_video_folder = [](const QString &) {};

private:
    QWidget &window_;
    PlayerState &state_;
    std::function<void()> open_;
    const BrowserControls controls_;
    QFileSystemModel *folders_;
    FileListModel *files_;
    QString kept_selection_;
};
