/*
 * Puts a player on D-Bus as the media controls' MediaPlayer2 objects and keeps the bus told of its
 * changes. The service registers an MprisRoot carrying two adaptors, then takes a bus name.
 * Property reads and commands arrive at the adaptors, which ask the service for `current()`. That
 * call compares the player's state with `announced_`, the last state sent, and emits
 * PropertiesChanged for what differs. Commands then call the player and refresh again so their
 * effect is announced. `leave()` takes everything off the bus and nulls `root_`, after which
 * refresh and seeked do nothing.
 */
#include "mpris_service.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDebug>
#include <algorithm>
#include <utility>

#include "mpris_adaptors.h"

namespace {

constexpr char kPlayerInterface[] = "org.mpris.MediaPlayer2.Player";

// Stopped falls through to the final return, which also covers any value outside the enum.
QString status_text(MprisStatus status) {
    switch (status) {
    case MprisStatus::Playing:
        return "Playing";
    case MprisStatus::Paused:
        return "Paused";
    case MprisStatus::Stopped:
        break;
    }
    return "Stopped";
}

}  // namespace

// --- the service ------------------------------------------------------------------

MprisService::MprisService(MprisPlayer &player, MprisIdentity identity, QDBusConnection bus, QObject *parent)
    : QObject(parent), player_(player), identity_(std::move(identity)), bus_(std::move(bus)) {
    // Without a connection nothing is registered and `root_` stays null, so every later call
    // returns early.
    if (!bus_.isConnected()) return;
    auto root = std::make_unique<MprisRoot>(*this);
    // ExportAdaptors exposes the two adaptors' properties and slots. On failure the unique_ptr
    // deletes the root.
    if (!bus_.registerObject(kObjectPath, root.get(), QDBusConnection::ExportAdaptors)) {
        qDebug("media player interface: %s is taken on this connection", kObjectPath);
        return;
    }
    root_ = root.release();
    // This baseline makes the first refresh announce only what changed after registration.
    announced_ = player_.state();
    // The desktop watches for the name: it comes last, when everything answers.
    const QString name = QString("org.mpris.MediaPlayer2.") + identity_.player_name;
    // The second candidate is the first with ".instance" and the process id appended, for example
    // "org.mpris.MediaPlayer2.<player_name>.instance1234".
    for (const QString &candidate : {name, name + ".instance" + QString::number(QCoreApplication::applicationPid())}) {
        if (bus_.registerService(candidate)) {
            bus_name_ = candidate;
            return;
        }
    }
    qDebug("media player interface: the bus refused the name %s", qPrintable(name));
    // With no name at all, the object is taken off the bus and deleted now, and `registered()`
    // stays false.
    delete leave();
}

MprisService::~MprisService() { delete leave(); }

// A second call finds `root_` null and does nothing.
void MprisService::unregister() {
    // Deleted later: this may run inside one of its own calls (a command that closed the player).
    if (MprisRoot *root = leave()) root->deleteLater();
}

MprisRoot *MprisService::leave() {
    if (!root_) return nullptr;
    // The name goes before the object, the reverse of registration, so the desktop sees the player
    // leave before its objects vanish.
    if (!bus_name_.isEmpty()) bus_.unregisterService(bus_name_);
    bus_.unregisterObject(kObjectPath);
    bus_name_.clear();
    return std::exchange(root_, nullptr);
}

// Every read thus both answers fresh state and announces any change that had not yet been sent.
MprisState MprisService::current() {
    refresh();
    return announced_;
}

