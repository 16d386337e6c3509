// The player on the desktop's media controls (MPRIS 2): the main window's
// transport, opener, file list, master volume and the tags "Album" reads,
// answering the media player interface's service (platform/mpris).
//
// The player has no signal for most of what the desktop shows, so its state
// is looked at four times a second and after every command, and what changed
// is announced; the volume is followed through its own signals.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QTimer>
#include <memory>

#include "bass.h"
#include "mpris_service.h"

class TFormasli;
class TFormnetplay;
struct ProgramWindows;

class MediaPlayerBridge final : public QObject, public MprisPlayer {
    Q_OBJECT
public:
    // tuner: plays the http(s) addresses; may be null (no streams then).
    MediaPlayerBridge(TFormasli &main, TFormnetplay *tuner, QDBusConnection bus);
    ~MediaPlayerBridge() override;

    bool registered() const { return service_->registered(); }

    // The kinds the player opens, and the address schemes.
    static QStringList mime_types();
    static QStringList uri_schemes();

    MprisState state() override;
    qint64 position_us() override;
    void raise() override;
    void quit() override;
    void play() override;
    void pause() override;
    void stop() override;
    void next() override;
    void previous() override;
    void set_position_us(qint64 position) override;
    bool open_uri(const QString &uri) override;
    void set_volume(double volume) override;

private:
    bool engine() const;
    void follow_track();
    MprisTrack describe_file(DWORD channel);
    QString station_title(DWORD channel) const;
    bool is_station(DWORD channel) const;
    qint64 length_us(DWORD channel) const;
    void open_file(const QString &path);
    void leave_tuner();
    void closed();

    TFormasli &main_;
    TFormnetplay *tuner_;
    std::unique_ptr<MprisService> service_;
    QTimer look_;
    DWORD channel_ = 0;     // the channel the current track was described from
    quint64 serial_ = 0;    // the last track's number
    MprisTrack track_;      // the current track
    bool station_ = false;  // the current track is an internet station
    QString station_url_;   // the address given to the tuner, while its station plays
    bool stopped_ = false;  // Stop: paused at the start until it plays again
    bool closed_ = false;   // the close sequence ran: the engine is gone
};

// Puts the player on the session bus (or `bus`) for the desktop's media
// controls; null, after one debug line, when there is no bus. Keep the owner
// until the program's windows go.
std::unique_ptr<MediaPlayerBridge> attach_media_player_interface(ProgramWindows &windows);
std::unique_ptr<MediaPlayerBridge> attach_media_player_interface(ProgramWindows &windows, QDBusConnection bus);
