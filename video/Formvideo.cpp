/*
 * The video window: a fixed 800 × 548 frameless window with a folder browser on the left and two
 * pages. One page is for files and streams played by FilterGraphv, the other for DVDs played by
 * FilterGraph. Nearly every control is connected through guarded, so a std::exception from a
 * handler becomes a message. Opening a file sets VideoPath and clicks the hidden btnstartplay,
 * which closes both graphs and then starts either the DVD page or the file graph. The window stays
 * docked under the main window, holds off the screen saver while either graph runs, and drives the
 * colour window given to set_color_control.
 */
#include "Formvideo.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTreeView>
#include <stdexcept>

#include "ColorControlForm.h"
#include "dialogs.h"
#include "folder_window.h"
#include "graph_track_bar.h"
#include "screen_saver_inhibit.h"
#include "skin_controls.h"
#include "skin_frame.h"
#include "snapshot.h"
#include "video_browser.h"
#include "video_rules.h"
#include "video_window.h"

namespace {

constexpr int kWidth = 800, kHeight = 548;
constexpr int kSizeBar = 16;

// The error of a picture operation while there is no picture to work on.
struct NotSupported : std::runtime_error {
    // Thrown by file-page handlers while FilterGraphv is not active; guarded shows its text.
    NotSupported() : std::runtime_error(TFormvideo::kNotSupported) {}
};

QLabel *info_label(QWidget *parent, const char *name, const QRect &geometry) {
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    return label;
}

SkinButton *button(QWidget *parent, const char *name, const QString &caption, const QString &hint,
                   const QRect &geometry) {
    auto *b = make_control<SkinButton>(parent, name, hint, caption);
    b->setGeometry(geometry);
    return b;
}

}  // namespace

TFormvideo::TFormvideo(QWidget *parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName("Formvideo");
    setWindowTitle(kCaption);
    setFixedSize(kWidth, kHeight);
    frame = new SkinFrame(this, kCaption);
    frame->setGeometry(0, 0, kWidth, SkinFrame::kCaptionHeight);
    build_common_controls();
    build_file_page();
    build_dvd_page();
    snapshot_folder = ::snapshot_folder();
    connect_controls();
    connect_dvd_page();
}

TFormvideo::~TFormvideo() {
    // The graphs go last-declared first, and closing one says so: nothing here may hear it about the other.
    FilterGraph.disconnect(this);
    FilterGraphv.disconnect(this);
    // A picture may be a window of its own while full screen: it goes with this one.
    if (VideoWindow->FullScreen()) delete VideoWindow;
    if (DSVideoWindowEx1->FullScreen()) delete DSVideoWindowEx1;
}

void TFormvideo::build_common_controls() {
    // Controls start 6 pixels below the caption bar. The browser's tree and list and the Select
    // Path button fill a 220-pixel column on the left, and the pages take 562 pixels from x 232.
    const int top = SkinFrame::kCaptionHeight + 6;
    browser = new VideoBrowser(this);
    browser->DirTreeView1->setGeometry(6, top, 220, 214);
    browser->FileListView1->setGeometry(6, top + 218, 220, 230);
    bsSkinSpeedButton1 = make_control<SkinSpeedButton>(this, "bsSkinSpeedButton1", QString(), "Select Path");
    bsSkinSpeedButton1->setGeometry(6, top + 452, 220, 26);

    pagemain = new SkinPages(this);
    pagemain->setObjectName("pagemain");
    pagemain->setGeometry(232, top, 562, 410);
    pagevideo = pagemain->add_page("pagevideo");
    pagedvd = pagemain->add_page("pagedvd");

    const int info = top + 414;
    labelname = info_label(this, "labelname", QRect(232, info, 562, 20));
    labeltime = info_label(this, "labeltime", QRect(232, info + 22, 270, 20));
    labelcurrent = info_label(this, "labelcurrent", QRect(506, info + 22, 288, 20));
    auto *volume = new QLabel("VOL", this);
    volume->setGeometry(232, info + 48, 30, 22);
    // Volume runs from 0 to 10000 in steps of 1 and starts at 100. btnstartplayClick and
    // btnopenurlvClick replace it with the graph's volume.
    SoundLevel = make_control<SkinSlider>(this, "SoundLevel", "Volume", Qt::Horizontal, 0, 10000, 100);
    SoundLevel->setSingleStep(1);
    SoundLevel->setGeometry(264, info + 49, 180, 20);
    URL = make_control<QLineEdit>(this, "URL", QString(), "mms://");
    URL->setGeometry(452, info + 46, 262, 26);
    btnopenurlv = button(this, "btnopenurlv", "Open URL", "Open URL", QRect(718, info + 46, 76, 26));
    // Never shown; it is only clicked from code, so an open runs through its guarded connection
    // and opening errors become a message.
    btnstartplay = button(this, "btnstartplay", QString(), QString(), QRect(0, 0, 1, 1));
    btnstartplay->hide();
}

