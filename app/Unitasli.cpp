#include "Unitasli.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>

#include "auxiliary_windows.h"
#include "dialogs.h"
#include "dynamic_bass.h"
#include "effect_rack.h"
#include "equalizer.h"
#include "file_actions.h"
#include "file_browser.h"
#include "main_window_layout.h"
#include "main_window_parts.h"
#include "master_volume.h"
#include "media_opener.h"
#include "pulse_master_mixer.h"
#include "radio/Formnetplay.h"
#include "skin_controls.h"
#include "skin_data.h"
#include "skin_frame.h"
#include "tempo_control.h"
#include "transport.h"
#include "video/Formvideo.h"
#include "video/video_rules.h"
#include "visualizers.h"
#include "waveform_gauge.h"
#include "window_bridge.h"

namespace {

constexpr DWORD kVersionWanted = 0x0203;
constexpr DWORD kFxOption = 0x10500;
constexpr int kTrayFrames = 4;
constexpr int kTrayFrameMs = 1000;
constexpr double kSeekSeconds = 5;

// The window's keys: the shortcuts, and how the hints and --help name them.
enum class KeyAction { PlayPause, Open, Back, Forward, Close };
struct KeyRow {
    QKeyCombination key;
    const char *label;
    const char *does;
    KeyAction action;
};
const KeyRow kKeys[] = {
    {Qt::Key_Space, "Space", "play or pause", KeyAction::PlayPause},
    {Qt::CTRL | Qt::Key_O, "Ctrl+O", "open a file", KeyAction::Open},
    {Qt::Key_Left, "Left", "5 seconds back", KeyAction::Back},
    {Qt::Key_Right, "Right", "5 seconds forward", KeyAction::Forward},
    {Qt::CTRL | Qt::Key_Q, "Ctrl+Q", "close the player", KeyAction::Close},
};

QString key_label(KeyAction action) {
    return std::find_if(std::begin(kKeys), std::end(kKeys),
                        [action](const KeyRow &row) { return row.action == action; })
        ->label;
}

bool is_text_field(const QWidget *widget) {
    if (const auto *combo = qobject_cast<const QComboBox *>(widget)) return combo->isEditable();
    return qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QTextEdit *>(widget) ||
           qobject_cast<const QPlainTextEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget);
}

// Whether the control with the focus takes `key` itself: a text field every key of ours (typing goes on), a
// slider or a tree with branches the arrows (they move it, or close and open the branches), a button Space (which
// presses it). A plain list has no use for Left and Right: there they seek.
bool keeps_key(const QWidget *focus, QKeyCombination key) {
    if (!focus) return false;
    if (is_text_field(focus)) return true;
    if (key == QKeyCombination(Qt::Key_Left) || key == QKeyCombination(Qt::Key_Right)) {
        const auto *tree = qobject_cast<const QTreeView *>(focus);
        return qobject_cast<const QAbstractSlider *>(focus) || (tree && tree->rootIsDecorated());
    }
    if (key == QKeyCombination(Qt::Key_Space)) return qobject_cast<const QAbstractButton *>(focus);
    return false;
}

bool is_video(const QString &path) {
    // The video window's own list: the patterns of its filter's first entry.
    const QStringList patterns = video_file_filter().section('|', 1, 1).split(';');
    return opens_dvd(path) || patterns.contains("*." + QFileInfo(path).suffix().toLower());
}

// One frame of the tray icon's animation: a note in a glowing ring.
QIcon tray_frame(int frame) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(53, 208, 255, 120 + frame * 40), 3));
    p.setBrush(QColor(20, 45, 70));
    p.drawEllipse(2, 2, 28, 28);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(230, 246, 255));
    p.drawEllipse(9, 18, 8, 6);
    p.drawRect(15, 7, 2, 14);
    return QIcon(pixmap);
}

}  // namespace

