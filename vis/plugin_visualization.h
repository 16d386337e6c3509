// The main window's plug-in picture: our plug-in (module 0 of
// Plugins/vis_Quillmere.so) started at the first play, fed every channel
// that plays, and its embedded window taken into the plug-in panel.
#pragma once

#include <QPointer>
#include <QString>
#include <memory>

#include "BASSVISPlayer.h"
#include "bass.h"

class QAbstractButton;
class QWidget;

class PluginVisualization {
public:
    // host_window: the main window's layer window; panel_window: VisPanel's. Boxes show over `owner`;
    // `merge` is the setting to take embedded windows into the panel.
    PluginVisualization(QWidget *owner, HWND host_window, HWND panel_window, const QString &program_folder,
                        const QAbstractButton *merge);
    ~PluginVisualization();

    // FormShow: the player, with GetVisWinHandle as its OnVisWindowShow.
    void CreatePluginHost();
    void BtnstartvisClick();
    bool HostPlaying() const;
    void SetStream(DWORD channel, DWORD freq, DWORD chans);
    void StopStream();
    // The 500 ms tick: a frame the plug-in shows again while its picture sits in the panel is hidden.
    void HidePluginFrame();
    void StopPlugin();
    void FreePluginHost();

    TBASSVISPlayer *player() { return player_.get(); }
    HWND VisHandle() const { return vis_handle_; }
    HWND ChildHandle() const { return child_handle_; }

private:
    void GetVisWinHandle(const TVisDriveThreadInfo &attributes);
    void show_error(const std::string &text, const std::string &caption);

    QPointer<QWidget> owner_;
    const QAbstractButton *merge_;
    const HWND host_window_;
    const HWND panel_window_;
    const QString program_folder_;
    std::unique_ptr<TBASSVISPlayer> player_;
    TVisDriveThreadInfo vis_window_attr_;
    HWND vis_handle_ = nullptr;
    HWND child_handle_ = nullptr;
};
