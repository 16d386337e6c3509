// The video and DVD window (TFormvideo), created hidden at start-up and shown
// by the main window's "Video" button. It stays docked under the main window
// (which it rolls up while it is open), plays files and network streams on its
// file page through FilterGraphv, and DVD-Video volumes on its DVD page
// through FilterGraph, with menus, chapters, speed, zoom and one bookmark.
// Its own folder tree and file list pick the files.
//
// Everything runs on the GUI thread. A failing graph operation ends its
// handler and is shown in a message box with the error's text; the window
// goes on.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "filter_graph.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QScrollBar;
class QSlider;
class GraphTrackBar;
class ScreenSaverInhibit;
class SkinButton;
class SkinCheckBox;
class SkinFrame;
class SkinPages;
class SkinSlider;
class SkinSpeedButton;
class TColorControlForm;
struct DvdColorSettings;
class VideoBrowser;
class VideoWindow;

// What the video window needs of the main window.
struct VideoHost {
    QWidget *main = nullptr;  // the window it docks under; parent of the folder window
    std::function<bool()> rolled_up = [] { return false; };
    std::function<void()> unroll = [] {};
    std::function<void()> enable_render_timer = [] {};
};

class TFormvideo final : public QWidget {
    Q_OBJECT
public:
    static constexpr char kCaption[] = "Video - DVD";
    static constexpr char kNotSupported[] = "Interface not supported";

    explicit TFormvideo(QWidget *parent = nullptr);
    ~TFormvideo() override;
    void set_host(const VideoHost &host) { host_ = host; }
    void set_color_control(TColorControlForm *form);

    // The file chosen last.
    QString VideoPath;
    // OutputRect: left, top, right, bottom as fractions of the picture area.
    QRectF OutputRect{0, 0, 1, 1};

    video::TFilterGraph FilterGraph;   // DVDs
    video::TFilterGraph FilterGraphv;  // files and streams

    // Handlers.
    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    void FormActivate();
    void btnopenvClick();
    void FileListView1DblClick();
    void btnstartplayClick();
    void btnopenurlvClick();
    void btnPlayvClick();
    void btnPausevClick();
    void btnStopvClick();
    void TrackBarTimer(qint64 position_ms, qint64 duration_ms);
    void SoundLevelChange();
    void SizeXChange();
    void AspectRatioClick();
    void btnFullScreenvClick();
    void btncolorvClick();
    void bsSkinSpeedButton1Click();
    void btnsnapshotvClick();
    void bsSkinButton10Click();  // "DVD"
    void SetupVideoControls();
    void StartDVD(const QString &path);
    void LoadProcAmpRange(QSlider *slider, uint32_t flag);

    // The DVD page's handlers.
    void btnplayClick();
    void btnPauseClick();
    void btnstopClick();
    void btnNextChapterClick();
    void btnPreviousChapterClick();
    void btnFastForwardClick();
    void btnRewindClick();
    void btnRootMenuClick();
    void TitleMenu1Click();
    void btnFrameStepClick();
    void btnFullScreenClick();
    void btncolorClick();
    void btnsnapshotClick();
    void btnvideoClick();
    void TrackzoomChange();
    void Stretched1Click();
    void LetterBox1Click();
    void Crop1Click();
    void SaveBookmark1Click();
    void RestoreBookmark1Click();
    void CheckColorControlSupport();
    void FilterGraphDVDTitleChange(int title);
    void FilterGraphDVDChapterStart(int chapter);
    void FilterGraphDVDCurrentHMSFTime(int hours, int minutes, int seconds);
    // What RenderDvdVolume returns; tests put a table of results here to see the messages.
    std::function<uint32_t(video::DvdRenderStatus &, const QString &, uint32_t)> RenderDvdVolume;
    // bookmark.bmk: in the program's folder when that is writable, else in the user's data folder.
    QString BookmarkPath;

    // Shows `folder` in the window's own tree and list (the folder window's choice).
    void set_folder(const QString &folder);
    // Where the window docks: under the main window, at its left edge.
    QPoint docked_position() const;
    // Where snapshots go (the user's Pictures folder unless a test says otherwise).
    QString snapshot_folder;
    // The screen saver is held off while a picture moves.
    bool screen_saver_held() const;

    // The controls, as the tests and skins see them.
    SkinFrame *frame;
    SkinPages *pagemain;
    QWidget *pagevideo, *pagedvd;
    QLabel *labelname, *labeltime, *labelcurrent;
    SkinSlider *SoundLevel;
    QLineEdit *URL;
    SkinButton *btnopenurlv, *btnstartplay;
    VideoBrowser *browser;
    SkinSpeedButton *bsSkinSpeedButton1;  // "Select Path"
    class VideoWindow *VideoWindow;
    GraphTrackBar *TrackBar;
    QScrollBar *SizeX, *SizeY;
    SkinCheckBox *AspectRatio;
    SkinButton *btnPlayv, *btnPausev, *btnStopv, *btnFullScreenv, *btnopenv, *bsSkinButton10, *btnsnapshotv,
        *btncolorv;
    QMenu *PopupMenuv;
    QAction *Play2, *Pause2, *Snapshot1, *FullScreen2;

    // The DVD page.
    class VideoWindow *DSVideoWindowEx1;
    QLabel *Paneltime;
    SkinButton *btnplay, *btnPause, *btnstop, *btnNextChapter, *btnPreviousChapter, *btnFastForward, *btnRewind,
        *btnopen, *btncolor, *btnFrameStep, *btnFullScreen, *btnRootMenu, *btnsnapshot, *btnvideo;
    SkinSlider *Trackzoom;
    QMenu *PopupMenu;
    QAction *RootMenu1, *Play1, *Pause1, *ColorSetting1, *NextChapter1, *PreviousChapter1, *FastForward1, *Rewind1,
        *SaveBookmark1, *RestoreBookmark1, *Stretched1, *LetterBox1, *Crop1, *TitleMenu1, *FullScreen1, *Open1, *Stop1;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void build_file_page();
    void build_dvd_page();
    // Saves the picture's frame as a snapshot; failures in a box captioned "Error".
    void save_picture(const class VideoWindow *picture);
    void connect_dvd_page();
    void set_dvd_aspect(QAction *entry);
    void tear_down_dvd();
    void remember_dvd_colors();
    void apply_dvd_colors(const DvdColorSettings &settings);
    void build_common_controls();
    void connect_controls();
    // Stops both graphs and empties them, the DVD graph first; clears the labels.
    void close_graphs();
    void close_color_control();
    void clear_labels();
    void follow_playing();
    void toggle_pause();
    // Runs a handler; an error it raises is shown and ends it.
    void guarded(const std::function<void()> &handler);

    VideoHost host_;
    QPointer<TColorControlForm> color_;
    ScreenSaverInhibit *inhibit_ = nullptr;  // made at the first play: the session bus is not needed before
};