TFormasli::TFormasli(const QString &program_folder, PlayerParts *parts)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      program_folder_(program_folder),
      timerrx_(500, [this] { TimerrxTimer(); }),
      timer_render_(35, [this] { TimerRenderTimer(); }),
      skin_(std::make_unique<SkinData>()) {
    setObjectName("Formasli");
    setWindowTitle(kCaption);
    setFixedSize(main_window_layout::kWidth, main_window_layout::kHeight);
    frame_ = new SkinFrame(this, kCaption);
    frame_->setGeometry(0, 0, width(), SkinFrame::kCaptionHeight);
    connect(frame_, &SkinFrame::rollUpStateChanged, this, &TFormasli::bsBusinessSkinForm1ChangeRollUpState);
    ui_ = main_window_layout::build(this, SkinFrame::kCaptionHeight);
    main_window_layout::name_controls(this, ui_);
    labelpath_ = new QLabel(program_folder_, this);
    labelpath_->setObjectName("Labelpath");
    labelpath_->hide();
    build_tray_icon();
    skin_->load_builtin();
    // The stored properties of the master volume: unmuted, full, centred.
    masterVolume_ = std::make_unique<TMasterVolumeController>(std::make_unique<PulseMasterMixer>());
    masterVolume_->SetMute(false);
    masterVolume_->SetVolume(100);
    masterVolume_->SetBalance(0);

    gauge_ = std::make_unique<WaveformGauge>(*ui_.PB, player_, [this] { transport_->btnplayClick(); });
    equalizer_ = std::make_unique<Equalizer>(ui_, player_);
    rack_ = std::make_unique<EffectRack>(ui_.effects, *ui_.pagesfilter, *ui_.pagesimage, *ui_.paimage1, *ui_.paimage2,
                                         *equalizer_, player_);
    visualizers_ = std::make_unique<Visualizers>(ui_.vis, player_);
    // Plug-ins see the window and its plug-in panel as windows of the layer.
    window_bridge_ = std::make_unique<WindowBridge>();
    host_window_ = window_bridge_->attach(this, kCaption);
    vis_panel_window_ = window_bridge_->attach(ui_.VisPanel, "VisPanel", host_window_);
    plugin_visualization_ = std::make_unique<PluginVisualization>(this, host_window_, vis_panel_window_,
                                                                  program_folder_, ui_.cbMergeVisWindow);
    if (!parts)
        own_parts_ = std::make_unique<MainWindowParts>(*gauge_, *equalizer_, *rack_, *visualizers_, *masterVolume_,
                                                       *plugin_visualization_);
    parts_ = parts ? parts : own_parts_.get();
    auto open = [this] { opener_->btndetectmodeClick(); };
    tempo_ = std::make_unique<TempoControl>(ui_.tempo, player_);
    browser_ = std::make_unique<FileBrowser>(*this, ui_.browser, player_, open);
    transport_ = std::make_unique<Transport>(*this, ui_.transport, ui_.info, player_, *parts_, *browser_, open);
    opener_ = std::make_unique<MediaOpener>(ui_.opener, ui_.info, player_, *parts_, *tempo_, *transport_, *browser_);
    file_actions_ = std::make_unique<FileActions>(*this, ui_.info, player_, *browser_);
    connect_controls();
    build_keys();
}

TFormasli::~TFormasli() = default;

void TFormasli::TimerrxTimer() { transport_->TimerrxTimer(); }

void TFormasli::TimerRenderTimer() { visualizers_->TimerRenderTimer(); }

void TFormasli::trackvolChange() { parts_->SetMasterVolume(ui_.trackvol->value()); }

// Another program changed the master volume: the slider shows it without
// sending it back.
void TFormasli::follow_master_volume() {
    const QSignalBlocker quiet(ui_.trackvol);
    ui_.trackvol->setValue(masterVolume_->Volume());
}

void TFormasli::connect_controls() {
    connect(ui_.btnskin, &QAbstractButton::clicked, this, &TFormasli::btnskinClick);
    connect(ui_.bsSkinButton13, &QAbstractButton::clicked, this, &TFormasli::bsSkinButton13Click);
    connect(ui_.bsSkinButton14, &QAbstractButton::clicked, this, &TFormasli::bsSkinButton14Click);
    connect(ui_.bsSkinButton15, &QAbstractButton::clicked, this, &TFormasli::bsSkinButton15Click);
    connect(ui_.Btnstartvis, &QAbstractButton::clicked, this, [this] { parts_->BtnstartvisClick(); });
    connect(ui_.trackvol, &QSlider::valueChanged, this, &TFormasli::trackvolChange);
    connect(ui_.bsSkinSpeedButton4, &QAbstractButton::clicked, this,
            [this] { file_actions_->bsSkinSpeedButton4Click(); });
    connect(ui_.btntools, &QAbstractButton::clicked, this, [this] { file_actions_->btntoolsClick(); });
    connect(ui_.btnnetplay, &QAbstractButton::clicked, this, &TFormasli::btnnetplayClick);
    connect(ui_.btnvideo, &QAbstractButton::clicked, this, &TFormasli::btnvideoClick);
    connect(masterVolume_.get(), &TMasterVolumeController::changedElsewhere, this, &TFormasli::follow_master_volume);
}

