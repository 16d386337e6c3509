/*
 * Turns CurrentFile into a playing channel. btndetectmodeClick drives open_current_file, which
 * frees the previous channels, creates the new stream with the creator its extension picks and
 * calls the matching finishing operation. finish fills the labels, asks PlayerParts for effects,
 * gauge and visualization, starts playback and then the waveform scan on a second channel.
 * Failures go through open_failed, which under Auto Next sets next_wanted_ so that the outermost
 * btndetectmodeClick steps the browser on. openings_ lets a finishing step notice that Play opened
 * another file inside it.
 */
#include "media_opener.h"

#include <QFileInfo>
#include <QLabel>
#include <cmath>
#include <utility>

#include "addon_calls.h"
#include "dynamic_bass.h"
#include "file_browser.h"
#include "media_kinds.h"
#include "skin_controls.h"
#include "tempo_control.h"
#include "transport.h"

namespace {

constexpr DWORD kPlayFlags = BASS_STREAM_DECODE | BASS_STREAM_PRESCAN | BASS_SAMPLE_FX;  // 0x220080
constexpr DWORD kModuleFlags = kPlayFlags | BASS_MUSIC_RAMP;                                // 0x220280

}  // namespace

MediaOpener::MediaOpener(const OpenerButtons &buttons, const InfoLabels &labels, PlayerState &state,
                         PlayerParts &parts, TempoControl &tempo, Transport &transport, FileBrowser &browser)
    : labels_(labels), state_(state), parts_(parts), tempo_(tempo), transport_(transport), browser_(browser) {
    connect(buttons.btndetectmode, &QAbstractButton::clicked, this, &MediaOpener::btndetectmodeClick);
    connect(buttons.btnplaylist, &QAbstractButton::clicked, this, &MediaOpener::btnplaylistClick);
    connect(buttons.btnplaytrack, &QAbstractButton::clicked, this, &MediaOpener::btnplaytrackClick);
    connect(buttons.btnplaywma, &QAbstractButton::clicked, this, &MediaOpener::btnplaywmaClick);
    connect(buttons.btnplayac3, &QAbstractButton::clicked, this, &MediaOpener::btnplayac3Click);
}

void MediaOpener::btndetectmodeClick() {
    open_current_file();
    // Only the outermost call loops, and a nested call returns after its own open, leaving
    // next_wanted_ for this loop.
    if (moving_on_) return;
    // std::exchange reads and clears the flag in one step, so each failed open asks for exactly
    // one more next row.
    moving_on_ = true;
    while (std::exchange(next_wanted_, false)) browser_.btnnextClick();
    moving_on_ = false;
}

void MediaOpener::open_current_file() {
    // Counted first, so a finish already running further up the stack can see that it was
    // overtaken.
    ++openings_;
    parts_.StopStream();
    bass::BASS_ChannelStop(state_.CurrentChannel);
    // The handle is freed both as a module and as a stream, since either kind may be held; the
    // scan channel is freed the same way.
    bass::BASS_MusicFree(state_.CurrentChannel);
    bass::BASS_StreamFree(state_.CurrentChannel);
    bass::BASS_MusicFree(state_.ScanChannel);
    bass::BASS_StreamFree(state_.ScanChannel);
    parts_.RepaintVisualizers();

    const QString extension = ExtensionOf(state_.CurrentFile);
    const QByteArray path = state_.CurrentFile.toUtf8();
    const DWORD flags = kPlayFlags | state_.FloatFlag;
    // The finishing operation matching the creator that made the channel; it is called only once
    // the channel exists.
    void (MediaOpener::*finishing)();
    if (extension == ".CDA") {
        close_video_window();
        state_.CurrentChannel = addons::BASS_CD_StreamCreateFile(path.constData(), flags);
        finishing = &MediaOpener::btnplaytrackClick;
    } else if (extension == ".WMA") {
        close_video_window();
        state_.CurrentChannel = addons::BASS_WMA_StreamCreateFileAuth(FALSE, path.constData(), 0, 0, flags, "", "");
        finishing = &MediaOpener::btnplaywmaClick;
    } else if (extension == ".AC3") {
        close_video_window();
        state_.CurrentChannel = addons::BASS_AC3_StreamCreateFile(FALSE, path.constData(), 0, 0, flags);
        finishing = &MediaOpener::btnplayac3Click;
    } else if (IsPlayableExtension(state_.CurrentFile)) {
        close_video_window();
        state_.CurrentChannel = bass::BASS_StreamCreateFile(FALSE, path.constData(), 0, 0, flags);
        if (!state_.CurrentChannel)
            state_.CurrentChannel = bass::BASS_MusicLoad(FALSE, path.constData(), 0, 0, kModuleFlags | state_.FloatFlag, 0);
        finishing = &MediaOpener::btnplaylistClick;
    } else {
        // An unknown extension leaves no channel and blank labels, and it counts as a failed open;
        // the video window is left as it is.
        state_.CurrentChannel = 0;
        state_.ScanChannel = 0;
        transport_.ClearInfoLabels();
        open_failed();
        return;
    }
    if (!state_.CurrentChannel) {
        open_failed();
        return;
    }
    // Resetting here makes the one-pass limit count only the failures since the last file that
    // opened.
    failed_in_a_row_ = 0;
    (this->*finishing)();
}

