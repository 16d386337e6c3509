/*
 * Owns the visualization player and ties it to the main window. CreatePluginHost builds the player
 * once, sending its errors to queued dialogs and its window-show events to GetVisWinHandle.
 * BtnstartvisClick then runs module 0 of the plug-in. The stream and stop calls forward to the
 * player and do nothing before it exists. GetVisWinHandle records the plug-in's windows and, when
 * merge is checked, moves the child into the panel; HidePluginFrame keeps the frame hidden
 * afterwards. FreePluginHost, which the destructor also runs, drops the player and the error sink.
 */
#include "plugin_visualization.h"

#include <QAbstractButton>
#include <QMetaObject>
#include <QWidget>

#include "dialogs.h"

namespace {

// Appended to program_folder_ with no separator added, so the folder must end in one.
constexpr const char *kPluginFile = "Plugins/vis_Quillmere.so";
// Inset on every side: a 339 x 62 panel client area places the child at 2, 2 with size 335 x 58.
constexpr int kPanelMargin = 2;

}  // namespace

PluginVisualization::PluginVisualization(QWidget *owner, HWND host_window, HWND panel_window,
                                         const QString &program_folder, const QAbstractButton *merge)
    : owner_(owner),
      merge_(merge),
      host_window_(host_window),
      panel_window_(panel_window),
      program_folder_(program_folder) {}

PluginVisualization::~PluginVisualization() { FreePluginHost(); }

// Boxes come from the drawer thread too: they are shown on the GUI thread, and nobody waits for them.
void PluginVisualization::show_error(const std::string &text, const std::string &caption) {
    QMetaObject::invokeMethod(
        owner_ ? static_cast<QObject *>(owner_.data()) : nullptr,
        [owner = owner_, text = QString::fromStdString(text), caption = QString::fromStdString(caption)] {
            dialogs().error(owner, text, caption);
        },
        Qt::QueuedConnection);
}

void PluginVisualization::CreatePluginHost() {
    if (player_) return;
    // The sink captures this, so FreePluginHost must clear it before the object goes away.
    const VisErrorSink sink = [this](const std::string &text, const std::string &caption) { show_error(text, caption); };
    SetVisErrorSink(sink);
    TBASSVISPlayerSetup setup;
    setup.errors = sink;
    player_ = std::make_unique<TBASSVISPlayer>(host_window_, std::move(setup));
    player_->OnVisWindowShow = [this](TBASSVISPlayer &, const TVisDriveThreadInfo &attributes) {
        GetVisWinHandle(attributes);
    };
}

void PluginVisualization::BtnstartvisClick() {
    if (!player_) return;
    TChannelAttrb attributes;
    attributes.Title = "Quillmere-Vennick";
    attributes.Channels = 2;
    player_->RunPlugin((program_folder_ + kPluginFile).toStdString(), 0, attributes);
}

bool PluginVisualization::HostPlaying() const {
    return player_ && player_->PlayerMode() == TPlayerMode::plmPlaying;
}

void PluginVisualization::SetStream(DWORD channel, DWORD freq, DWORD chans) {
    if (player_) player_->SetStream(channel, freq, chans);
}

void PluginVisualization::StopStream() {
    if (player_) player_->StopStream();
}

void PluginVisualization::HidePluginFrame() {
    if (vis_handle_ && child_handle_ && twIsWindowVisible(vis_handle_)) twShowWindow(vis_handle_, SW_HIDE);
}

void PluginVisualization::StopPlugin() {
    if (player_) player_->StopPlugin();
}

void PluginVisualization::FreePluginHost() {
    player_.reset();
    SetVisErrorSink(nullptr);
}

// The plug-in's embedded window moves into the panel, a margin inside it, and
// its empty frame is hidden. Nothing here waits for the plug-in's thread.
void PluginVisualization::GetVisWinHandle(const TVisDriveThreadInfo &attributes) {
    vis_window_attr_ = attributes;
    vis_handle_ = attributes.VisHandle;
    child_handle_ = attributes.ChildHandle;
    // The handles are stored even when the window is not merged, and HidePluginFrame acts on them
    // whenever both are set.
    if (!merge_->isChecked() || !child_handle_ || !twIsWindow(child_handle_)) return;
    twSetParent(child_handle_, panel_window_);
    RECT panel{};
    twGetClientRect(panel_window_, &panel);
    if (!twMoveWindow(child_handle_, kPanelMargin, kPanelMargin, panel.right - 2 * kPanelMargin,
                      panel.bottom - 2 * kPanelMargin, 1))
        return;  // the child went meanwhile
    twShowWindow(vis_handle_, SW_HIDE);
}
