// The two D-Bus objects of MprisService (mpris_service.h), as QtDBus serves
// them: the root object at /org/mpris/MediaPlayer2 and its two adaptors,
// one per interface. Every call goes to the service and its player.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

class MprisService;
class MprisPlayerAdaptor;

// The registered object; it holds the call's context, so a call can answer with an error.
class MprisRoot final : public QObject, public QDBusContext {
    Q_OBJECT
public:
    // Creates both adaptors as its children, so they go when it is deleted.
    explicit MprisRoot(MprisService &service);
    // The adaptors reach the identity, the player and the state only through this.
    MprisService &service;
    // Kept so the service can emit Seeked on the player interface.
    MprisPlayerAdaptor *player = nullptr;
};

// Its properties come from the service's identity; Raise and Quit go straight to the player.
class MprisRootAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ can_quit)
    Q_PROPERTY(bool CanRaise READ can_raise)
    Q_PROPERTY(bool HasTrackList READ has_track_list)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktop_entry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ uri_schemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ mime_types)
public:
    explicit MprisRootAdaptor(MprisRoot *root);
    bool can_quit() const { return true; }
    bool can_raise() const { return true; }
    // No track list is served, which is why the track ids fall back to the service's own paths.
    bool has_track_list() const { return false; }
    QString identity() const;
    QString desktop_entry() const;
    QStringList uri_schemes() const;
    QStringList mime_types() const;

public slots:
    void Raise();
    void Quit();

private:
    MprisRoot &root_;
};

// Every read goes through the service's current state, so a read may also announce changes.
// Commands check the `can_` flags before acting.
class MprisPlayerAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playback_status)
    Q_PROPERTY(double Rate READ rate WRITE set_rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE set_volume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(bool CanGoNext READ can_go_next)
    Q_PROPERTY(bool CanGoPrevious READ can_go_previous)
    Q_PROPERTY(bool CanPlay READ can_play)
    Q_PROPERTY(bool CanPause READ can_pause)
    Q_PROPERTY(bool CanSeek READ can_seek)
    Q_PROPERTY(bool CanControl READ can_control)
public:
    explicit MprisPlayerAdaptor(MprisRoot *root);
    QString playback_status() const;
    double rate() const { return 1.0; }
    void set_rate(double rate);
    QVariantMap metadata() const;
    double volume() const;
    void set_volume(double volume);
    qlonglong position() const;
    bool can_go_next() const;
    bool can_go_previous() const;
    bool can_play() const;
    bool can_pause() const;
    bool can_seek() const;
    // This is fixed at true, so clients always show the controls and rely on the other flags.
    bool can_control() const { return true; }

public slots:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    void Seek(qlonglong Offset);
    void SetPosition(const QDBusObjectPath &TrackId, qlonglong Position);
    void OpenUri(const QString &Uri);

signals:
    // Emitted only by `MprisService::seeked`.
    void Seeked(qlonglong Position);

private:
    // The adaptor is a child of `root_`, so this reference lives as long as the adaptor does.
    MprisRoot &root_;
};
