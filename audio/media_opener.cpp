#include "media_opener.h"

#include <QFileInfo>
#include <QLabel>
#include <QWidget>

#include "bass_addons.h"
#include "dynamic_bass.h"
#include "file_browser.h"
#include "media_kinds.h"
#include "tempo_control.h"
#include "transport.h"

namespace {

constexpr DWORD kPlayFlags = BASS_STREAM_DECODE | BASS_STREAM_PRESCAN | BASS_SAMPLE_FX;  // 0x220080
constexpr DWORD kModuleFlags = kPlayFlags | BASS_MUSIC_RAMP;                                // 0x220280

}  // namespace

MediaOpener::MediaOpener(QWidget &window, PlayerState &state, PlayerHooks &hooks, TempoControl &tempo,
                         Transport &transport, FileBrowser &browser)
    : window_(window), state_(state), hooks_(hooks), tempo_(tempo), transport_(transport), browser_(browser) {}

void MediaOpener::btndetectmodeClick() {
    hooks_.StopStream();
    bass::BASS_ChannelStop(state_.CurrentChannel);
    bass::BASS_MusicFree(state_.CurrentChannel);
    bass::BASS_StreamFree(state_.CurrentChannel);
    bass::BASS_MusicFree(state_.ScanChannel);
    bass::BASS_StreamFree(state_.ScanChannel);
    hooks_.repaint_visualizers();

    const QString extension = ExtensionOf(state_.CurrentFile);
    const QByteArray path = state_.CurrentFile.toUtf8();
    const DWORD flags = kPlayFlags | state_.FloatFlag;
    Kind kind;
    if (extension == ".CDA") {
        close_video_window();
        state_.CurrentChannel = BASS_CD_StreamCreateFile(path.constData(), flags);
        kind = Kind::Track;
    } else if (extension == ".WMA") {
        close_video_window();
        state_.CurrentChannel = BASS_WMA_StreamCreateFileAuth(FALSE, path.constData(), 0, 0, flags, "", "");
        kind = Kind::Wma;
    } else if (extension == ".AC3") {
        close_video_window();
        state_.CurrentChannel = BASS_AC3_StreamCreateFile(FALSE, path.constData(), 0, 0, flags);
        kind = Kind::Ac3;
    } else if (IsPlayableExtension(state_.CurrentFile)) {
        close_video_window();
        state_.CurrentChannel = bass::BASS_StreamCreateFile(FALSE, path.constData(), 0, 0, flags);
        if (!state_.CurrentChannel)
            state_.CurrentChannel = bass::BASS_MusicLoad(FALSE, path.constData(), 0, 0, kModuleFlags | state_.FloatFlag, 0);
        kind = Kind::File;
    } else {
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
    failed_in_a_row_ = 0;
    finish(kind);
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
    browser_.btnnextClick();
}

void MediaOpener::btnplaylistClick() { finish(Kind::File); }
void MediaOpener::btnplaytrackClick() { finish(Kind::Track); }
void MediaOpener::btnplaywmaClick() { finish(Kind::Wma); }
void MediaOpener::btnplayac3Click() { finish(Kind::Ac3); }

void MediaOpener::finish(Kind kind) {
    tempo_.AttachTempoStream();
    state_.ChannelInfo = {};
    bass::BASS_ChannelGetInfo(state_.CurrentChannel, &state_.ChannelInfo);
    auto label = [&](const char *name) { return window_.findChild<QLabel *>(name); };
    label("Labelname")->setText(NameLabelText(state_.CurrentFile));
    label("labelfreq")->setText(QString("Freq : %1 HZ").arg(state_.ChannelInfo.freq));
    label("labelbitrate")->setText(bitrate_text());
    const char *fixed_types[] = {nullptr, "Track (CDA)", "WMA", "AC3"};
    label("labelctype")->setText(kind == Kind::File ? ChannelTypeName(state_.ChannelInfo.ctype)
                                                    : QString(fixed_types[static_cast<int>(kind)]));
    label("labelchans")->setText(state_.ChannelInfo.chans == 2 ? "Stereo" : "Mono");
    const QWORD length = bass::BASS_ChannelGetLength(state_.CurrentChannel);
    label("labeltime")->setText(
        LengthLabelText(length == static_cast<QWORD>(-1) ? 0 : bass::BASS_ChannelBytes2Seconds(state_.CurrentChannel, length)));
    hooks_.ReapplyEffects();
    hooks_.column_size_rule();
    if (!state_.VisStarted) {
        hooks_.BtnstartvisClick();
        state_.VisStarted = true;
    }
    transport_.btnplayClick();

    const QByteArray path = state_.CurrentFile.toUtf8();
    const DWORD scan_flags = BASS_STREAM_DECODE | state_.FloatFlag;
    switch (kind) {
    case Kind::File:
        state_.ScanChannel = bass::BASS_StreamCreateFile(FALSE, path.constData(), 0, 0, scan_flags);
        if (!state_.ScanChannel) state_.ScanChannel = bass::BASS_MusicLoad(FALSE, path.constData(), 0, 0, scan_flags, 0);
        break;
    case Kind::Track: state_.ScanChannel = 0; break;
    case Kind::Wma:
        state_.ScanChannel = BASS_WMA_StreamCreateFileAuth(FALSE, path.constData(), 0, 0, scan_flags, "", "");
        break;
    case Kind::Ac3: state_.ScanChannel = BASS_AC3_StreamCreateFile(FALSE, path.constData(), 0, 0, scan_flags); break;
    }
    hooks_.start_scan(state_.ScanChannel);
}

// The real average bit rate of the file: its size over its length; for a
// CD track (no file of its own), the rate of its PCM data.
QString MediaOpener::bitrate_text() const {
    const DWORD channel = state_.CurrentChannel;
    const QWORD length = bass::BASS_ChannelGetLength(channel);
    const double seconds = length == static_cast<QWORD>(-1) ? 0 : bass::BASS_ChannelBytes2Seconds(channel, length);
    const QFileInfo file(state_.CurrentFile);
    const long kbps = file.isFile() && seconds > 0
                          ? std::lround(static_cast<double>(file.size()) * 8 / seconds / 1000)
                          : std::lround(state_.ChannelInfo.freq * state_.ChannelInfo.chans * 16 / 1000.0);
    return QString("Bitrate : %1 KBPS").arg(kbps);
}