void TFormvideo::build_file_page() {
    QWidget *p = pagevideo;
    // The picture is 562 − 16 − 2 = 544 pixels wide, which leaves a 2-pixel gap and the 16-pixel
    // SizeY bar at x 546 reaching the page's right edge.
    const int picture_width = 562 - kSizeBar - 2, picture_height = 316;
    VideoWindow = new ::VideoWindow(p);
    VideoWindow->setGeometry(0, 0, picture_width, picture_height);
    VideoWindow->set_graph(&FilterGraphv);
    VideoWindow->setContextMenuPolicy(Qt::CustomContextMenu);
    SizeY = make_control<QScrollBar>(p, "SizeY", "Size Y", Qt::Vertical);
    SizeY->setGeometry(picture_width + 2, 0, kSizeBar, picture_height);
    SizeX = make_control<QScrollBar>(p, "SizeX", "Size X", Qt::Horizontal);
    SizeX->setGeometry(0, picture_height + 2, picture_width, kSizeBar);
    for (QScrollBar *bar : {SizeX, SizeY}) {
        // Both bars give the picture's size as a percentage from 1 to 100, starting at full size.
        bar->setRange(1, 100);
        bar->setValue(100);
    }
    TrackBar = new GraphTrackBar(p);
    TrackBar->setGeometry(0, picture_height + 22, 562, 22);
    TrackBar->set_graph(&FilterGraphv);

    const int row = picture_height + 50;
    int x = 0;
    // Lays controls left to right with 4-pixel gaps: Play at 0, Pause at 56, Full at 112, Open at
    // 162, DVD at 218, Snapshot at 268, Color at 344, and the check box at 400, ending at 550
    // inside the 562-pixel page.
    auto next = [&x, row](int width) {
        const QRect at(x, row, width, 26);
        x += width + 4;
        return at;
    };
    btnPlayv = button(p, "btnPlayv", "Play", "Play", next(52));
    btnPausev = button(p, "btnPausev", "Pause", "Pause", next(52));
    btnStopv = button(p, "btnStopv", "Stop", QString(), QRect(0, 0, 1, 1));
    btnStopv->hide();
    btnFullScreenv = button(p, "btnFullScreenv", "Full", "Full Screen", next(46));
    btnopenv = button(p, "btnopenv", "Open", "Open", next(52));
    bsSkinButton10 = button(p, "bsSkinButton10", "DVD", "Auto DVD", next(46));
    btnsnapshotv = button(p, "btnsnapshotv", "Snapshot", "Snapshot", next(72));
    btncolorv = button(p, "btncolorv", "Color", "Color Setting", next(52));
    AspectRatio = make_control<SkinCheckBox>(p, "AspectRatio", QString(), "Keep Aspect Ratio");
    AspectRatio->setGeometry(next(150));
    AspectRatio->setChecked(true);

    PopupMenuv = new QMenu(this);
    PopupMenuv->setObjectName("PopupMenuv");
    Play2 = PopupMenuv->addAction("Play");
    Play2->setObjectName("Play2");
    Pause2 = PopupMenuv->addAction("Pause");
    Pause2->setObjectName("Pause2");
    Snapshot1 = PopupMenuv->addAction("SnapShot");
    Snapshot1->setObjectName("Snapshot1");
    FullScreen2 = PopupMenuv->addAction("FullScreen");
    FullScreen2->setObjectName("FullScreen2");
}

