// Opening a local file by its kind: frees the old channels, creates the
// decoding stream with the add-on its extension calls for, and runs the
// finishing operation of that kind (tempo stream, information labels,
// effects, gauge, plug-in start, playback, waveform scan). Each operation
// is also the click handler of an invisible button of the main window.
#pragma once

#include <QObject>
#include <functional>

#include "info_labels.h"
#include "player_parts.h"
#include "player_state.h"

class FileBrowser;
class SkinButton;
class TempoControl;
class Transport;

struct OpenerButtons {
    SkinButton *btndetectmode = nullptr;
    SkinButton *btnplaylist = nullptr;  // files and modules
    SkinButton *btnplaytrack = nullptr;  // CD tracks
    SkinButton *btnplaywma = nullptr;
    SkinButton *btnplayac3 = nullptr;
};

class MediaOpener final : public QObject {
    Q_OBJECT
public:
    MediaOpener(const OpenerButtons &buttons, const InfoLabels &labels, PlayerState &state, PlayerParts &parts,
                TempoControl &tempo, Transport &transport, FileBrowser &browser);

    // Opens CurrentFile. With Auto Next on, a file that does not open is
    // followed by the next row of the list, in a loop rather than by
    // recursion, so a long list of unplayable files cannot exhaust the stack.
    void btndetectmodeClick();
    // The finishing operations, by kind, on the decoding stream in CurrentChannel.
    void btnplaylistClick();
    void btnplaytrackClick();
    void btnplaywmaClick();
    void btnplayac3Click();

    // Closes a visible video window before a stream is made.
    std::function<void()> close_video_window = [] {};

private:
    enum class Kind { File, Track, Wma, Ac3 };
    void open_current_file();
    void finish(Kind kind);
    DWORD create_scan_channel(Kind kind) const;
    QString bitrate_text() const;
    void open_failed();

    const InfoLabels labels_;
    PlayerState &state_;
    PlayerParts &parts_;
    TempoControl &tempo_;
    Transport &transport_;
    FileBrowser &browser_;
    int failed_in_a_row_ = 0;  // opens that failed since the last that worked (bounds Auto Next)
    bool next_wanted_ = false;  // a failed open asks for the next row
    bool moving_on_ = false;    // the outermost open is trying the next rows
    unsigned openings_ = 0;     // opens begun; tells a finishing step that another open ran inside it
};
