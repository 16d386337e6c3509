// The DVD page of the video window: its picture, control panel, pop-up menu
// and handlers, the start of a disc with its messages, and the bookmark.
#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QStandardPaths>

#include "ColorControlForm.h"
#include "Formvideo.h"
#include "dialogs.h"
#include "graph_track_bar.h"
#include "skin_controls.h"
#include "snapshot.h"
#include "video_rules.h"
#include "video_window.h"

namespace {

// Height of the DVD picture in pixels. The control panel's first row starts 6 pixels below it, at
// 350.
constexpr int kPictureHeight = 344;
// How long, in milliseconds, the picture waits before hiding the cursor; passed to
// set_auto_hide_cursor.
constexpr int kAutoHideCursorMs = 3000;

// The message boxes of StartDVD, by number; 2 is the picture path's own error text.
const char *const kStartMessages[] = {
    "",
    "Invalid Argument.",
    "",
    "The specified DVD volume to be played does not exist.",
    "No DVD volume is specified or isn't found.",
    "The video decoder doesn't produce line 21 (closed captioning) data.",
    "The video decoder can't be shown as closed captioning on video due to a problem with graph building.",
    "Can't render one or more stream.",
    "There isn't enough hardware or software decoders to decode all streams.",
    "Some basic error occurred in building the graph.\rPossibilities include the DVD Navigator filter or the video "
    "or audio renderer not instantiating,\ra trivial connection or pin enumeration failing, or none of the streams "
    "rendering.",
};

// Every StartDVD failure comes through here. The box's caption carries the message's number from
// kStartMessages, so a report says which case happened, such as 7 for streams that failed to
// render.
void show_start_message(QWidget *parent, int number, const QString &text) {
    dialogs().error(parent, text, QString("Error %1 - Call Quillmere").arg(number));
}

// bookmark.bmk beside the program when the user may write there, else in the user's data folder. Decided the same way
// for saving and restoring, so a restore finds what a save wrote.
QString bookmark_path() {
    const QString program_folder = QCoreApplication::applicationDirPath();
    if (QFileInfo(program_folder).isWritable()) return QDir(program_folder).filePath("bookmark.bmk");
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Creates the data folder, with any missing parents, so that writing the bookmark there does
    // not fail because the folder is absent.
    QDir().mkpath(data);
    return QDir(data).filePath("bookmark.bmk");
}

// Makes one panel button through make_control with its object name, hint and caption, then places
// it at the rectangle that the layout lambda in build_dvd_page handed out.
SkinButton *panel_button(QWidget *parent, const char *name, const QString &caption, const QString &hint,
                         const QRect &geometry) {
    auto *b = make_control<SkinButton>(parent, name, hint, caption);
    b->setGeometry(geometry);
    return b;
}

// Adds a menu entry and gives it an object name, so that tests and skins can find each action by
// name, as they find the controls.
QAction *entry(QMenu *menu, const char *name, const QString &caption) {
    QAction *action = menu->addAction(caption);
    action->setObjectName(name);
    return action;
}

}  // namespace

