/*
 * Runs the current stream's transport: the constructor wires the skin buttons to the click
 * handlers, which share the channel and file through PlayerState and hand the stream to
 * PlayerParts for the plug-in host and the gauge. Opening sets CurrentFile and then runs the open
 * callback. TimerrxTimer polls the channel to advance or repeat at a track's end.
 * ReleaseCurrentChannel zeroes CurrentChannel, so a later play offers the open dialog instead.
 */
#include "transport.h"

#include <QLabel>

#include "dialogs.h"
#include "dynamic_bass.h"
#include "file_browser.h"
#include "skin_controls.h"

Transport::Transport(QWidget &window, const TransportControls &controls, const InfoLabels &labels,
                     PlayerState &state, PlayerParts &parts, FileBrowser &browser, std::function<void()> open)
    : window_(window), controls_(controls), labels_(labels), state_(state), parts_(parts), browser_(browser),
      open_(std::move(open)) {
    connect(controls_.btnplay, &QAbstractButton::clicked, this, &Transport::btnplayClick);
    connect(controls_.btnpause, &QAbstractButton::clicked, this, &Transport::btnpauseClick);
    connect(controls_.btnrestart, &QAbstractButton::clicked, this, &Transport::btnrestartClick);
    connect(controls_.btnopen, &QAbstractButton::clicked, this, &Transport::btnopenClick);
    connect(controls_.btnshuffle, &QAbstractButton::clicked, this, &Transport::btnshuffleClick);
}

bool Transport::is_playing() const { return bass::BASS_ChannelIsActive(state_.CurrentChannel) == BASS_ACTIVE_PLAYING; }

// Starts (restart: from the beginning) or resumes the current stream and
// hands it to the plug-in host; with no stream the open dialog is offered.
bool Transport::play(BOOL restart) {
    // With no channel there is nothing to play, so the open dialog is shown instead and false is
    // returned.
    if (state_.CurrentChannel == 0) {
        btnopenClick();
        return false;
    }
    if (!bass::BASS_ChannelPlay(state_.CurrentChannel, restart)) {
        dialogs().message(&window_, "Error Playing Stream! - Call Quillmere");
        return false;
    }
    // The stream goes to the host only when the host is not already playing, so resuming after a
    // pause does not hand it over again.
    if (!parts_.HostPlaying()) parts_.SetStream(state_.CurrentChannel, state_.ChannelInfo.freq, state_.ChannelInfo.chans);
    return true;
}

void Transport::btnplayClick() {
    if (is_playing()) return;
    play(FALSE);
}

void Transport::btnrestartClick() { play(TRUE); }

void Transport::btnpauseClick() {
    if (!is_playing()) return;
    bass::BASS_ChannelPause(state_.CurrentChannel);
    parts_.RepaintVisualizers();
}

void Transport::btnopenClick() {
    const QString file = dialogs().open_file(&window_, "Open Sound File", QString(), browser_.mask());
    if (file.isEmpty()) return;
    state_.CurrentFile = file;
    open_();
}

// The LED simply mirrors the toggle's checked state.
void Transport::btnshuffleClick() { controls_.shuffle->set_on(controls_.btnshuffle->isChecked()); }

void Transport::release_repeat() {
    if (!controls_.btnshuffle->isChecked()) return;
    controls_.btnshuffle->setChecked(false);
    controls_.shuffle->set_on(false);
}

void Transport::StopPluginFeed() {
    if (!parts_.HostPlaying()) return;
    parts_.StopStream();
    parts_.RepaintVisualizers();
}

void Transport::TimerrxTimer() {
    parts_.HidePluginFrame();
    const DWORD activity = bass::BASS_ChannelIsActive(state_.CurrentChannel);
    // The nonzero-channel test keeps a player with no stream from treating each tick as a track's
    // end.
    if (state_.CurrentChannel != 0 && activity == BASS_ACTIVE_STOPPED) {
        StopPluginFeed();
        // Auto Next wins over repeat when both apply.
        if (browser_.auto_next() && !state_.CurrentFile.isEmpty()) {
            // Clearing CurrentFile first means that if the channel stays stopped, later ticks skip
            // this branch and do not advance again.
            state_.CurrentFile.clear();
            ClearInfoLabels();
            browser_.btnnextClick();
        } else if (controls_.btnshuffle->isChecked()) {
            btnplayClick();
        }
    } else if (activity == BASS_ACTIVE_PLAYING) {
        // The gauge is redrawn only while playing, so a paused stream keeps its last picture.
        parts_.DrawGauge(bass::BASS_ChannelGetPosition(state_.CurrentChannel));
    }
}

void Transport::ClearInfoLabels() {
    for (QLabel *label : {labels_.Labelname, labels_.labelctype, labels_.labelchans, labels_.labelbitrate, labels_.labelfreq})
        label->clear();
    labels_.labeltime->setText("00:00");
}

void Transport::ReleaseCurrentChannel() {
    // The dropped stream is freed at once: nothing else would ever free it.
    bass::BASS_ChannelPause(state_.CurrentChannel);
    // A channel may be a stream or a tracker module, so both frees are called; the one for the
    // other kind fails.
    bass::BASS_StreamFree(state_.CurrentChannel);
    bass::BASS_MusicFree(state_.CurrentChannel);
    state_.CurrentChannel = 0;
}