void MprisService::refresh() {
    if (!root_) return;
    const MprisState now = player_.state();
    // The whole state is compared by the defaulted ==, so an unchanged player sends no signal. The
    // position is not part of the state.
    if (now == announced_) return;
    QVariantMap changed;
    if (now.status != announced_.status) changed["PlaybackStatus"] = status_text(now.status);
    if (now.track != announced_.track) changed["Metadata"] = metadata(now.track);
    if (now.volume != announced_.volume) changed["Volume"] = now.volume;
    // Each entry pairs a D-Bus property name with the matching flag member, so one loop compares
    // all five.
    const std::pair<const char *, bool MprisState::*> flags[] = {{"CanGoNext", &MprisState::can_go_next},
                                                                 {"CanGoPrevious", &MprisState::can_go_previous},
                                                                 {"CanPlay", &MprisState::can_play},
                                                                 {"CanPause", &MprisState::can_pause},
                                                                 {"CanSeek", &MprisState::can_seek}};
    for (auto [name, flag] : flags)
        if (now.*flag != announced_.*flag) changed[name] = now.*flag;
    // `announced_` is updated before the send, so a refresh triggered during the send sees nothing
    // new.
    announced_ = now;
    announce(kPlayerInterface, changed);
}

void MprisService::seeked() {
    if (!root_) return;
    refresh();
    // The refresh first means clients have the new track, if any, before the position arrives.
    emit root_->player->Seeked(player_.position_us());
}

void MprisService::announce(const QString &interface, const QVariantMap &changed) {
    QDBusMessage signal =
        QDBusMessage::createSignal(kObjectPath, "org.freedesktop.DBus.Properties", "PropertiesChanged");
    // The arguments are the interface, the changed values, and an empty list of invalidated
    // properties.
    signal << interface << changed << QStringList();
    bus_.send(signal);
}

QString MprisService::track_id(const MprisTrack &track) const {
    // Serial 0 gives the NoTrack path; serial 7 gives "<track_path>/7".
    return track.serial ? identity_.track_path + "/" + QString::number(track.serial) : QString(kNoTrack);
}

QVariantMap MprisService::metadata(const MprisTrack &track) const {
    QVariantMap map{{"mpris:trackid", QVariant::fromValue(QDBusObjectPath(track_id(track)))}};
    // Without a track only the track id is sent. Fields that are not known are left out rather
    // than sent empty.
    if (!track.serial) return map;
    if (track.length_us > 0) map["mpris:length"] = track.length_us;
    if (!track.art_url.isEmpty()) map["mpris:artUrl"] = track.art_url;
    if (!track.url.isEmpty()) map["xesam:url"] = track.url;
    if (!track.title.isEmpty()) map["xesam:title"] = track.title;
    if (!track.album.isEmpty()) map["xesam:album"] = track.album;
    if (!track.artists.isEmpty()) map["xesam:artist"] = track.artists;
    return map;
}

// --- the objects ------------------------------------------------------------------

MprisRoot::MprisRoot(MprisService &s) : service(s) {
    // The root adaptor needs no pointer because Qt parents it to the root; only the player adaptor
    // is kept, for Seeked.
    new MprisRootAdaptor(this);
    player = new MprisPlayerAdaptor(this);
}

MprisRootAdaptor::MprisRootAdaptor(MprisRoot *root) : QDBusAbstractAdaptor(root), root_(*root) {}

QString MprisRootAdaptor::identity() const { return root_.service.identity().identity; }
QString MprisRootAdaptor::desktop_entry() const { return root_.service.identity().desktop_entry; }
QStringList MprisRootAdaptor::uri_schemes() const { return root_.service.identity().uri_schemes; }
QStringList MprisRootAdaptor::mime_types() const { return root_.service.identity().mime_types; }

void MprisRootAdaptor::Raise() { root_.service.player().raise(); }
void MprisRootAdaptor::Quit() { root_.service.player().quit(); }

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisRoot *root) : QDBusAbstractAdaptor(root), root_(*root) {}

