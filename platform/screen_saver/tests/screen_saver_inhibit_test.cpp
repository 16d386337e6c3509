// The inhibit against a private session bus (a real dbus-daemon) on which
// this test serves org.freedesktop.ScreenSaver, or only the desktop portal,
// and records what it is asked.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QProcess>
#include <QVariantMap>

#include "screen_saver_inhibit.h"

namespace {

// Runs the Qt event loop in 10 ms slices so D-Bus replies are handled on this thread. It checks
// once more at the end, so a condition met at the deadline still counts.
template <class F>
bool wait_until(F done, int ms = 3000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

class ScreenSaverService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QStringList calls;
public slots:
    uint Inhibit(const QString &application, const QString &reason) {
        calls << "Inhibit " + application + ": " + reason;
        return ++last_cookie;
    }
    void UnInhibit(uint cookie) { calls << QString("UnInhibit %1").arg(cookie); }

private:
    uint last_cookie = 40;
};

class PortalRequest : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    explicit PortalRequest(QStringList &calls) : calls_(calls) {}
public slots:
    void Close() { calls_ << "Close"; }

private:
    QStringList &calls_;
};

class Portal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")
public:
    explicit Portal(QDBusConnection bus) : bus_(bus), request_(calls) {}
    QStringList calls;
public slots:
    QDBusObjectPath Inhibit(const QString &window, uint flags, const QVariantMap &options) {
        calls << QString("Inhibit '%1' %2 %3").arg(window).arg(flags).arg(options.value("reason").toString());
        const QString path = "/org/freedesktop/portal/desktop/request/1/t1";
        bus_.registerObject(path, &request_, QDBusConnection::ExportAllSlots);
        return QDBusObjectPath(path);
    }

private:
    QDBusConnection bus_;
    PortalRequest request_;
};

class ScreenSaverInhibitTest : public ::testing::Test {
protected:
    void SetUp() override {
        // --print-address=1 writes the new bus address to stdout, where it is read as the first
        // line. Each test gets its own daemon, so no desktop service answers.
        daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(daemon_.waitForStarted(5000)) << "dbus-daemon is needed";
        ASSERT_TRUE(daemon_.waitForReadyRead(5000));
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        ASSERT_FALSE(address_.isEmpty());
    }
    void TearDown() override {
        // Named connections are dropped before the daemon dies. Otherwise connectToBus in the next
        // test would return the old connection under the same name.
        QDBusConnection::disconnectFromBus("service");
        QDBusConnection::disconnectFromBus("player");
        daemon_.kill();
        daemon_.waitForFinished(3000);
    }
    QDBusConnection connect(const char *name) { return QDBusConnection::connectToBus(address_, name); }

    QProcess daemon_;
    QString address_;
};

// Cookie trace: the first hold gets 41 and the pause releases 41. A hold dropped before its answer
// still gets 42 and is released with 42 when the answer arrives. The last hold gets 43, and the
// destructor releases it.
TEST_F(ScreenSaverInhibitTest, HeldWhilePlayingAndReleasedOnPauseOrClose) {
    QDBusConnection service_bus = connect("service");
    ScreenSaverService service;
    ASSERT_TRUE(service_bus.registerService("org.freedesktop.ScreenSaver"));
    ASSERT_TRUE(service_bus.registerObject("/org/freedesktop/ScreenSaver", &service, QDBusConnection::ExportAllSlots));
    {
        ScreenSaverInhibit inhibit("Tonewell", "Playing a video", connect("player"));
        inhibit.set_held(true);
        inhibit.set_held(true);  // once only
        ASSERT_TRUE(wait_until([&] { return service.calls.size() == 1; }));
        EXPECT_EQ(service.calls, QStringList{"Inhibit Tonewell: Playing a video"});
        inhibit.set_held(false);  // pause
        ASSERT_TRUE(wait_until([&] { return service.calls.size() == 2; }));
        EXPECT_EQ(service.calls.last(), "UnInhibit 41");

        // Released before the answer came: released when it comes.
        inhibit.set_held(true);
        inhibit.set_held(false);
        ASSERT_TRUE(wait_until([&] { return service.calls.size() == 4; }));
        EXPECT_EQ(service.calls.last(), "UnInhibit 42");
        inhibit.set_held(true);
        ASSERT_TRUE(wait_until([&] { return service.calls.size() == 5; }));
    }  // close
    // The release is sent as the object dies and arrives after the scope ends. On failure the
    // message shows the whole call log.
    ASSERT_TRUE(wait_until([&] { return service.calls.size() == 6; })) << service.calls.join("; ").toStdString();
    EXPECT_EQ(service.calls.last(), "UnInhibit 43");
}

// Only the portal is registered, so the screen-saver call fails and took falls back to the portal.
TEST_F(ScreenSaverInhibitTest, WithoutAScreenSaverServiceThePortalIsAsked) {
    QDBusConnection service_bus = connect("service");
    Portal portal(service_bus);
    ASSERT_TRUE(service_bus.registerService("org.freedesktop.portal.Desktop"));
    ASSERT_TRUE(
        service_bus.registerObject("/org/freedesktop/portal/desktop", &portal, QDBusConnection::ExportAllSlots));
    ScreenSaverInhibit inhibit("Tonewell", "Playing a video", connect("player"));
    inhibit.set_held(true);
    ASSERT_TRUE(wait_until([&] { return portal.calls.size() == 1; }));
    // An empty window, flag 8 and the reason taken from the options map.
    EXPECT_EQ(portal.calls.first(), "Inhibit '' 8 Playing a video");
    inhibit.set_held(false);
    ASSERT_TRUE(wait_until([&] { return portal.calls.size() == 2; }));
    EXPECT_EQ(portal.calls.last(), "Close");
}

// Without any service the hold fails quietly; a service that comes later is used at the next hold.
TEST_F(ScreenSaverInhibitTest, AServiceThatComesLaterIsUsedAtTheNextHold) {
    // No service is registered yet, so both the screen-saver call and the portal call fail.
    ScreenSaverInhibit inhibit("Tonewell", "Playing a video", connect("player"));
    inhibit.set_held(true);
    // The condition never holds; this only lets both failing calls finish, and the result is
    // ignored.
    wait_until([] { return false; }, 300);  // both calls fail meanwhile
    inhibit.set_held(false);

    QDBusConnection service_bus = connect("service");
    ScreenSaverService service;
    ASSERT_TRUE(service_bus.registerService("org.freedesktop.ScreenSaver"));
    ASSERT_TRUE(service_bus.registerObject("/org/freedesktop/ScreenSaver", &service, QDBusConnection::ExportAllSlots));
    // A fresh hold starts again with the screen-saver service, which is now registered.
    inhibit.set_held(true);
    ASSERT_TRUE(wait_until([&] { return service.calls.size() == 1; }));
    EXPECT_EQ(service.calls, QStringList{"Inhibit Tonewell: Playing a video"});
}

}  // namespace

// A QCoreApplication must exist for the bus connections and for processEvents in wait_until.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "screen_saver_inhibit_test.moc"
