// The transport of the current stream: Play, Pause, Restart, Open, the
// repeat toggle, the information labels, and the 500 ms position timer's
// end-of-track handling (repeat, Auto Next).
#pragma once

#include <QObject>
#include <functional>

#include "player_hooks.h"
#include "player_state.h"

class QLabel;
class QWidget;
class FileBrowser;
class SkinLed;
class SkinSpeedButton;

class Transport final : public QObject {
    Q_OBJECT
public:
    // open: runs btndetectmodeClick on CurrentFile.
    Transport(QWidget &window, PlayerState &state, PlayerHooks &hooks, FileBrowser &browser, std::function<void()> open);

    void btnplayClick();
    void btnrestartClick();
    void btnpauseClick();
    void btnopenClick();
    void btnshuffleClick();
    void TimerrxTimer();
    void ClearInfoLabels();
    void ReleaseCurrentChannel();
    bool is_playing() const;

private:
    void hand_to_plugin_host();
    QWidget &window_;
    PlayerState &state_;
    PlayerHooks &hooks_;
    FileBrowser &browser_;
    std::function<void()> open_;
    SkinSpeedButton *repeat_;
    SkinLed *repeat_led_;
};