void MediaOpener::open_failed() {
    if (!browser_.auto_next()) return;
    // Auto Next tries the next file, but gives up after one pass through
    // a list where nothing opens.
    if (++failed_in_a_row_ >= std::max(browser_.row_count(), 1)) {
        failed_in_a_row_ = 0;
        return;
    }
    state_.CurrentFile.clear();
    next_wanted_ = true;
}

void MediaOpener::btnplaylistClick() { finish(Kind::File); }
void MediaOpener::btnplaytrackClick() { finish(Kind::Track); }
void MediaOpener::btnplaywmaClick() { finish(Kind::Wma); }
void MediaOpener::btnplayac3Click() { finish(Kind::Ac3); }

void MediaOpener::finish(Kind kind) {
    const unsigned opening = openings_;
    tempo_.AttachTempoStream();
    // Cleared first, so a failing BASS_ChannelGetInfo leaves zeros rather than the previous file's
    // rate and channels.
    state_.ChannelInfo = {};
    bass::BASS_ChannelGetInfo(state_.CurrentChannel, &state_.ChannelInfo);
    labels_.Labelname->setText(NameLabelText(state_.CurrentFile));
    labels_.labelfreq->setText(QString("Freq : %1 HZ").arg(state_.ChannelInfo.freq));
    labels_.labelbitrate->setText(bitrate_text());
    // Indexed by Kind (Track 1, Wma 2, Ac3 3); slot 0 is never read, because File takes its name
    // from the channel's type code.
    const char *fixed_types[] = {nullptr, "Track (CDA)", "WMA", "AC3"};
    labels_.labelctype->setText(kind == Kind::File ? ChannelTypeName(state_.ChannelInfo.ctype)
                                                   : QString(fixed_types[static_cast<int>(kind)]));
    labels_.labelchans->setText(state_.ChannelInfo.chans == 2 ? "Stereo" : "Mono");
    // An error length of -1 as QWORD shows as 00:00.
    const QWORD length = bass::BASS_ChannelGetLength(state_.CurrentChannel);
    labels_.labeltime->setText(LengthLabelText(
        length == static_cast<QWORD>(-1) ? 0 : bass::BASS_ChannelBytes2Seconds(state_.CurrentChannel, length)));
    parts_.ReapplyEffects();
    parts_.SizeGauge();
    // Only the first file opened starts the plug-in visualization.
    if (!state_.VisStarted) {
        parts_.BtnstartvisClick();
        state_.VisStarted = true;
    }
    transport_.btnplayClick();
    // With no stream Play offers the open dialog; a file chosen there was
    // opened completely, scan included.
    if (openings_ != opening) return;
    state_.ScanChannel = create_scan_channel(kind);
    parts_.StartScan(state_.ScanChannel);
}

// A second, decoding-only channel on the same file for the waveform scan;
// none for a CD track.
DWORD MediaOpener::create_scan_channel(Kind kind) const {
    const QByteArray path = state_.CurrentFile.toUtf8();
    // Decode-only, without the prescan and effect flags of the playing channel.
    const DWORD flags = BASS_STREAM_DECODE | state_.FloatFlag;
    switch (kind) {
    case Kind::File:
        if (DWORD scan = bass::BASS_StreamCreateFile(FALSE, path.constData(), 0, 0, flags)) return scan;
        return bass::BASS_MusicLoad(FALSE, path.constData(), 0, 0, flags, 0);
    case Kind::Track: return 0;
    case Kind::Wma: return addons::BASS_WMA_StreamCreateFileAuth(FALSE, path.constData(), 0, 0, flags, "", "");
    case Kind::Ac3: return addons::BASS_AC3_StreamCreateFile(FALSE, path.constData(), 0, 0, flags);
    }
    return 0;
}

// The real average bit rate of the file: its size over its length; for a
// CD track (no file of its own), the rate of its PCM data.
QString MediaOpener::bitrate_text() const {
    const DWORD channel = state_.CurrentChannel;
    const QWORD length = bass::BASS_ChannelGetLength(channel);
    const double seconds = length == static_cast<QWORD>(-1) ? 0 : bass::BASS_ChannelBytes2Seconds(channel, length);
    const QFileInfo file(state_.CurrentFile);
    // A 4,000,000-byte file lasting 250 s gives 4e6*8/250/1000 = 128. When no such file exists or
    // the length is unknown, the PCM rate is used instead: 44100 Hz, 2 channels and 16 bits give
    // 1411.
    const long kbps = file.isFile() && seconds > 0
                          ? std::lround(static_cast<double>(file.size()) * 8 / seconds / 1000)
                          : std::lround(state_.ChannelInfo.freq * state_.ChannelInfo.chans * 16 / 1000.0);
    return QString("Bitrate : %1 KBPS").arg(kbps);
}
