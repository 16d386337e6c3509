// The transport of the current stream: Play, Pause, Restart, Open, the
// repeat toggle, the information labels, and the 500 ms position timer's
// end-of-track handling (repeat, Auto Next).
#pragma once

#include <QObject>
#include <functional>

#include "info_labels.h"
#include "player_parts.h"
#include "player_state.h"

class QWidget;
class FileBrowser;
class SkinButton;
class SkinLed;
class SkinSpeedButton;

struct TransportControls {
    SkinButton *btnplay = nullptr;
    SkinButton *btnpause = nullptr;
    SkinButton *btnrestart = nullptr;
    SkinButton *btnopen = nullptr;
    SkinSpeedButton *btnshuffle = nullptr;  // the repeat toggle
    SkinLed *shuffle = nullptr;             // its LED
};

class Transport final : public QObject {
    Q_OBJECT
public:
    // window: parent of the dialogs; open: runs btndetectmodeClick on CurrentFile.
    Transport(QWidget &window, const TransportControls &controls, const InfoLabels &labels, PlayerState &state,
              PlayerParts &parts, FileBrowser &browser, std::function<void()> open);

    void btnplayClick();
    void btnrestartClick();
    void btnpauseClick();
    void btnopenClick();
    void btnshuffleClick();
    void TimerrxTimer();
    // At the end of a track, and when the tuner or the video window opens: the plug-in's feed stops (the
    // plug-in keeps running) and the built-in visualizers are repainted, if the feed was running.
    void StopPluginFeed();
    void ClearInfoLabels();
    void ReleaseCurrentChannel();
    bool is_playing() const;
    // Releases the repeat toggle and switches its LED off (closing).
    void release_repeat();

private:
    bool play(BOOL restart);
    QWidget &window_;
    const TransportControls controls_;
    const InfoLabels labels_;
    PlayerState &state_;
    PlayerParts &parts_;
    FileBrowser &browser_;
    std::function<void()> open_;
};
