#include "mpris_bridge.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <cmath>
#include <cstring>

#include "Unitasli.h"
#include "dynamic_bass.h"
#include "file_browser.h"
#include "master_volume.h"
#include "media_kinds.h"
#include "media_opener.h"
#include "program.h"
#include "radio/Formnetplay.h"
#include "skin_controls.h"
#include "stream_title.h"
#include "track_tags.h"
#include "transport.h"

namespace {

constexpr int kLookMs = 250;
constexpr int kMaxArtSide = 1024;  // larger covers are scaled down: the desktop shows them small
constexpr char kTrackPath[] = "/org/quillmere/Tonewell/Track";

// The cover where the desktop can read it: a PNG in the user's cache, named by its content so that another
// picture gets another address (desktops keep pictures by address). The previous one goes.
QString cached_cover(const QImage &cover) {
    if (cover.isNull()) return {};
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/covers";
    const QImage picture = cover.width() > kMaxArtSide || cover.height() > kMaxArtSide
                               ? cover.scaled(kMaxArtSide, kMaxArtSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                               : cover;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG") || !QDir().mkpath(folder)) return {};
    const QString name = "cover-" + QCryptographicHash::hash(png, QCryptographicHash::Sha1).toHex().left(16) + ".png";
    QDir dir(folder);
    for (const QString &old : dir.entryList({"cover-*.png"}, QDir::Files))
        if (old != name) dir.remove(old);
    if (!dir.exists(name)) {
        QSaveFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit()) return {};
    }
    return QString::fromUtf8(QUrl::fromLocalFile(dir.filePath(name)).toEncoded());
}

// The value of `key` ("icy-name:") in a list of tags as the engine gives them: texts, each ended by a zero.
QString tag_value(const char *tags, const char *key) {
    const size_t length = std::strlen(key);
    for (; tags && *tags; tags += std::strlen(tags) + 1)
        if (qstrnicmp(tags, key, length) == 0) return server_text(QByteArray(tags + length).trimmed());
    return {};
}

}  // namespace

MediaPlayerBridge::MediaPlayerBridge(TFormasli &main, TFormnetplay *tuner, QDBusConnection bus)
    : main_(main), tuner_(tuner) {
    MprisIdentity identity{"tonewell", TFormasli::kCaption, "tonewell", uri_schemes(), mime_types(), kTrackPath};
    service_ = std::make_unique<MprisService>(*this, std::move(identity), std::move(bus));
    if (!service_->registered()) return;
    connect(&main_, &TFormasli::closed, this, &MediaPlayerBridge::closed);
    // The window's own handler moves the slider first: by then it shows the new volume.
    connect(&main_.masterVolume(), &TMasterVolumeController::changedElsewhere, service_.get(), &MprisService::refresh);
    connect(main_.ui().trackvol, &QSlider::valueChanged, service_.get(), &MprisService::refresh);
    connect(&look_, &QTimer::timeout, service_.get(), &MprisService::refresh);
    look_.start(kLookMs);
}

MediaPlayerBridge::~MediaPlayerBridge() = default;

QStringList MediaPlayerBridge::uri_schemes() { return {"file", "http", "https"}; }

// The shared MIME database's names (and common aliases) of what the file list plays.
QStringList MediaPlayerBridge::mime_types() {
    return {"audio/x-wav",  "audio/wav",      "audio/vnd.wave", "audio/mpeg",  "audio/mp2",          "audio/x-mp2",
            "audio/mp3",    "audio/x-mp3",    "audio/ogg",      "audio/x-ogg", "audio/x-vorbis+ogg", "audio/vorbis",
            "audio/x-aiff", "audio/aiff",     "audio/x-mod",    "audio/x-s3m", "audio/x-xm",         "audio/x-it",
            "audio/x-mo3",  "audio/x-ms-wma", "audio/wma",      "audio/ac3"};
}

bool MediaPlayerBridge::engine() const { return !closed_ && AudioLibraryLoaded(); }

// The close sequence ran: the desktop sees the player go, and the engine is not asked again.
void MediaPlayerBridge::closed() {
    closed_ = true;
    look_.stop();
    service_->unregister();
}

// --- what the desktop shows ---------------------------------------------------------

