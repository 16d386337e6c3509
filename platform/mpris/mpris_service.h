// The desktop's media controls (MPRIS 2, the media player interface): the
// objects org.mpris.MediaPlayer2 and org.mpris.MediaPlayer2.Player at
// /org/mpris/MediaPlayer2, served on a D-Bus connection for a player that
// answers MprisPlayer. Nothing here knows which player it is: the program
// fills MprisIdentity and MprisPlayer.
//
// Changes are announced (PropertiesChanged) when the program calls refresh()
// and whenever a property is read or a command ran; the position is only read
// on demand and announced by Seeked after a seek. GUI thread only.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>

enum class MprisStatus { Stopped, Paused, Playing };

struct MprisTrack {
    quint64 serial = 0;                  // 0: no track; a new number for every track loaded, the same file again too
    QString title, album, url, art_url;  // empty: not known
    QStringList artists;
    qint64 length_us = 0;  // 0: not known (a stream)
    bool operator==(const MprisTrack &) const = default;
};

struct MprisState {
    MprisStatus status = MprisStatus::Stopped;
    MprisTrack track;
    double volume = 0;  // 0..1
    bool can_go_next = false, can_go_previous = false, can_play = false, can_pause = false, can_seek = false;
    bool operator==(const MprisState &) const = default;
};

// The player as the media controls see it.
class MprisPlayer {
public:
    virtual ~MprisPlayer() = default;
    virtual MprisState state() = 0;
    virtual qint64 position_us() = 0;
    virtual void raise() = 0;
    virtual void quit() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void next() = 0;
    virtual void previous() = 0;
    // Within the current track's length; asked only while can_seek.
    virtual void set_position_us(qint64 position) = 0;
    // False, with nothing changed, for an address or a kind the player does not open.
    virtual bool open_uri(const QString &uri) = 0;
    virtual void set_volume(double volume) = 0;  // 0..1
};

struct MprisIdentity {
    QString player_name;    // the bus name is org.mpris.MediaPlayer2.<player_name>
    QString identity;       // the name people know the player by
    QString desktop_entry;  // its .desktop file, without the extension
    QStringList uri_schemes, mime_types;
    QString track_path;  // the object path under which each track is named (.../<serial>); not under /org/mpris
};

class MprisRoot;

class MprisService final : public QObject {
    Q_OBJECT
public:
    static constexpr char kObjectPath[] = "/org/mpris/MediaPlayer2";
    static constexpr char kNoTrack[] = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

    // Registers the objects and the bus name at once. A name another program holds is taken with
    // ".instance<pid>" added, as the media player interface asks.
    MprisService(MprisPlayer &player, MprisIdentity identity, QDBusConnection bus, QObject *parent = nullptr);
    ~MprisService() override;  // leaves the bus

    // Both the objects and a name are on the bus.
    bool registered() const { return !bus_name_.isEmpty(); }
    const QString &bus_name() const { return bus_name_; }
    // Leaves the bus: the desktop sees the player go. Nothing is asked of the player afterwards.
    void unregister();

    // Reads the player's state and announces what changed since the last announcement.
    void refresh();
    // The position moved other than by playing on: refresh and Seeked.
    void seeked();

    // For the D-Bus objects.
    const MprisIdentity &identity() const { return identity_; }
    MprisPlayer &player() { return player_; }
    MprisState current();
    QVariantMap metadata(const MprisTrack &track) const;
    QString track_id(const MprisTrack &track) const;

private:
    MprisRoot *leave();  // off the bus; answers the objects to delete
    void announce(const QString &interface, const QVariantMap &changed);

    MprisPlayer &player_;
    const MprisIdentity identity_;
    QDBusConnection bus_;
    QString bus_name_;
    MprisRoot *root_ = nullptr;
    MprisState announced_;
};