// Builds the DVD page's picture, panel and pop-up menu on pagedvd. It also puts FilterGraph in DVD
// mode and installs the default RenderDvdVolume that StartDVD calls. connect_dvd_page wires the
// signals afterwards and needs every control made here.
void TFormvideo::build_dvd_page() {
    QWidget *p = pagedvd;
    FilterGraph.SetMode(video::GraphMode::Dvd);
    // The default passes straight to FilterGraph. A test can assign its own function after this to
    // script the result codes StartDVD sees.
    RenderDvdVolume = [this](video::DvdRenderStatus &status, const QString &path, uint32_t flags) {
        return FilterGraph.RenderDvdVolume(status, path, flags);
    };
    // Decided once here, so saving and restoring use the same file for the whole life of the
    // window.
    BookmarkPath = bookmark_path();

    DSVideoWindowEx1 = new ::VideoWindow(p);
    DSVideoWindowEx1->setObjectName("DSVideoWindowEx1");
    DSVideoWindowEx1->setGeometry(0, 0, 562, kPictureHeight);
    // The DVD picture shows FilterGraph, the DVD graph, not FilterGraphv.
    DSVideoWindowEx1->set_graph(&FilterGraph);
    DSVideoWindowEx1->set_auto_hide_cursor(kAutoHideCursorMs);
    // With CustomContextMenu, a right-click emits customContextMenuRequested, which
    // connect_dvd_page turns into PopupMenu at the cursor.
    DSVideoWindowEx1->setContextMenuPolicy(Qt::CustomContextMenu);
    // The time over the picture: only its text shows, the picture goes on around and under it.
    Paneltime = new QLabel("DVD", DSVideoWindowEx1);
    Paneltime->setObjectName("Paneltime");
    Paneltime->setGeometry(8, 8, 81, 33);
    // Mouse events pass through the label to the picture beneath it, so pointing at or clicking a
    // disc menu button under the time still reaches mouseMovedAt and mouseReleasedAt.
    Paneltime->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont bold = Paneltime->font();
    bold.setBold(true);
    bold.setPixelSize(19);
    Paneltime->setFont(bold);
    Paneltime->setStyleSheet("QLabel#Paneltime { color: lime; background: transparent; }");

    // Layout cursor for the panel: x is the next free left edge, and row is the top of the current
    // row.
    int x = 0, row = kPictureHeight + 6;
    // Hands out the next 26-pixel-high slot of the given width and leaves a 4-pixel gap after it.
    // A slot that would pass the picture's 562-pixel width starts a new row 30 pixels lower.
    // Example: Snapshot sits at 486 and ends at 558, so x becomes 562 and Color, at 50 wide, wraps
    // to x 0 on row 380.
    auto next = [&x, &row](int width) {
        if (x + width > 562) {
            x = 0;
            row += 30;
        }
        const QRect at(x, row, width, 26);
        x += width + 4;
        return at;
    };
    btnplay = panel_button(p, "btnplay", "Play", "Play", next(48));
    btnPause = panel_button(p, "btnPause", "Pause", "Pause", next(52));
    // Stop stays hidden and outside the layout, but its click is still connected in
    // connect_dvd_page.
    btnstop = panel_button(p, "btnstop", "Stop", QString(), QRect(0, 0, 1, 1));
    btnstop->hide();
    btnPreviousChapter = panel_button(p, "btnPreviousChapter", "|<<", "Previous Chapter", next(40));
    btnNextChapter = panel_button(p, "btnNextChapter", ">>|", "Next Chapter", next(40));
    btnRewind = panel_button(p, "btnRewind", "<<", "Rewind", next(36));
    btnFastForward = panel_button(p, "btnFastForward", ">>", "Fast Forward", next(36));
    btnFrameStep = panel_button(p, "btnFrameStep", "Step", "Frame Step", next(48));
    btnRootMenu = panel_button(p, "btnRootMenu", "Menu", "Root Menu", next(52));
    btnFullScreen = panel_button(p, "btnFullScreen", "Full", "Full Screen", next(44));
    btnopen = panel_button(p, "btnopen", "Open", "Open", next(50));
    btnsnapshot = panel_button(p, "btnsnapshot", "Snapshot", "Snapshot", next(72));
    btncolor = panel_button(p, "btncolor", "Color", "Color Setting", next(50));
    // Stays disabled until a disc starts or resumes; CheckColorControlSupport enables it at the
    // end of StartDVD.
    btncolor->setEnabled(false);
    btnvideo = panel_button(p, "btnvideo", "Video", QString(), next(52));
    auto *zoom = new QLabel("Zoom", p);
    zoom->setGeometry(next(40));
    // The zoom slider runs from 0 to 99. Each change goes to the picture's digital zoom through
    // TrackzoomChange.
    Trackzoom = make_control<SkinSlider>(p, "Trackzoom", "Zoom", Qt::Horizontal, 0, 99, 0);
    Trackzoom->setGeometry(next(160));

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName("PopupMenu");
    RootMenu1 = entry(PopupMenu, "RootMenu1", "Root Menu");
    Play1 = entry(PopupMenu, "Play1", "Play");
    Pause1 = entry(PopupMenu, "Pause1", "Pause");
    ColorSetting1 = entry(PopupMenu, "ColorSetting1", "Color Setting");
    PopupMenu->addSeparator();
    QMenu *go_to = PopupMenu->addMenu("Go To");
    NextChapter1 = entry(go_to, "NextChapter1", "Next Chapter");
    PreviousChapter1 = entry(go_to, "PreviousChapter1", "Previous Chapter");
    QMenu *speed = PopupMenu->addMenu("Play Speed");
    FastForward1 = entry(speed, "FastForward1", "Fast Forward");
    Rewind1 = entry(speed, "Rewind1", "Rewind");
    QMenu *bookmark = PopupMenu->addMenu("Bookmark");
    SaveBookmark1 = entry(bookmark, "SaveBookmark1", "Save Bookmark");
    RestoreBookmark1 = entry(bookmark, "RestoreBookmark1", "Restore Bookmark");
    QMenu *aspect = PopupMenu->addMenu("Aspetc Ratio");
    // The group makes the three aspect entries exclusive, so checking one unchecks the other two.
    auto *aspects = new QActionGroup(aspect);
    Stretched1 = entry(aspect, "Stretched1", "Stretched");
    LetterBox1 = entry(aspect, "LetterBox1", "Letter Box");
    Crop1 = entry(aspect, "Crop1", "Crop");
    // Each entry's data is its position: 0 for Stretched, 1 for Letter Box and 2 for Crop.
    // set_dvd_aspect casts that number to AspectMode, so the order here has to follow that enum's
    // values.
    int tag = 0;
    for (QAction *a : {Stretched1, LetterBox1, Crop1}) {
        a->setCheckable(true);
        a->setData(tag++);
        aspects->addAction(a);
    }
    // This only marks the menu. setChecked does not emit triggered, and nothing is connected yet,
    // so LetterBox1Click does not run and the picture's mode is not set here.
    LetterBox1->setChecked(true);
    PopupMenu->addSeparator();
    TitleMenu1 = entry(PopupMenu, "TitleMenu1", "Title Menu");
    PopupMenu->addSeparator();
    FullScreen1 = entry(PopupMenu, "FullScreen1", "Full Screen");
    // Actions of their own that the menu does not show.
    Open1 = new QAction("Open", PopupMenu);
    Open1->setObjectName("Open1");
    Stop1 = new QAction("Stop", PopupMenu);
    Stop1->setObjectName("Stop1");
}

