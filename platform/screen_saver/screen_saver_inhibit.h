// Keeps the screen saver away while a video plays, by an inhibit held on the
// session bus: org.freedesktop.ScreenSaver, else the desktop portal's Inhibit.
// The user's own screen-saver setting is never touched, and the desktop drops
// the inhibit by itself if the program ends without releasing it.
//
// Calls are asynchronous: nothing here waits for the bus. A release asked for
// before the inhibit's answer came (also by destroying this object) is carried
// out when it comes.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

class QDBusPendingCallWatcher;

class ScreenSaverInhibit final : public QObject {
    Q_OBJECT
public:
    explicit ScreenSaverInhibit(QString application, QString reason,
                                QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);
    ~ScreenSaverInhibit() override;  // releases

    // Held (true) or released (false); repeated calls change nothing.
    void set_held(bool held);
    bool held() const { return wanted_; }

private:
    enum class Kind { None, ScreenSaver, Portal };
    void inhibit();
    void release();
    void took(QDBusPendingCallWatcher *watcher, Kind kind);

    const QString application_, reason_;
    QDBusConnection bus_;
    bool wanted_ = false;             // what the program asked for
    bool pending_ = false;            // an inhibit call is on its way
    Kind kind_ = Kind::None;          // the inhibit held
    Kind pending_kind_ = Kind::None;  // the inhibit asked for, while pending_
    uint cookie_ = 0;                 // org.freedesktop.ScreenSaver's
    QString request_;                 // the portal's request handle
};
