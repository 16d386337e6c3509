// Opening a local file by its kind: frees the old channels, creates the
// decoding stream with the add-on its extension calls for, and runs the
// finishing operation (tempo stream, information labels, effects, gauge,
// plug-in start, playback, waveform scan).
#pragma once

#include <QObject>

#include "player_hooks.h"
#include "player_state.h"

class QWidget;
class FileBrowser;
class TempoControl;
class Transport;

class MediaOpener final : public QObject {
    Q_OBJECT
public:
    MediaOpener(QWidget &window, PlayerState &state, PlayerHooks &hooks, TempoControl &tempo, Transport &transport,
                FileBrowser &browser);

    // Opens CurrentFile.
    void btndetectmodeClick();
    // The finishing operations, by kind: files and modules, CD tracks, WMA, AC3.
    void btnplaylistClick();
    void btnplaytrackClick();
    void btnplaywmaClick();
    void btnplayac3Click();

    // Closes a visible video window before a stream is made (set by the video part).
    std::function<void()> close_video_window = [] {};

private:
    enum class Kind { File, Track, Wma, Ac3 };
    void finish(Kind kind);
    QString bitrate_text() const;
    void open_failed();

    QWidget &window_;
    PlayerState &state_;
    PlayerHooks &hooks_;
    TempoControl &tempo_;
    Transport &transport_;
    FileBrowser &browser_;
    int failed_in_a_row_ = 0;  // opens that failed since the last that worked (bounds Auto Next)
};
