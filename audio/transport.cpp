#include "transport.h"

#include <QAbstractButton>
#include <QLabel>

#include "dialogs.h"
#include "dynamic_bass.h"
#include "file_browser.h"
#include "skin_controls.h"

Transport::Transport(QWidget &window, PlayerState &state, PlayerHooks &hooks, FileBrowser &browser,
                     std::function<void()> open)
    : window_(window), state_(state), hooks_(hooks), browser_(browser), open_(std::move(open)),
      repeat_(window.findChild<SkinSpeedButton *>("btnshuffle")), repeat_led_(window.findChild<SkinLed *>("shuffle")) {
    const std::pair<const char *, void (Transport::*)()> buttons[] = {{"btnplay", &Transport::btnplayClick},
                                                                      {"btnpause", &Transport::btnpauseClick},
                                                                      {"btnrestart", &Transport::btnrestartClick},
                                                                      {"btnopen", &Transport::btnopenClick},
                                                                      {"btnshuffle", &Transport::btnshuffleClick}};
    for (auto [name, handler] : buttons)
        connect(window.findChild<QAbstractButton *>(name), &QAbstractButton::clicked, this, handler);
}

bool Transport::is_playing() const { return bass::BASS_ChannelIsActive(state_.CurrentChannel) == BASS_ACTIVE_PLAYING; }

void Transport::hand_to_plugin_host() {
    if (!hooks_.host_playing()) hooks_.SetStream(state_.CurrentChannel, state_.ChannelInfo.freq, state_.ChannelInfo.chans);
}

void Transport::btnplayClick() {
    if (is_playing()) return;
    if (state_.CurrentChannel == 0) {
        btnopenClick();
        return;
    }
    if (!bass::BASS_ChannelPlay(state_.CurrentChannel, FALSE)) {
        dialogs().message(&window_, "Error Playing Stream! - Call Quillmere");
        return;
    }
    hand_to_plugin_host();
}

void Transport::btnrestartClick() {
    if (state_.CurrentChannel == 0) {
        btnopenClick();
        return;
    }
    if (!bass::BASS_ChannelPlay(state_.CurrentChannel, TRUE)) {
        dialogs().message(&window_, "Error Playing Stream! - Call Quillmere");
        return;
    }
    hand_to_plugin_host();
}

void Transport::btnpauseClick() {
    if (!is_playing()) return;
    bass::BASS_ChannelPause(state_.CurrentChannel);
    hooks_.repaint_visualizers();
}

void Transport::btnopenClick() {
    const QString file = dialogs().open_file(&window_, "Open Sound File", QString(), browser_.mask());
    if (file.isEmpty()) return;
    state_.CurrentFile = file;
    open_();
}

void Transport::btnshuffleClick() { repeat_led_->set_on(repeat_->isChecked()); }

void Transport::TimerrxTimer() {
    hooks_.hide_plugin_frame();
    const DWORD activity = bass::BASS_ChannelIsActive(state_.CurrentChannel);
    if (state_.CurrentChannel != 0 && activity == BASS_ACTIVE_STOPPED) {
        if (hooks_.host_playing()) {
            hooks_.StopStream();
            hooks_.repaint_visualizers();
        }
        if (browser_.auto_next() && !state_.CurrentFile.isEmpty()) {
            state_.CurrentFile.clear();
            ClearInfoLabels();
            browser_.btnnextClick();
        } else if (repeat_->isChecked()) {
            btnplayClick();
        }
    } else if (activity == BASS_ACTIVE_PLAYING) {
        hooks_.draw_gauge();
    }
}

void Transport::ClearInfoLabels() {
    for (const char *name : {"Labelname", "labelctype", "labelchans", "labelbitrate", "labelfreq"})
        window_.findChild<QLabel *>(name)->clear();
    window_.findChild<QLabel *>("labeltime")->setText("00:00");
}

void Transport::ReleaseCurrentChannel() {
    // The dropped stream is freed rather than left allocated until shutdown.
    bass::BASS_ChannelPause(state_.CurrentChannel);
    bass::BASS_StreamFree(state_.CurrentChannel);
    bass::BASS_MusicFree(state_.CurrentChannel);
    state_.CurrentChannel = 0;
}