MprisState MediaPlayerBridge::state() {
    MprisState state;
    if (!engine()) return state;
    follow_track();
    const DWORD channel = main_.player().CurrentChannel;
    switch (channel ? bass::BASS_ChannelIsActive(channel) : BASS_ACTIVE_STOPPED) {
    case BASS_ACTIVE_PLAYING:
    case BASS_ACTIVE_STALLED:  // playing, waiting for data or for the sound server
        stopped_ = false;
        state.status = MprisStatus::Playing;
        break;
    case BASS_ACTIVE_PAUSED:
        state.status = stopped_ ? MprisStatus::Stopped : MprisStatus::Paused;
        break;
    default:
        state.status = MprisStatus::Stopped;
        break;
    }
    state.track = track_;
    // The slider shows the master volume and holds what was set exactly (the mixer's levels round it down).
    state.volume = main_.ui().trackvol->value() / 100.0;
    const bool listed = main_.browser().row_count() > 0;
    state.can_go_next = state.can_go_previous = listed;
    state.can_play = channel != 0 || listed;
    state.can_pause = channel != 0;
    state.can_seek = channel != 0 && !station_ && track_.length_us > 0;
    return state;
}

// A new channel is a new track; a station's track changes its title with the song.
void MediaPlayerBridge::follow_track() {
    const DWORD channel = main_.player().CurrentChannel;
    if (channel == channel_) {
        if (station_) track_.title = station_title(channel);
        return;
    }
    channel_ = channel;
    stopped_ = false;
    station_ = channel && is_station(channel);
    track_ = {};
    if (!channel) return;
    if (!station_) {
        track_ = describe_file(channel);
        return;
    }
    track_.serial = ++serial_;
    track_.url = std::exchange(station_url_, {});
    track_.title = station_title(channel);
}

MprisTrack MediaPlayerBridge::describe_file(DWORD channel) {
    const QString path = main_.player().CurrentFile;
    const TrackTags tags = read_track_tags(path);
    MprisTrack track;
    track.serial = ++serial_;
    track.title = tags.title.isEmpty() ? QFileInfo(path).completeBaseName() : tags.title;
    track.album = tags.album;
    if (!tags.artist.isEmpty()) track.artists = QStringList{tags.artist};
    track.url = QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded());
    track.length_us = length_us(channel);
    if (track.length_us == 0) track.length_us = std::llround(tags.seconds * 1e6);
    track.art_url = cached_cover(tags.cover);
    return track;
}

// An internet station's stream answers with the headers of its server.
bool MediaPlayerBridge::is_station(DWORD channel) const {
    return bass::BASS_ChannelGetTags(channel, BASS_TAG_HTTP) || bass::BASS_ChannelGetTags(channel, BASS_TAG_ICY);
}

// The song now playing, else the station's name.
QString MediaPlayerBridge::station_title(DWORD channel) const {
    if (const char *meta = bass::BASS_ChannelGetTags(channel, BASS_TAG_META))
        if (const auto title = ParseStreamTitle(QByteArray(meta)); title && !title->isEmpty()) return *title;
    const QString name = tag_value(bass::BASS_ChannelGetTags(channel, BASS_TAG_ICY), "icy-name:");
    return name.isEmpty() ? tag_value(bass::BASS_ChannelGetTags(channel, BASS_TAG_HTTP), "icy-name:") : name;
}

qint64 MediaPlayerBridge::length_us(DWORD channel) const {
    const QWORD bytes = bass::BASS_ChannelGetLength(channel);
    if (bytes == static_cast<QWORD>(-1)) return 0;
    const double seconds = bass::BASS_ChannelBytes2Seconds(channel, bytes);
    return seconds > 0 ? std::llround(seconds * 1e6) : 0;
}

qint64 MediaPlayerBridge::position_us() {
    const DWORD channel = main_.player().CurrentChannel;
    if (!engine() || !channel) return 0;
    const QWORD bytes = bass::BASS_ChannelGetPosition(channel);
    if (bytes == static_cast<QWORD>(-1)) return 0;
    return std::max<qint64>(0, std::llround(bass::BASS_ChannelBytes2Seconds(channel, bytes) * 1e6));
}

// --- what the desktop asks ----------------------------------------------------------

void MediaPlayerBridge::raise() { main_.bring_forward(); }

// After the answer has gone: the close sequence shows the farewell window and waits for it.
void MediaPlayerBridge::quit() {
    QTimer::singleShot(0, &main_, [main = &main_] { main->close(); });
}