void TFormasli::build_keys() {
    for (const KeyRow &row : kKeys) {
        auto *shortcut = new QShortcut(QKeySequence(row.key), this);
        shortcut->setContext(Qt::WindowShortcut);
        // Only the seeks repeat while held: a held Space or Ctrl+O must not toggle or reopen.
        shortcut->setAutoRepeat(row.action == KeyAction::Back || row.action == KeyAction::Forward);
        connect(shortcut, &QShortcut::activated, this, [this, action = row.action] {
            switch (action) {
            case KeyAction::PlayPause:
                play_pause();
                break;
            case KeyAction::Open:
                ui_.transport.btnopen->click();
                break;
            case KeyAction::Back:
                seek_by(-kSeekSeconds);
                break;
            case KeyAction::Forward:
                seek_by(kSeekSeconds);
                break;
            case KeyAction::Close:
                close();
                break;
            }
        });
    }
    // A control that uses one of these keys itself keeps it (see eventFilter).
    qApp->installEventFilter(this);
    const std::pair<QAbstractButton *, KeyAction> hinted[] = {{ui_.transport.btnplay, KeyAction::PlayPause},
                                                              {ui_.transport.btnpause, KeyAction::PlayPause},
                                                              {ui_.transport.btnopen, KeyAction::Open},
                                                              {frame_->close_button(), KeyAction::Close}};
    for (auto [button, action] : hinted) button->setToolTip(button->toolTip() + " (" + key_label(action) + ")");
}

std::vector<std::pair<QString, QString>> TFormasli::key_help() {
    std::vector<std::pair<QString, QString>> keys;
    for (const KeyRow &row : kKeys) keys.emplace_back(row.label, row.does);
    return keys;
}

