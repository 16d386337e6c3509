// TFormasli, the main window: the composition root of the player. It
// opens the engine when created, prepares its parts when first shown,
// keeps the video window docked under it, and runs the ordered shutdown.
// Each subsystem's state and handlers live in their own classes; this
// window creates them and connects them.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <utility>
#include <vector>

#include "main_window_controls.h"
#include "paced_timer.h"
#include "player_parts.h"
#include "player_state.h"

class QSystemTrayIcon;
class FileBrowser;
class MediaOpener;
class TempoControl;
class Transport;
class EffectRack;
class Equalizer;
class WaveformGauge;
class Visualizers;
class TMasterVolumeController;
class FileActions;
class SkinData;
class SkinFrame;
class TFormend;
class TFormabout;
class TFormhelp;
class TFormvideo;
class TFormnetplay;
class WindowBridge;
class PluginVisualization;
typedef struct HWND__ *HWND;  // a window of the window-message layer (twwin.h)

class TFormasli final : public QWidget {
    Q_OBJECT
public:
    static constexpr char kCaption[] = "Quillmere Tonewell";

    // parts: what the player asks of the other subsystems; null for the
    // window's own (tests pass a recording one).
    explicit TFormasli(const QString &program_folder, PlayerParts *parts = nullptr);
    ~TFormasli() override;

    // The other windows, created after this one.
    void set_windows(TFormend *end, TFormabout *about, TFormhelp *help, TFormvideo *video);
    void set_tuner(TFormnetplay *tuner);

    // Opens the engine; false (after the message) when the program must end.
    bool FormCreate();
    bool AudioLoaded() const { return audio_loaded_; }
    PlayerState &player() { return player_; }
    // Brings the window forward for a second start of the program.
    void bring_forward();
    // What the command line (or a later start) named: the first item plays. A file of the player's kinds opens as a
    // double click opens it, its folder shown in the browser; a video file or DVD folder plays in the video window;
    // another folder is only shown; an address tunes in as "Open URL" does.
    void play_arguments(const QStringList &arguments);

    // The keys (Space, Ctrl+O, Left, Right, Ctrl+Q) and what each does, as --help lists them.
    static std::vector<std::pair<QString, QString>> key_help();
    // Space: pauses a playing stream, else plays, as the transport's buttons do.
    void play_pause();
    // Left and Right: moves playback by `seconds` (back when negative) within the stream, as a click on the
    // waveform gauge moves it; a stream that was not playing plays from there, unless it was moved to its end.
    void seek_by(double seconds);

    PacedTimer &Timerrx() { return timerrx_; }
    PacedTimer &TimerRender() { return timer_render_; }

    // Small handlers.
    void btnskinClick();
    void bsSkinButton13Click();
    void bsSkinButton14Click();
    void bsSkinButton15Click();
    void btnnetplayClick();  // "Open URL"
    void btnvideoClick();
    void bsBusinessSkinForm1ChangeRollUpState(bool rolled_up);

    // The areas of the window and what they are for, as the help shows them.
    std::vector<std::pair<QWidget *, QString>> help_areas() const;

    const MainWindowControls &ui() const { return ui_; }
    SkinData &skin() { return *skin_; }
    PlayerParts &parts() { return *parts_; }
    Transport &transport() { return *transport_; }
    MediaOpener &opener() { return *opener_; }
    FileBrowser &browser() { return *browser_; }
    TempoControl &tempo() { return *tempo_; }
    SkinFrame &frame() { return *frame_; }
    WaveformGauge &gauge() { return *gauge_; }
    EffectRack &rack() { return *rack_; }
    Equalizer &equalizer() { return *equalizer_; }
    Visualizers &visualizers() { return *visualizers_; }
    TMasterVolumeController &masterVolume() { return *masterVolume_; }
    FileActions &file_actions() { return *file_actions_; }
    WindowBridge &window_bridge() { return *window_bridge_; }
    PluginVisualization &plugin_visualization() { return *plugin_visualization_; }
    // The window and its plug-in panel in the window-message layer.
    HWND host_window() const { return host_window_; }
    HWND vis_panel_window() const { return vis_panel_window_; }

signals:
    // The close sequence has run; the program ends.
    void closed();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void connect_controls();
    void build_keys();
    void tune_in(const QString &address);
    void build_tray_icon();
    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    void dock_video_window();
    void free_scan_channel();
    void TimerrxTimer();
    void TimerRenderTimer();
    void trackvolChange();
    void follow_master_volume();

    const QString program_folder_;
    MainWindowControls ui_;
    PlayerState player_;
    std::unique_ptr<PlayerParts> own_parts_;
    PlayerParts *parts_;
    bool audio_loaded_ = false;
    bool shown_once_ = false;
    bool closing_ = false;
    PacedTimer timerrx_, timer_render_;
    std::unique_ptr<SkinData> skin_;
    std::unique_ptr<TMasterVolumeController> masterVolume_;
    std::unique_ptr<WaveformGauge> gauge_;
    std::unique_ptr<Equalizer> equalizer_;
    std::unique_ptr<EffectRack> rack_;
    std::unique_ptr<Visualizers> visualizers_;
    std::unique_ptr<TempoControl> tempo_;
    std::unique_ptr<FileBrowser> browser_;
    std::unique_ptr<Transport> transport_;
    std::unique_ptr<MediaOpener> opener_;
    std::unique_ptr<FileActions> file_actions_;
    std::unique_ptr<WindowBridge> window_bridge_;
    std::unique_ptr<PluginVisualization> plugin_visualization_;
    HWND host_window_ = nullptr;
    HWND vis_panel_window_ = nullptr;
    SkinFrame *frame_ = nullptr;
    QSystemTrayIcon *tray_ = nullptr;
    QLabel *labelpath_ = nullptr;
    QPointer<TFormend> end_;
    QPointer<TFormabout> about_;
    QPointer<TFormhelp> help_;
    QPointer<TFormvideo> video_;
    QPointer<TFormnetplay> tuner_;
};
