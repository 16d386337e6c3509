/*
 * Holds a screen-saver inhibit over D-Bus using only asynchronous calls. set_held records the wish
 * in wanted_ and starts inhibit only when nothing is held or pending. inhibit asks
 * org.freedesktop.ScreenSaver. took handles each answer: on error, while the hold is still wanted,
 * it asks the desktop portal; on success it stores the cookie or request path. release is deferred
 * while a call is pending and is applied by took once the answer arrives. The destructor gives
 * each pending watcher a callback that releases the inhibit after this object is gone.
 */
#include "screen_saver_inhibit.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

constexpr char kScreenSaverService[] = "org.freedesktop.ScreenSaver";
constexpr char kScreenSaverPath[] = "/org/freedesktop/ScreenSaver";
constexpr char kPortalService[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr uint kPortalIdle = 8;  // the portal's "idle" flag: no screen saver, no suspend on idle

// Ends an inhibit: sent, not called, so it goes out even when its sender ends with it (the window's close).
void send_release(QDBusConnection &bus, bool portal, uint cookie, const QString &request) {
    if (portal) {
        bus.send(QDBusMessage::createMethodCall(kPortalService, request, "org.freedesktop.portal.Request", "Close"));
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverService, "UnInhibit");
    call << cookie;
    bus.send(call);
}

}  // namespace

ScreenSaverInhibit::ScreenSaverInhibit(QString application, QString reason, QDBusConnection bus, QObject *parent)
    : QObject(parent), application_(std::move(application)), reason_(std::move(reason)), bus_(std::move(bus)) {}

ScreenSaverInhibit::~ScreenSaverInhibit() {
    wanted_ = false;
    release();
    // An inhibit still on its way is released when its answer comes, after this object is gone.
    for (QDBusPendingCallWatcher *watcher : findChildren<QDBusPendingCallWatcher *>()) {
        // Each watcher is detached from this object and unparented so it outlives it. The new
        // handler captures copies of the bus and the pending kind, never this. pending_kind_ tells
        // which reply type to read.
        watcher->disconnect(this);
        watcher->setParent(nullptr);
        connect(watcher, &QDBusPendingCallWatcher::finished,
                [bus = bus_, portal = pending_kind_ == Kind::Portal](QDBusPendingCallWatcher *w) mutable {
                    w->deleteLater();
                    if (w->isError()) return;
                    if (portal)
                        send_release(bus, true, 0, QDBusPendingReply<QDBusObjectPath>(*w).value().path());
                    else
                        send_release(bus, false, QDBusPendingReply<uint>(*w).value(), {});
                });
    }
}

void ScreenSaverInhibit::set_held(bool held) {
    if (held == wanted_) return;
    wanted_ = held;
    // A hold asked for while a deferred release is pending starts nothing new; took finds wanted_
    // true and keeps the answer.
    if (held && !pending_ && kind_ == Kind::None) inhibit();
    if (!held) release();
}

void ScreenSaverInhibit::inhibit() {
    if (!bus_.isConnected()) return;
    pending_ = true;
    pending_kind_ = Kind::ScreenSaver;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverService, "Inhibit");
    call << application_ << reason_;
    // Parented to this object, which lets the destructor find it with findChildren while its
    // answer is outstanding.
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *w) { took(w, Kind::ScreenSaver); });
}

void ScreenSaverInhibit::took(QDBusPendingCallWatcher *watcher, Kind kind) {
    watcher->deleteLater();
    if (watcher->isError()) {
        if (kind == Kind::ScreenSaver && wanted_) {  // no screen-saver service: the desktop portal
            QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                               "org.freedesktop.portal.Inhibit", "Inhibit");
            // Sends an empty window identifier, the idle flag and the reason in the options map.
            call << QString() << kPortalIdle << QVariantMap{{"reason", reason_}};
            pending_kind_ = Kind::Portal;
            auto *next = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
            connect(next, &QDBusPendingCallWatcher::finished, this,
                    [this](QDBusPendingCallWatcher *w) { took(w, Kind::Portal); });
            return;
        }
        // Both services failed, or the hold was dropped while the screen-saver call was out.
        // Nothing is held, and the next set_held(true) starts again with the screen-saver service.
        pending_ = false;
        return;
    }
    pending_ = false;
    kind_ = kind;
    if (kind == Kind::ScreenSaver)
        cookie_ = QDBusPendingReply<uint>(*watcher).value();
    else
        request_ = QDBusPendingReply<QDBusObjectPath>(*watcher).value().path();
    if (!wanted_) release();  // released while the answer was on its way
}

void ScreenSaverInhibit::release() {
    // Clears the cookie and path even when nothing was held, so a stale value is never sent later.
    if (pending_) return;  // carried out when the answer comes
    if (kind_ != Kind::None) send_release(bus_, kind_ == Kind::Portal, cookie_, request_);
    kind_ = Kind::None;
    cookie_ = 0;
    request_.clear();
}