// Before a shortcut fires, Qt asks the control with the focus whether it wants the key; the answer for the
// controls of this window is keeps_key's.
bool TFormasli::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::ShortcutOverride && watched->isWidgetType()) {
        auto *control = static_cast<QWidget *>(watched);
        const QKeyCombination key = static_cast<QKeyEvent *>(event)->keyCombination();
        const bool ours =
            std::any_of(std::begin(kKeys), std::end(kKeys), [key](const KeyRow &row) { return row.key == key; });
        if (ours && control->window() == this && keeps_key(control, key)) {
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TFormasli::play_pause() {
    if (transport_->is_playing())
        ui_.transport.btnpause->click();
    else
        ui_.transport.btnplay->click();
}

void TFormasli::seek_by(double seconds) {
    const DWORD channel = player_.CurrentChannel;
    if (!AudioLibraryLoaded() || channel == 0) return;
    const QWORD length = bass::BASS_ChannelGetLength(channel), position = bass::BASS_ChannelGetPosition(channel);
    if (length == static_cast<QWORD>(-1) || position == static_cast<QWORD>(-1)) return;  // a station has neither
    const double target = std::max(0.0, bass::BASS_ChannelBytes2Seconds(channel, position) + seconds);
    const QWORD to = std::min(bass::BASS_ChannelSeconds2Bytes(channel, target), length);
    if (!bass::BASS_ChannelSetPosition(channel, to)) return;
    // Played from its end, a stream would start again: one moved to its end stays there.
    if (to < length && !transport_->is_playing()) transport_->btnplayClick();
}

void TFormasli::play_arguments(const QStringList &arguments) {
    if (arguments.isEmpty()) return;
    const QString &item = arguments.first();
    if (item.contains("://")) {
        tune_in(item);
        return;
    }
    // The tuner holds the output while it is open: it lets go first.
    if (tuner_ && tuner_->isVisible()) tuner_->close();
    const QFileInfo file(item);
    const QString folder = file.isDir() && !opens_dvd(item) ? item : file.absolutePath();
    if (is_video(item)) {
        if (!video_) return;
        btnvideoClick();
        video_->set_folder(folder);
        video_->VideoPath = item;
        video_->btnstartplay->click();  // as its own Open does: a file that cannot play says why in a box
        return;
    }
    // A CD image lists its tracks as a folder does.
    if (QFileInfo::exists(folder)) browser_->set_folder(folder);
    if (file.isDir()) return;
    for (int row = 0; row < browser_->row_count(); ++row) {
        if (QDir::cleanPath(browser_->path_of_row(row)) == QDir::cleanPath(item)) {
            browser_->select_row(row);  // Auto Next goes on from here
            break;
        }
    }
    player_.CurrentFile = item;
    opener_->btndetectmodeClick();
}

// An address plays as one typed into "Open URL": the tuner opens (if it is not open) and connects.
void TFormasli::tune_in(const QString &address) {
    if (!tuner_) return;
    if (video_ && video_->isVisible()) video_->close();
    if (!tuner_->isVisible()) btnnetplayClick();
    tuner_->editurl->setText(address);
    tuner_->btnplayClick();
}

std::vector<std::pair<QWidget *, QString>> TFormasli::help_areas() const {
    return {{ui_.panelTop, "Scopes, display and equalizer curve - click a scope to change its style"},
            {ui_.panelTransport, "Open, Play, Pause, Restart, Repeat and the system volume"},
            {ui_.panelguage, QString("The whole file as a waveform - click to jump (%1, %2: 5 seconds)")
                                 .arg(key_label(KeyAction::Back), key_label(KeyAction::Forward))},
            {ui_.panelEffects, "Effects - an LED switches its effect, a button shows its page"},
            {ui_.panelBrowser, "Folders and files - double-click a file to play it"},
            {ui_.VisPanel, "Visualization plug-in"}};
}

// The tray icon: hidden, animated, only where the desktop has a tray.
void TFormasli::build_tray_icon() {
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = new QSystemTrayIcon(tray_frame(0), this);
        tray_->setObjectName("bsTrayIcon1");
        tray_->setToolTip("Quillmere Audio Player");
        auto *animation = new QTimer(tray_);
        connect(animation, &QTimer::timeout, tray_, [this, frame = 0]() mutable {
            frame = (frame + 1) % kTrayFrames;
            tray_->setIcon(tray_frame(frame));
        });
        animation->start(kTrayFrameMs);
    }
}

void TFormasli::set_windows(TFormend *end, TFormabout *about, TFormhelp *help, TFormvideo *video) {
    end_ = end;
    about_ = about;
    help_ = help;
    video_ = video;
    opener_->close_video_window = [this] {
        if (video_ && video_->isVisible()) video_->close();
    };
    browser_->video_window_visible = [this] { return video_ && video_->isVisible(); };
    browser_->set_video_folder = [this](const QString &folder) {
        if (video_) video_->set_folder(folder);
    };
    if (!video) return;
    VideoHost host;
    host.main = this;
    host.rolled_up = [this] { return frame_->rolled_up(); };
    host.unroll = [this] { frame_->set_rolled_up(false); };
    host.enable_render_timer = [this] { timer_render_.set_enabled(true); };
    video->set_host(host);
}

void TFormasli::set_tuner(TFormnetplay *tuner) {
    tuner_ = tuner;
    TunerHost host;
    host.main = this;
    host.state = &player_;
    host.ReleaseCurrentChannel = [this] { transport_->ReleaseCurrentChannel(); };
    host.set_render_timer = [this](bool on) { timer_render_.set_enabled(on); };
    tuner->set_host(host);
}

// The scan's channel is freed, so a scan still running ends at its next pass.
void TFormasli::free_scan_channel() {
    if (AudioLibraryLoaded() && player_.ScanChannel) {
        bass::BASS_StreamFree(player_.ScanChannel);
        bass::BASS_MusicFree(player_.ScanChannel);
    }
    player_.ScanChannel = 0;
}

// The radio takes over the output: the current stream and its scan go, the
// visualizers rest, and the tuner opens (modal).
void TFormasli::btnnetplayClick() {
    if (!tuner_) return;
    transport_->StopPluginFeed();
    transport_->ReleaseCurrentChannel();
    parts_->AbortScan();
    free_scan_channel();
    transport_->ClearInfoLabels();
    timer_render_.set_enabled(false);
    tuner_->open();
}

// The video window takes over: the music stops and its scan ends (its channel is freed, so the scan ends at
// its next pass), the window rolls up to its caption bar and the video window docks under it.
void TFormasli::btnvideoClick() {
    if (!video_) return;
    transport_->StopPluginFeed();
    transport_->ReleaseCurrentChannel();
    free_scan_channel();
    transport_->ClearInfoLabels();
    parts_->BlackenGauge();
    timer_render_.set_enabled(false);
    frame_->set_rolled_up(true);
    video_->VideoPath.clear();
    video_->show();
}

bool TFormasli::FormCreate() {
    audio_loaded_ = LoadAudioLibrary((program_folder_ + "libbass.so").toStdString());
    if (!audio_loaded_) {
        dialogs().message(nullptr, "Cannot Load AUDIO DLL File - Call Quillmere");
        return false;
    }
    if ((bass::BASS_GetVersion() >> 16) != kVersionWanted) {
        dialogs().message(nullptr, "Wrong Version of AUDIO DLL File - Call Quillmere");
        return false;
    }
    if (!bass::BASS_Init(-1, 44100, 0, nullptr, nullptr)) {
        dialogs().message(nullptr, "Couldnt Initialize DIGITAL OUTPUT Device - Call Quillmere");
        return false;
    }
    BASS_INFO info{};
    bass::BASS_GetInfo(&info);
    if (info.dsver < 8) dialogs().message(nullptr, "DirectX V8 or Higher Not Installed");
    bass::BASS_SetConfig(BASS_CONFIG_FLOATDSP, 1);
    bass::BASS_SetConfig(BASS_CONFIG_BUFFER, 1000);
    bass::BASS_SetConfig(kFxOption, 1);
    bass::BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1);
    // Float output works when a float stream can be made.
    if (HSTREAM probe = bass::BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, nullptr, nullptr)) {
        bass::BASS_StreamFree(probe);
        player_.FloatFlag = BASS_SAMPLE_FLOAT;
    } else {
        player_.FloatFlag = 0;
    }
    gauge_->create();
    return true;
}