void TFormvideo::connect_dvd_page() {
    // Connects a signal to a member handler through guarded, so an error the handler raises is
    // shown in a box and ends only that handler.
    auto on = [this](auto *sender, auto signal, void (TFormvideo::*handler)()) {
        connect(sender, signal, this, [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    const std::pair<QAbstractButton *, void (TFormvideo::*)()> buttons[] = {
        {btnplay, &TFormvideo::btnplayClick},
        {btnPause, &TFormvideo::btnPauseClick},
        {btnstop, &TFormvideo::btnstopClick},
        {btnNextChapter, &TFormvideo::btnNextChapterClick},
        {btnPreviousChapter, &TFormvideo::btnPreviousChapterClick},
        {btnFastForward, &TFormvideo::btnFastForwardClick},
        {btnRewind, &TFormvideo::btnRewindClick},
        {btnRootMenu, &TFormvideo::btnRootMenuClick},
        {btnFrameStep, &TFormvideo::btnFrameStepClick},
        {btnFullScreen, &TFormvideo::btnFullScreenClick},
        {btnopen, &TFormvideo::btnopenvClick},
        {btncolor, &TFormvideo::btncolorClick},
        {btnsnapshot, &TFormvideo::btnsnapshotClick},
        {btnvideo, &TFormvideo::btnvideoClick},
    };
    for (const auto &[b, handler] : buttons) on(b, &QAbstractButton::clicked, handler);
    const std::pair<QAction *, void (TFormvideo::*)()> entries[] = {
        {RootMenu1, &TFormvideo::btnRootMenuClick},
        {Play1, &TFormvideo::btnplayClick},
        {Pause1, &TFormvideo::btnPauseClick},
        {ColorSetting1, &TFormvideo::btncolorClick},
        {NextChapter1, &TFormvideo::btnNextChapterClick},
        {PreviousChapter1, &TFormvideo::btnPreviousChapterClick},
        {FastForward1, &TFormvideo::btnFastForwardClick},
        {Rewind1, &TFormvideo::btnRewindClick},
        {SaveBookmark1, &TFormvideo::SaveBookmark1Click},
        {RestoreBookmark1, &TFormvideo::RestoreBookmark1Click},
        {Stretched1, &TFormvideo::Stretched1Click},
        {LetterBox1, &TFormvideo::LetterBox1Click},
        {Crop1, &TFormvideo::Crop1Click},
        {TitleMenu1, &TFormvideo::TitleMenu1Click},
        {FullScreen1, &TFormvideo::btnFullScreenClick},
        {Open1, &TFormvideo::btnopenvClick},
        {Stop1, &TFormvideo::btnstopClick},
    };
    for (const auto &[action, handler] : entries) on(action, &QAction::triggered, handler);
    // The slider's int value is dropped; TrackzoomChange reads the slider itself.
    on(Trackzoom, &QSlider::valueChanged, &TFormvideo::TrackzoomChange);
    on(DSVideoWindowEx1, &VideoWindow::doubleClicked, &TFormvideo::btnFullScreenClick);
    connect(DSVideoWindowEx1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { PopupMenu->popup(DSVideoWindowEx1->mapToGlobal(at)); });
    // Moving over the picture highlights, and releasing activates, the disc menu button at that
    // pixel. Both happen only while the graph is active.
    connect(DSVideoWindowEx1, &VideoWindow::mouseMovedAt, this, [this](QPointF pixel) {
        if (FilterGraph.Active()) FilterGraph.SelectAtPosition(pixel);
    });
    connect(DSVideoWindowEx1, &VideoWindow::mouseReleasedAt, this, [this](QPointF pixel) {
        if (FilterGraph.Active()) FilterGraph.ActivateAtPosition(pixel);
    });
    // Space pauses while the graph runs. Otherwise it calls btnplayClick, which starts or resumes
    // through StartDVD.
    connect(DSVideoWindowEx1, &VideoWindow::spacePressed, this,
            [this] { guarded([this] { FilterGraph.Running() ? btnPauseClick() : btnplayClick(); }); });
    connect(&FilterGraph, &video::TFilterGraph::dvdTitleChange, this, &TFormvideo::FilterGraphDVDTitleChange);
    connect(&FilterGraph, &video::TFilterGraph::dvdChapterStart, this, &TFormvideo::FilterGraphDVDChapterStart);
    connect(&FilterGraph, &video::TFilterGraph::dvdCurrentTime, this, &TFormvideo::FilterGraphDVDCurrentHMSFTime);
    // Only a failed bookmark restore is shown, as a message carrying the graph's reason.
    connect(&FilterGraph, &video::TFilterGraph::dvdPlaceRestored, this, [this](bool restored, const QString &why) {
        if (!restored) dialogs().message(this, video::MediaGraphError(why, video::kGraphFailed).text());
    });
}

// --- starting -------------------------------------------------------------------

void TFormvideo::tear_down_dvd() {
    // Emptying and deactivating the graph makes the next StartDVD take its inactive branch and
    // render the volume again.
    FilterGraph.EmptyGraph();
    FilterGraph.SetActive(false);
    clear_labels();
}

// With an inactive graph, renders the volume at path. On success it applies the colour form's
// settings (defaults when there is no form), runs, and records the settings as defaults. With an
// active graph it resumes. A failure shows its boxes, tears the graph down and returns before the
// colour button is enabled.
void TFormvideo::StartDVD(const QString &path) {
    if (!FilterGraph.Active()) {
        // The graph is made active before rendering because apply_dvd_colors does nothing on an
        // inactive graph.
        FilterGraph.SetActive(true);
        video::DvdRenderStatus status;
        const uint32_t code = RenderDvdVolume(status, path, 1);
        switch (code) {
        case video::kDvdRendered:
            apply_dvd_colors(color_ ? color_->ColorControl : DvdColorSettings{});
            FilterGraph.Run();
            remember_dvd_colors();
            break;
        case video::kDvdPartly: {
            // Each status flag that is set gives its own box, in this order, so one attempt can
            // show several. Number 2 uses the picture path's error code in place of fixed text,
            // which is why that entry in kStartMessages is empty.
            const std::pair<bool, int> shown[] = {{status.hrVPEStatus != 0, 2}, {status.bDvdVolInvalid, 3},
                                                  {status.bDvdVolUnknown, 4},   {status.bNoLine21In, 5},
                                                  {status.bNoLine21Out, 6},     {status.iNumStreamsFailed > 0, 7}};
            for (const auto &[set, number] : shown) {
                if (!set) continue;
                const QString text =
                    number == 2 ? video::MediaGraphError("The picture's path failed", status.hrVPEStatus).text()
                                : QString(kStartMessages[number]);
                show_start_message(this, number, text);
            }
            tear_down_dvd();
            return;
        }
        default: {
            // Only three codes map to a message (1, 8 and 9). Any other code besides the two cases
            // above tears the graph down without a box, because its number stays 0.
            const int number = code == video::kDvdInvalidArgument   ? 1
                               : code == video::kDvdDecodersMissing ? 8
                               : code == video::kDvdRenderFailed    ? 9
                                                                    : 0;
            if (number > 0) {
                // What GStreamer said follows the general text, so that an encrypted disc says so.
                QString text = kStartMessages[number];
                const QString why = FilterGraph.DvdRenderError();
                // Two carriage returns separate the graph's own reason from the fixed text.
                // Nothing is added when the graph gave no reason.
                if (!why.isEmpty()) text += "\r\r" + why;
                show_start_message(this, number, text);
            }
            tear_down_dvd();
            return;
        }
        }
    } else {
        // PlayForwards(1.0) sets the rate back to normal, so resuming after fast forward or rewind
        // plays at normal speed.
        FilterGraph.Run();
        FilterGraph.PlayForwards(1.0);
        remember_dvd_colors();
    }
    // Reached only after a successful start or a resume.
    CheckColorControlSupport();
}

// Enables the colour button without querying the graph.
void TFormvideo::CheckColorControlSupport() { btncolor->setEnabled(true); }

// --- transport and navigation -------------------------------------------------------

void TFormvideo::btnplayClick() { StartDVD(VideoPath); }

void TFormvideo::btnPauseClick() {
    FilterGraph.Pause();
    remember_dvd_colors();
}

void TFormvideo::btnstopClick() {
    FilterGraph.Stop();
    remember_dvd_colors();
}

// This handler and the navigation handlers below it do nothing while the graph is inactive, that
// is, before a disc starts or after a failed start.
void TFormvideo::btnNextChapterClick() {
    if (FilterGraph.Active()) FilterGraph.PlayNextChapter();
}

void TFormvideo::btnPreviousChapterClick() {
    if (FilterGraph.Active()) FilterGraph.PlayPrevChapter();
}

// Fast forward and rewind both use 8 times normal speed; play or resume brings the rate back to
// 1.0.
void TFormvideo::btnFastForwardClick() {
    if (FilterGraph.Active()) FilterGraph.PlayForwards(8.0);
}

void TFormvideo::btnRewindClick() {
    if (FilterGraph.Active()) FilterGraph.PlayBackwards(8.0);
}

void TFormvideo::btnRootMenuClick() {
    if (FilterGraph.Active()) FilterGraph.ShowMenu(video::DvdMenu::Root);
}

void TFormvideo::TitleMenu1Click() {
    if (FilterGraph.Active()) FilterGraph.ShowMenu(video::DvdMenu::Title);
}

void TFormvideo::btnFrameStepClick() {
    if (FilterGraph.Active()) FilterGraph.FrameStep();
}

// The same toggle serves the panel button, the menu entry and a double-click on the picture.
void TFormvideo::btnFullScreenClick() { DSVideoWindowEx1->SetFullScreen(!DSVideoWindowEx1->FullScreen()); }

void TFormvideo::btncolorClick() {
    // Does nothing when no colour form was set or the form has been destroyed, since QPointer then
    // holds null.
    if (color_) color_->show_page(TColorControlForm::Page::Dvd);
}

void TFormvideo::btnsnapshotClick() { save_picture(DSVideoWindowEx1); }

// Back to the file page: both graphs closed, nothing starts.
void TFormvideo::btnvideoClick() {
    // close_graphs also stops FilterGraphv. VideoPath is cleared, so Play has no path until a new
    // file is chosen.
    close_graphs();
    TrackBar->setValue(0);
    clear_labels();
    Paneltime->setText("DVD");
    VideoPath.clear();
    pagemain->setCurrentWidget(pagevideo);
}

void TFormvideo::TrackzoomChange() { DSVideoWindowEx1->set_digital_zoom(Trackzoom->value()); }

void TFormvideo::set_dvd_aspect(QAction *entry) {
    // The entry's data, 0 to 2 as set in build_dvd_page, becomes the AspectMode. Checking the
    // entry here keeps the group's mark in step when this is called from code rather than from the
    // menu.
    DSVideoWindowEx1->set_aspect_mode(static_cast<AspectMode>(entry->data().toInt()));
    entry->setChecked(true);
}

void TFormvideo::Stretched1Click() { set_dvd_aspect(Stretched1); }
void TFormvideo::LetterBox1Click() { set_dvd_aspect(LetterBox1); }
void TFormvideo::Crop1Click() { set_dvd_aspect(Crop1); }

// --- the disc's news ------------------------------------------------------------------

void TFormvideo::FilterGraphDVDTitleChange(int title) { labelname->setText(QString("Title %1").arg(title)); }

void TFormvideo::FilterGraphDVDChapterStart(int chapter) { labeltime->setText(QString("Chapter %1").arg(chapter)); }

// The same text goes to the window's label and to the label over the picture.
void TFormvideo::FilterGraphDVDCurrentHMSFTime(int hours, int minutes, int seconds) {
    const QString text = dvd_time_text(hours, minutes, seconds);
    labelcurrent->setText(text);
    Paneltime->setText(text);
}

// --- picture colours -----------------------------------------------------------------

void TFormvideo::apply_dvd_colors(const DvdColorSettings &settings) {
    // Skipped without an active graph. dvd_balance converts the settings from the controls' units.
    // Only brightness, contrast, hue and saturation are sent to the graph.
    if (!FilterGraph.Active()) return;
    const DvdBalance balance = dvd_balance(settings);
    FilterGraph.SetProcAmp(video::kProcAmpBrightness, balance.brightness);
    FilterGraph.SetProcAmp(video::kProcAmpContrast, balance.contrast);
    FilterGraph.SetProcAmp(video::kProcAmpHue, balance.hue);
    FilterGraph.SetProcAmp(video::kProcAmpSaturation, balance.saturation);
}

// The values of the last start, pause or stop are what "Reset All to Default" returns to.
void TFormvideo::remember_dvd_colors() {
    // Does nothing without a colour form. Otherwise the form's current values become the defaults.
    if (color_) color_->remember_dvd_defaults(color_->ColorControl);
}

// --- bookmark ------------------------------------------------------------------------

void TFormvideo::SaveBookmark1Click() {
    // Saves only when the graph is active, loaded and in DVD mode; otherwise it returns without a
    // message.
    if (!FilterGraph.Active() || FilterGraph.Mode() != video::GraphMode::Dvd || !FilterGraph.Loaded()) return;
    const auto place = FilterGraph.CurrentDvdPlace();
    if (!place) {
        dialogs().message(this, "A bookmark can be saved only while a title plays.");
        return;
    }
    // An empty string means the write succeeded; any other value is the reason shown to the user.
    const QString failure = video::write_dvd_bookmark(BookmarkPath, *place);
    if (!failure.isEmpty()) dialogs().error(this, failure, "Error");
}

void TFormvideo::RestoreBookmark1Click() {
    if (!FilterGraph.Active() || !FilterGraph.Loaded()) return;
    // read_dvd_bookmark yields either the saved place or a failure text, and only one of them is
    // handled below.
    const auto read = video::read_dvd_bookmark(BookmarkPath);
    if (const QString *failure = std::get_if<QString>(&read)) {
        dialogs().error(this, *failure, "Error");
        return;
    }
    // The outcome is not checked here; connect_dvd_page shows a failure reported by
    // dvdPlaceRestored.
    FilterGraph.RestoreDvdPlace(std::get<video::DvdPlace>(read));
}