void TFormvideo::connect_controls() {
    // Wraps a member handler in a lambda that calls it through guarded, so every control wired
    // here reports its exceptions as a message.
    auto on = [this](auto *sender, auto signal, void (TFormvideo::*handler)()) {
        connect(sender, signal, this, [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    on(btnopenv, &QAbstractButton::clicked, &TFormvideo::btnopenvClick);
    on(btnstartplay, &QAbstractButton::clicked, &TFormvideo::btnstartplayClick);
    on(btnopenurlv, &QAbstractButton::clicked, &TFormvideo::btnopenurlvClick);
    on(btnPlayv, &QAbstractButton::clicked, &TFormvideo::btnPlayvClick);
    on(btnPausev, &QAbstractButton::clicked, &TFormvideo::btnPausevClick);
    on(btnStopv, &QAbstractButton::clicked, &TFormvideo::btnStopvClick);
    on(btnFullScreenv, &QAbstractButton::clicked, &TFormvideo::btnFullScreenvClick);
    on(btnsnapshotv, &QAbstractButton::clicked, &TFormvideo::btnsnapshotvClick);
    on(btncolorv, &QAbstractButton::clicked, &TFormvideo::btncolorvClick);
    on(bsSkinButton10, &QAbstractButton::clicked, &TFormvideo::bsSkinButton10Click);
    on(bsSkinSpeedButton1, &QAbstractButton::clicked, &TFormvideo::bsSkinSpeedButton1Click);
    on(Play2, &QAction::triggered, &TFormvideo::btnPlayvClick);
    on(Pause2, &QAction::triggered, &TFormvideo::btnPausevClick);
    on(Snapshot1, &QAction::triggered, &TFormvideo::btnsnapshotvClick);
    on(FullScreen2, &QAction::triggered, &TFormvideo::btnFullScreenvClick);
    on(browser, &VideoBrowser::doubleClicked, &TFormvideo::FileListView1DblClick);
    on(SoundLevel, &QSlider::valueChanged, &TFormvideo::SoundLevelChange);
    on(SizeX, &QScrollBar::valueChanged, &TFormvideo::SizeXChange);
    // SizeY also goes to SizeXChange, which reads both bars.
    on(SizeY, &QScrollBar::valueChanged, &TFormvideo::SizeXChange);
    on(AspectRatio, &SkinCheckBox::clickHandler, &TFormvideo::AspectRatioClick);
    on(VideoWindow, &VideoWindow::doubleClicked, &TFormvideo::btnFullScreenvClick);
    on(VideoWindow, &VideoWindow::spacePressed, &TFormvideo::toggle_pause);
    connect(VideoWindow, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { PopupMenuv->popup(VideoWindow->mapToGlobal(at)); });
    TrackBar->OnTimer = [this](qint64 position, qint64 duration) { TrackBarTimer(position, duration); };
    // A stream's later failure is shown once, as an open's failure is.
    connect(&FilterGraphv, &video::TFilterGraph::failed, this,
            [this](const QString &message) { dialogs().message(this, message); });
    connect(&FilterGraphv, &video::TFilterGraph::buffering, this, [this](int percent) {
        // At 100% the label is cleared, leaving it to the track bar's position text.
        labelcurrent->setText(percent < 100 ? QString("Buffering: %1%").arg(percent) : QString());
    });
    for (video::TFilterGraph *graph : {&FilterGraph, &FilterGraphv})
        connect(graph, &video::TFilterGraph::runningChanged, this, &TFormvideo::follow_playing);
}

void TFormvideo::set_color_control(TColorControlForm *form) {
    color_ = form;
    if (!form) return;
    // The colour window's range loads and DVD writes come back to this window. Its range loader
    // throws NotSupported while FilterGraphv is inactive.
    form->LoadProcAmpRange = [this](QSlider *slider, uint32_t flag) { LoadProcAmpRange(slider, flag); };
    form->set_file_graph(&FilterGraphv);
    form->set_video_window(this);
    form->apply_dvd_colors = [this](const DvdColorSettings &settings) { apply_dvd_colors(settings); };
}

void TFormvideo::guarded(const std::function<void()> &handler) {
    try {
        handler();
    } catch (const std::exception &error) {
        dialogs().message(this, QString::fromUtf8(error.what()));
    }
}

// No screen saver while a picture moves.
void TFormvideo::follow_playing() {
    const bool playing = FilterGraph.Running() || FilterGraphv.Running();
    // The inhibitor is made only the first time something plays, since before that a stop has
    // nothing to release. Afterwards it follows the playing state both ways.
    if (!inhibit_ && !playing) return;
    if (!inhibit_)
        inhibit_ = new ScreenSaverInhibit("Quillmere Tonewell", "Playing a video", QDBusConnection::sessionBus(), this);
    inhibit_->set_held(playing);
}

bool TFormvideo::screen_saver_held() const { return inhibit_ && inhibit_->held(); }

void TFormvideo::clear_labels() {
    labelname->clear();
    labeltime->clear();
    labelcurrent->clear();
}

void TFormvideo::close_color_control() {
    if (color_ && color_->isVisible()) color_->close();
}

void TFormvideo::close_graphs() {
    // Stops both graphs, then empties and deactivates each in turn. A MediaGraphError from any
    // step leaves the remaining steps undone, which FormCloseQuery allows for.
    FilterGraph.Stop();
    FilterGraphv.Stop();
    FilterGraph.EmptyGraph();
    FilterGraph.SetActive(false);
    FilterGraphv.EmptyGraph();
    FilterGraphv.SetActive(false);
}

// --- life cycle -----------------------------------------------------------------

QPoint TFormvideo::docked_position() const {
    // Without a main window the current place counts as docked, so moveEvent leaves the window
    // alone. Otherwise docked means directly under the main frame: a frame at (100, 50) that is
    // 120 high gives (100, 170).
    if (!host_.main) return pos();
    const QRect main = host_.main->frameGeometry();
    return {main.left(), main.top() + main.height()};
}

void TFormvideo::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Only program-initiated shows reset the page and labels; a restore by the window system keeps
    // them.
    if (!event->spontaneous()) FormShow();
}

void TFormvideo::FormShow() {
    move(docked_position());
    browser->set_mask(video_file_filter());
    clear_labels();
    pagemain->setCurrentWidget(pagevideo);
}

// The window cannot be dragged away: wherever it is moved, it goes back under the main window. The check
// keeps a window manager that reports a slightly different place from starting a loop of moves.
void TFormvideo::moveEvent(QMoveEvent *event) {
    QWidget::moveEvent(event);
    // Moves while hidden are left alone; a visible colour window is moved along with this one.
    if (!isVisible()) return;
    if (const QPoint docked = docked_position(); pos() != docked) move(docked);
    if (color_ && color_->isVisible()) color_->follow_video_window();
}

void TFormvideo::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // Activating this window closes the colour window, which is a separate always-on-top tool
    // window.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TFormvideo::FormActivate() { close_color_control(); }

void TFormvideo::closeEvent(QCloseEvent *event) {
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    FormClose();
}

bool TFormvideo::FormCloseQuery() {
    close_color_control();
    VideoWindow->SetFullScreen(false);
    DSVideoWindowEx1->SetFullScreen(false);
    // Stopping a graph that fails does not keep the window open.
    try {
        close_graphs();
    } catch (const video::MediaGraphError &) {
        FilterGraph.SetActive(false);
        FilterGraphv.SetActive(false);
    }
    if (inhibit_) inhibit_->set_held(false);
    // Always agrees to close: a MediaGraphError above is absorbed, and the screen saver is
    // released.
    return true;
}

void TFormvideo::FormClose() {
    if (host_.rolled_up()) host_.unroll();
    host_.enable_render_timer();
}

void TFormvideo::keyPressEvent(QKeyEvent *event) {
    // Space toggles play and pause unless the URL box has focus; all other keys get the default
    // handling.
    if (event->key() == Qt::Key_Space && !URL->hasFocus())
        guarded([this] { toggle_pause(); });
    else
        QWidget::keyPressEvent(event);
}

void TFormvideo::toggle_pause() {
    // The DVD page toggles FilterGraph and the file page toggles FilterGraphv, each by its running
    // state.
    if (pagemain->currentWidget() == pagedvd)
        FilterGraph.Running() ? btnPauseClick() : btnplayClick();
    else if (FilterGraphv.Running())
        btnPausevClick();
    else
        btnPlayvClick();
}

// --- opening --------------------------------------------------------------------

void TFormvideo::btnopenvClick() {
    close_color_control();
    const QString file = dialogs().open_file(this, "Open Video File", QString(), browser->mask());
    // A cancelled dialog gives an empty name and leaves the current playback alone.
    if (file.isEmpty()) return;
    VideoPath = file;
    btnstartplay->click();
}

void TFormvideo::FileListView1DblClick() {
    close_color_control();
    const QString path = browser->selected_path();
    if (path.isEmpty()) return;
    VideoPath = path;
    btnstartplay->click();
}

void TFormvideo::btnstartplayClick() {
    close_graphs();
    clear_labels();
    // A path that opens_dvd() accepts switches to the DVD page and goes to StartDVD instead of the
    // file graph.
    if (opens_dvd(VideoPath)) {
        pagemain->setCurrentWidget(pagedvd);
        TrackBar->setValue(0);
        Paneltime->setText("DVD");
        StartDVD(VideoPath);
        return;
    }
    if (pagemain->currentWidget() == pagedvd) pagemain->setCurrentWidget(pagevideo);
    // The graph is activated and the file rendered before the volume, track bar and size bars are
    // set. Those setValue calls run their handlers, SizeXChange included, against the new graph.
    if (!FilterGraphv.Active()) FilterGraphv.SetActive(true);
    FilterGraphv.RenderMediaFile(VideoPath);
    labelname->setText(file_name_part(VideoPath));
    SoundLevel->setValue(FilterGraphv.Volume());
    TrackBar->setValue(0);
    SizeX->setValue(100);
    SizeY->setValue(100);
    AspectRatio->set_checked(true);
    FilterGraphv.Run();
    // Runs after Run(): it loads the colour window's file-page ranges and reads the picture's
    // output rectangle.
    SetupVideoControls();
}

void TFormvideo::btnopenurlvClick() {
    // A URL is always rendered by FilterGraphv on the file page, never by the DVD page.
    FilterGraph.Stop();
    FilterGraphv.Stop();
    FilterGraphv.EmptyGraph();
    FilterGraphv.SetActive(false);
    FilterGraph.EmptyGraph();
    FilterGraph.SetActive(false);
    if (pagemain->currentWidget() == pagedvd) pagemain->setCurrentWidget(pagevideo);
    clear_labels();
    FilterGraphv.SetActive(true);
    FilterGraphv.RenderMediaFile(URL->text());
    labelname->setText(URL->text());
    SoundLevel->setValue(FilterGraphv.Volume());
    TrackBar->setValue(0);
    FilterGraphv.Run();
}

// "DVD": both graphs closed, then the disc the system finds.
void TFormvideo::bsSkinButton10Click() {
    close_graphs();
    TrackBar->setValue(0);
    clear_labels();
    Paneltime->setText("DVD");
    VideoPath.clear();
    pagemain->setCurrentWidget(pagedvd);
    StartDVD(QString());
}

// --- the file page ----------------------------------------------------------------

void TFormvideo::btnPlayvClick() {
    // Play does nothing until a file or stream has made the graph active.
    if (FilterGraphv.Active()) FilterGraphv.Run();
}

void TFormvideo::btnPausevClick() { FilterGraphv.Pause(); }

void TFormvideo::btnStopvClick() { FilterGraphv.Stop(); }

void TFormvideo::TrackBarTimer(qint64 position_ms, qint64 duration_ms) {
    labeltime->setText(QString("Duration: %1").arg(elapsed_text(duration_ms)));
    labelcurrent->setText(QString("Position: %1").arg(elapsed_text(position_ms)));
}

void TFormvideo::SoundLevelChange() {
    video::TFilterGraph &graph = pagemain->currentWidget() == pagedvd ? FilterGraph : FilterGraphv;
    graph.SetGraphVolume(SoundLevel->value());
}

void TFormvideo::SizeXChange() {
    // Throws while nothing is open; through guarded this shows as a message.
    if (!FilterGraphv.Active()) throw NotSupported();
    // Sizes are fractions of the picture: SizeX 50 and SizeY 100 give the rectangle from (0, 0) to
    // (0.5, 1.0).
    OutputRect = QRectF(QPointF(0, 0), QPointF(SizeX->value() / 100.0, SizeY->value() / 100.0));
    VideoWindow->set_output_rect(OutputRect);
}

void TFormvideo::AspectRatioClick() { VideoWindow->set_letter_box(AspectRatio->isChecked()); }

void TFormvideo::btnFullScreenvClick() { VideoWindow->SetFullScreen(!VideoWindow->FullScreen()); }

void TFormvideo::btncolorvClick() {
    if (!color_) return;
    color_->show_page(TColorControlForm::Page::Video);
}

void TFormvideo::bsSkinSpeedButton1Click() {
    // A modal folder window, parented to the main window when there is one. Each folder click
    // calls set_folder while exec() blocks, and the window is destroyed on return.
    TFormlist folder_window(host_.main ? host_.main : this);
    connect(&folder_window, &TFormlist::folderChosen, this, &TFormvideo::set_folder);
    folder_window.exec();
}

void TFormvideo::set_folder(const QString &folder) { browser->set_folder(folder); }

void TFormvideo::btnsnapshotvClick() { save_picture(VideoWindow); }

void TFormvideo::save_picture(const class VideoWindow *picture) {
    const auto frame = picture->frame();
    // With no picture available, this is reported instead of saving.
    if (!frame) {
        dialogs().error(this, "There is no picture to save.", "Error");
        return;
    }
    const SnapshotResult result = save_snapshot(*frame, snapshot_folder);
    // Only a non-empty error from save_snapshot is shown; success says nothing.
    if (!result.error.isEmpty()) dialogs().error(this, result.error, "Error");
}

void TFormvideo::SetupVideoControls() {
    // The colour window's ranges load first, so with no active graph LoadProcAmpRange throws on
    // Contrast and nothing below runs.
    if (color_) {
        LoadProcAmpRange(color_->Contrast, video::kProcAmpContrast);
        LoadProcAmpRange(color_->Brightness, video::kProcAmpBrightness);
        LoadProcAmpRange(color_->Hue, video::kProcAmpHue);
        LoadProcAmpRange(color_->Saturation, video::kProcAmpSaturation);
    }
    // The picture's output rectangle can always be read while the graph is active.
    if (!FilterGraphv.Active()) throw NotSupported();
    OutputRect = VideoWindow->output_rect();
    // The size bars are enabled only once a file has rendered and its output rectangle was read.
    SizeX->setEnabled(true);
    SizeY->setEnabled(true);
}

void TFormvideo::LoadProcAmpRange(QSlider *slider, uint32_t flag) {
    if (!FilterGraphv.Active()) throw NotSupported();
    // slider_from_range turns the picture's range for this control into slider limits, a value,
    // and whether the slider is usable.
    const SliderSetting setting = slider_from_range(FilterGraphv.ProcAmpControlRange(flag));
    slider->setRange(setting.minimum, setting.maximum);
    slider->setValue(setting.value);
    slider->setEnabled(setting.enabled);
}