void TFormasli::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!shown_once_) {
        shown_once_ = true;
        FormShow();
    }
}

void TFormasli::FormShow() {
    // Top right of the screen, one pixel in from the edge.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().width() - (frameGeometry().width() + 1), 0);
    parts_->CreatePluginHost();
    parts_->InitEqualizer();
    browser_->set_mask(kPlayableFilesMask);
    parts_->CreateVisualizers();
    parts_->DrawEqCurve();
    ui_.pagesfilter->setCurrentWidget(ui_.page1);
    ui_.pagesimage->setCurrentWidget(ui_.paimage1);
    parts_->SetMasterVolume(ui_.trackvol->value());
    // The window holds the keys until a control is clicked; activating it would give them to the folder tree,
    // first in the tab order, and the arrows would not seek.
    setFocus();
    timerrx_.set_enabled(true);
    timer_render_.set_enabled(true);
}

void TFormasli::moveEvent(QMoveEvent *event) {
    QWidget::moveEvent(event);
    dock_video_window();
}

void TFormasli::dock_video_window() {
    if (video_ && video_->isVisible()) video_->move(frameGeometry().left(), frameGeometry().bottom() + 1);
}

void TFormasli::bring_forward() {
    if (isMinimized()) {
        showNormal();
    } else {
        raise();
        activateWindow();
    }
}

void TFormasli::closeEvent(QCloseEvent *event) {
    if (closing_) {  // the close sequence already ran
        event->accept();
        return;
    }
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    closing_ = true;
    FormClose();
    event->accept();
    emit closed();
}

bool TFormasli::FormCloseQuery() {
    if (video_ && video_->isVisible()) video_->close();
    browser_->set_auto_next(false);
    transport_->release_repeat();
    parts_->StopStream();
    if (player_.VisStarted) parts_->ClosePlugin();
    if (AudioLibraryLoaded()) bass::BASS_Stop();
    parts_->RepaintVisualizers();
    if (end_) end_->exec();
    return true;
}

void TFormasli::FormClose() {
    parts_->AbortScan();
    file_actions_->abort();
    if (tuner_) tuner_->abort_connect();
    timer_render_.set_enabled(false);
    parts_->FreeVisualizers();
    timerrx_.set_enabled(false);
    if (AudioLibraryLoaded()) {
        bass::BASS_StreamFree(player_.CurrentChannel);
        bass::BASS_MusicFree(player_.CurrentChannel);
        bass::BASS_MusicFree(player_.ScanChannel);
        bass::BASS_StreamFree(player_.ScanChannel);
    }
    if (player_.VisStarted) parts_->StopPlugin();
    parts_->FreePluginHost();
    if (AudioLibraryLoaded()) bass::BASS_Free();
    if (audio_loaded_) UnloadAudioLibrary();
}

void TFormasli::bsBusinessSkinForm1ChangeRollUpState(bool rolled_up) {
    // Unrolling closes a visible video window; rolling up leaves it.
    if (!rolled_up && video_ && video_->isVisible()) video_->close();
}

void TFormasli::btnskinClick() {
    const QString file = dialogs().open_file(this, "Open skin", program_folder_ + "skins", "Skins (*.skn)|*.skn");
    if (file.isEmpty()) return;
    const SkinLoadResult result = skin_->load_file(file);
    if (!result.ok) dialogs().message(this, "This skin cannot be used: " + result.reason + ".");
}

void TFormasli::bsSkinButton13Click() { skin_->load_builtin(); }

void TFormasli::bsSkinButton14Click() {
    if (about_) about_->exec();
}

void TFormasli::bsSkinButton15Click() {
    if (help_) help_->exec();
}