// With no stream, the file list's selected row (or its first) is opened, as a double click would.
void MediaPlayerBridge::play() {
    if (!engine()) return;
    if (main_.player().CurrentChannel) {
        main_.transport().btnplayClick();
        return;
    }
    FileBrowser &list = main_.browser();
    if (list.row_count() == 0) return;
    const int row = std::max(list.selected_row(), 0);
    list.select_row(row);
    leave_tuner();
    open_file(list.path_of_row(row));
}

void MediaPlayerBridge::pause() {
    if (engine()) main_.transport().btnpauseClick();
}

// Paused at the start, so that Play begins the track again. The channel is kept: a channel that stopped
// by itself would be taken for the end of the track (repeat, Auto Next).
void MediaPlayerBridge::stop() {
    const DWORD channel = main_.player().CurrentChannel;
    if (!engine() || !channel || bass::BASS_ChannelIsActive(channel) == BASS_ACTIVE_STOPPED) return;
    main_.transport().btnpauseClick();
    if (!station_) bass::BASS_ChannelSetPosition(channel, 0);
    stopped_ = true;
}

void MediaPlayerBridge::next() {
    if (!engine()) return;
    leave_tuner();
    main_.browser().btnnextClick();
}

// The row before the selected one, from the first to the last.
void MediaPlayerBridge::previous() {
    if (!engine()) return;
    FileBrowser &list = main_.browser();
    const int rows = list.row_count();
    if (rows == 0) return;
    const int row = list.selected_row() > 0 ? list.selected_row() - 1 : rows - 1;
    list.select_row(row);
    leave_tuner();
    open_file(list.path_of_row(row));
}

void MediaPlayerBridge::set_position_us(qint64 position) {
    const DWORD channel = main_.player().CurrentChannel;
    if (!engine() || !channel) return;
    const QWORD bytes = bass::BASS_ChannelSeconds2Bytes(channel, static_cast<double>(position) / 1e6);
    if (bytes == static_cast<QWORD>(-1) || !bass::BASS_ChannelSetPosition(channel, bytes)) return;
    stopped_ = false;
}

// Local files of the kinds the file list shows, as "Open" opens them; http(s) addresses through the tuner, as
// "Open URL" plays them.
bool MediaPlayerBridge::open_uri(const QString &uri) {
    if (!engine()) return false;
    const QUrl url(uri);
    const QString scheme = url.scheme().toLower();
    if (scheme == "file") {
        const QString path = url.toLocalFile();
        const QString kind = ExtensionOf(path);
        const bool cd_track = kind == ".CDA";  // a track of a drive or an image: no file of its own
        if (!IsPlayableExtension(path) && kind != ".WMA" && kind != ".AC3" && !cd_track) return false;
        if (!cd_track && !QFileInfo(path).isFile()) return false;
        leave_tuner();
        open_file(path);
        return true;
    }
    if ((scheme != "http" && scheme != "https") || url.host().isEmpty() || !tuner_) return false;
    // A connection on its way would refuse a second one: the tuner starts afresh.
    if (tuner_->connect_running()) leave_tuner();
    station_url_ = uri;
    main_.btnnetplayClick();
    tuner_->editurl->setText(uri);
    tuner_->btnplayClick();
    return true;
}

void MediaPlayerBridge::set_volume(double volume) {
    if (engine()) main_.ui().trackvol->setValue(static_cast<int>(std::lround(volume * 100)));
}

void MediaPlayerBridge::open_file(const QString &path) {
    main_.player().CurrentFile = path;
    main_.opener().btndetectmodeClick();
}

// Closing the tuner frees its station, as the user's closing it does.
void MediaPlayerBridge::leave_tuner() {
    if (tuner_ && tuner_->isVisible()) tuner_->reject();
}

// --- attaching ---------------------------------------------------------------------

std::unique_ptr<MediaPlayerBridge> attach_media_player_interface(ProgramWindows &windows) {
    return attach_media_player_interface(windows, QDBusConnection::sessionBus());
}

std::unique_ptr<MediaPlayerBridge> attach_media_player_interface(ProgramWindows &windows, QDBusConnection bus) {
    if (!windows.main) return nullptr;
    if (!bus.isConnected()) {
        qDebug("media player interface: no session bus");
        return nullptr;
    }
    auto bridge = std::make_unique<MediaPlayerBridge>(*windows.main, windows.netplay.get(), std::move(bus));
    if (!bridge->registered()) return nullptr;
    return bridge;
}