QString MprisPlayerAdaptor::playback_status() const { return status_text(root_.service.current().status); }
QVariantMap MprisPlayerAdaptor::metadata() const { return root_.service.metadata(root_.service.current().track); }
double MprisPlayerAdaptor::volume() const { return root_.service.current().volume; }
// The position is read straight from the player and is never part of PropertiesChanged.
qlonglong MprisPlayerAdaptor::position() const { return root_.service.player().position_us(); }
bool MprisPlayerAdaptor::can_go_next() const { return root_.service.current().can_go_next; }
bool MprisPlayerAdaptor::can_go_previous() const { return root_.service.current().can_go_previous; }
bool MprisPlayerAdaptor::can_play() const { return root_.service.current().can_play; }
bool MprisPlayerAdaptor::can_pause() const { return root_.service.current().can_pause; }
bool MprisPlayerAdaptor::can_seek() const { return root_.service.current().can_seek; }

// A rate of 0 is a pause; there is no other rate than 1.
void MprisPlayerAdaptor::set_rate(double rate) {
    // Any rate other than 0 is ignored.
    if (rate == 0) Pause();
}

// Out of range is brought into it: below 0 is silence.
void MprisPlayerAdaptor::set_volume(double volume) {
    // For example, 1.3 becomes 1.0 and -0.2 becomes 0. The refresh then announces the volume the
    // player actually took.
    root_.service.player().set_volume(std::clamp(volume, 0.0, 1.0));
    root_.service.refresh();
}

void MprisPlayerAdaptor::Next() {
    if (!root_.service.current().can_go_next) return;
    root_.service.player().next();
    root_.service.refresh();
}

void MprisPlayerAdaptor::Previous() {
    if (!root_.service.current().can_go_previous) return;
    root_.service.player().previous();
    root_.service.refresh();
}

void MprisPlayerAdaptor::Pause() {
    const MprisState state = root_.service.current();
    // Pausing when not playing does nothing, so repeated Pause calls are harmless.
    if (!state.can_pause || state.status != MprisStatus::Playing) return;
    root_.service.player().pause();
    root_.service.refresh();
}

void MprisPlayerAdaptor::PlayPause() {
    // The status is read again here, and Pause and Play each check their own flags once more.
    if (root_.service.current().status == MprisStatus::Playing)
        Pause();
    else
        Play();
}

// Stop has no flag to check and always reaches the player.
void MprisPlayerAdaptor::Stop() {
    root_.service.player().stop();
    root_.service.refresh();
}

void MprisPlayerAdaptor::Play() {
    const MprisState state = root_.service.current();
    if (!state.can_play || state.status == MprisStatus::Playing) return;
    root_.service.player().play();
    root_.service.refresh();
}

// Before the start is the start; past the end is the next track.
void MprisPlayerAdaptor::Seek(qlonglong offset) {
    const MprisState state = root_.service.current();
    if (!state.can_seek) return;
    // For example, at 10 s with an offset of -15 s the target is 0.
    const qint64 target = std::max<qint64>(0, root_.service.player().position_us() + offset);
    // At 179 s in a 180 s track, +5 s gives 184 s, which skips to the next track. With an unknown
    // length (0) there is no end check.
    if (state.track.length_us > 0 && target > state.track.length_us) {
        Next();
        return;
    }
    root_.service.player().set_position_us(target);
    root_.service.seeked();
}

// A call for a track that is no longer current is stale and ignored, as is a place outside the track.
void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath &track, qlonglong position) {
    const MprisState state = root_.service.current();
    // The path must equal the id `track_id` gives for the current track, so a position sent for a
    // track that has since changed is dropped.
    if (!state.can_seek || track.path() != root_.service.track_id(state.track) || position < 0 ||
        (state.track.length_us > 0 && position > state.track.length_us))
        return;
    root_.service.player().set_position_us(position);
    root_.service.seeked();
}

void MprisPlayerAdaptor::OpenUri(const QString &uri) {
    if (!root_.service.player().open_uri(uri)) {
        // The error goes out through the root's QDBusContext, so the caller gets NotSupported
        // instead of an empty reply.
        root_.sendErrorReply(QDBusError::NotSupported, "Cannot open " + uri);
        return;
    }
    root_.service.refresh();
}
