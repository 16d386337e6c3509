// The player on the desktop's media controls (MPRIS 2), end to end: the
// program on the real engine with its media player interface on a private
// session bus (a dbus-daemon of the test's own), driven and read by playerctl
// as a desktop would, and the announcements (PropertiesChanged, Seeked) seen
// by a listener on the same bus. The rules of each call against a fake
// player: platform/tests/mpris_service_test.cpp.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QUrl>
#include <functional>
#include <map>
#include <optional>

#include "auxiliary_windows.h"
#include "file_browser.h"
#include "master_volume.h"
#include "mpris_bridge.h"
#include "player_fixture.h"
#include "radio/Formnetplay.h"
#include "skin_controls.h"
#include "video/Formvideo.h"

namespace {

constexpr char kName[] = "org.mpris.MediaPlayer2.tonewell";
constexpr char kPlayer[] = "org.mpris.MediaPlayer2.Player";

// What the listener hears from the player's object.
class SignalLog : public QObject {
    Q_OBJECT
public:
    QList<QDBusMessage> seen;
public slots:
    void take(const QDBusMessage &message) { seen << message; }
};

QString encoded(const QString &path) { return QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded()); }

QVariantMap map_of(const QVariant &value) {
    return value.canConvert<QDBusArgument>() ? qdbus_cast<QVariantMap>(value.value<QDBusArgument>()) : value.toMap();
}

}  // namespace

class MediaControls : public Player {
protected:
    void SetUp() override {
        Player::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Covers go to a cache of the test's own.
        qputenv("XDG_CACHE_HOME", cache_.path().toUtf8());
        daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(daemon_.waitForStarted(5000)) << "dbus-daemon is needed";
        ASSERT_TRUE(daemon_.waitForReadyRead(5000));
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        bridge_ = attach_media_player_interface(*windows_, QDBusConnection::connectToBus(address_, "tonewell"));
        ASSERT_TRUE(bridge_);
        listener_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, "listener"));
        for (const char *interface : {"org.freedesktop.DBus.Properties", kPlayer})
            ASSERT_TRUE(listener_->connect(QString(), "/org/mpris/MediaPlayer2", interface, QString(), &log_,
                                           SLOT(take(QDBusMessage))));
    }
    void TearDown() override {
        bridge_.reset();
        listener_.reset();
        Player::TearDown();
        QDBusConnection::disconnectFromBus("tonewell");
        QDBusConnection::disconnectFromBus("listener");
        daemon_.kill();
        daemon_.waitForFinished(3000);
        qunsetenv("XDG_CACHE_HOME");
    }

    // playerctl's answer (standard output) on the test's bus; the program answers while it runs.
    QString ctl(const QStringList &arguments, int *exit_code = nullptr) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DBUS_SESSION_BUS_ADDRESS", address_);
        process.setProcessEnvironment(environment);
        process.start("playerctl", QStringList{"--player=tonewell"} + arguments);
        EXPECT_TRUE(process.waitForStarted(5000)) << "playerctl is needed (scripts/install-deps.sh)";
        EXPECT_TRUE(wait_until([&] { return process.state() == QProcess::NotRunning; }, 10));
        if (exit_code) *exit_code = process.exitCode();
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
    QString metadata(const char *key) { return ctl({"metadata", key}); }
    // A call as a desktop makes it (playerctl has no Quit or Raise); its answer.
    QDBusMessage call(const char *interface, const char *method, const QVariantList &arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(kName, "/org/mpris/MediaPlayer2", interface, method);
        message.setArguments(arguments);
        QDBusPendingCall pending = listener_->asyncCall(message);
        EXPECT_TRUE(wait_until([&] { return pending.isFinished(); }, 5)) << method;
        return pending.reply();
    }
    QVariant property(const char *name) {
        return call("org.freedesktop.DBus.Properties", "Get", {kPlayer, name})
            .arguments()
            .value(0)
            .value<QDBusVariant>()
            .variant();
    }
    // Waits for a PropertiesChanged of the player that `wanted` accepts; answers its properties.
    std::optional<QVariantMap> announced(const std::function<bool(const QVariantMap &)> &wanted, double seconds) {
        std::optional<QVariantMap> found;
        wait_until(
            [&] {
                for (const QDBusMessage &message : log_.seen)
                    if (message.member() == "PropertiesChanged" && message.arguments().value(0) == kPlayer)
                        if (const QVariantMap changed = map_of(message.arguments().value(1)); wanted(changed)) {
                            found = changed;
                            return true;
                        }
                return false;
            },
            seconds);
        return found;
    }
    std::optional<QVariantMap> announced(const QString &property, const QVariant &value, double seconds = 3) {
        return announced([&](const QVariantMap &changed) { return changed.value(property) == value; }, seconds);
    }
    // The positions Seeked told, in µs.
    QList<qlonglong> seeks() {
        QList<qlonglong> positions;
        for (const QDBusMessage &message : log_.seen)
            if (message.member() == "Seeked") positions << message.arguments().value(0).toLongLong();
        return positions;
    }
    QString file(const char *name) { return dir_.filePath(name); }
    void show_folder(const std::vector<std::pair<const char *, const char *>> &files) {
        main().browser().set_folder(folder_of(files));
        ASSERT_EQ(main().browser().row_count(), static_cast<int>(files.size()));
    }
    bool playing() {
        return wait_until([&] { return activity() == BASS_ACTIVE_PLAYING; }, 5);
    }

    QTemporaryDir cache_;
    QProcess daemon_;
    QString address_;
    SignalLog log_;
    std::unique_ptr<QDBusConnection> listener_;
    std::unique_ptr<MediaPlayerBridge> bridge_;
};

// Play with nothing open starts the list's first file; the tagged file's title, artist, album, length and
// cover reach the desktop; a seek keeps a pause and is told; Pause in the window itself is announced.
TEST_F(MediaControls, PlaysPausesSeeksAndShowsTheTaggedTrack) {
    show_folder({{"tagged.mp3", "1 tagged.mp3"}, {"tone_cbr.mp3", "2 plain.mp3"}});
    EXPECT_EQ(ctl({"status"}), "Stopped");
    ctl({"play"});
    ASSERT_TRUE(playing());
    EXPECT_EQ(state().CurrentFile, file("1 tagged.mp3"));
    ctl({"pause"});
    EXPECT_EQ(activity(), static_cast<DWORD>(BASS_ACTIVE_PAUSED));
    EXPECT_EQ(ctl({"status"}), "Paused");

    EXPECT_EQ(metadata("xesam:title"), "Two Tones");
    EXPECT_EQ(metadata("xesam:artist"), "Test Artist");
    EXPECT_EQ(metadata("xesam:album"), "Fixture Album");
    EXPECT_EQ(metadata("xesam:url"), encoded(file("1 tagged.mp3")));
    EXPECT_NEAR(metadata("mpris:length").toLongLong(), 3'000'000, 30'000);
    EXPECT_TRUE(metadata("mpris:trackid").startsWith("'/org/quillmere/Tonewell/Track/"));  // playerctl quotes it
    const QUrl art(metadata("mpris:artUrl"));
    ASSERT_TRUE(art.isLocalFile()) << art.toString().toStdString();
    EXPECT_TRUE(art.toLocalFile().startsWith(cache_.path() + "/")) << art.toLocalFile().toStdString();
    EXPECT_EQ(QImage(art.toLocalFile()).size(), QSize(64, 48)) << "the embedded cover, as a picture file";

    ctl({"position", "1.5"});
    EXPECT_NEAR(position(), 1.5, 0.03);
    EXPECT_EQ(activity(), static_cast<DWORD>(BASS_ACTIVE_PAUSED)) << "a seek does not start playing";
    EXPECT_NEAR(ctl({"position"}).toDouble(), 1.5, 0.03);
    ASSERT_TRUE(wait_until([&] { return !seeks().isEmpty(); }, 3));
    EXPECT_NEAR(seeks().last(), 1'500'000, 30'000);
    ctl({"position", "0.5-"});  // back by half a second
    EXPECT_NEAR(position(), 1.0, 0.03);

    ctl({"play-pause"});
    EXPECT_EQ(activity(), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
    wait_until([] { return false; }, 0.4);
    EXPECT_GT(ctl({"position"}).toDouble(), 1.2) << "the position is read as it is now";

    // The window's own Pause button: announced without anyone asking.
    log_.seen.clear();
    main().ui().transport.btnpause->click();
    EXPECT_TRUE(announced("PlaybackStatus", "Paused"));
    // The end of the track, by itself.
    main().ui().transport.btnplay->click();
    EXPECT_TRUE(announced("PlaybackStatus", "Playing"));
    EXPECT_TRUE(announced("PlaybackStatus", "Stopped", 5));
}

// Next and Previous move through the file list as the window's own next does (around at either end); every
// track opened is a new track to the desktop, the same file again too; a file the player does not open is
// refused and the music goes on.
TEST_F(MediaControls, NextPreviousAndOpenAnnounceEachNewTrack) {
    show_folder({{"tagged.mp3", "1 tagged.mp3"}, {"tone_cbr.mp3", "2 plain.mp3"}, {"tone.ogg", "3 ogg.ogg"}});
    ctl({"play"});
    ASSERT_TRUE(playing());
    const QString first = metadata("mpris:trackid");

    log_.seen.clear();
    ctl({"next"});
    EXPECT_EQ(state().CurrentFile, file("2 plain.mp3"));
    EXPECT_EQ(ctl({"status"}), "Playing");
    const auto change = announced([](const QVariantMap &changed) { return changed.contains("Metadata"); }, 3);
    ASSERT_TRUE(change);
    const QVariantMap plain = map_of(change->value("Metadata"));
    EXPECT_NE(plain.value("mpris:trackid").value<QDBusObjectPath>().path(), first);
    EXPECT_EQ(plain.value("xesam:title"), "2 plain") << "no title tag: the file's name";
    EXPECT_FALSE(plain.contains("mpris:artUrl")) << "no cover";

    const std::pair<const char *, const char *> moves[] = {
        {"previous", "1 tagged.mp3"}, {"previous", "3 ogg.ogg"}, {"next", "1 tagged.mp3"}, {"next", "2 plain.mp3"}};
    for (auto [command, expected] : moves) {
        ctl({command});
        EXPECT_EQ(state().CurrentFile, file(expected)) << command;
    }

    const QString before = metadata("mpris:trackid");
    ctl({"open", encoded(file("2 plain.mp3"))});
    ASSERT_TRUE(playing());
    EXPECT_NE(metadata("mpris:trackid"), before) << "opened again: another track";
    EXPECT_EQ(metadata("xesam:title"), "2 plain");

    QFile notes(file("notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not music");
    notes.close();
    const DWORD channel = state().CurrentChannel;
    for (const QString &refused : {encoded(notes.fileName()), encoded(file("missing.mp3")), QString("ftp://x/a.mp3")}) {
        int code = 0;
        ctl({"open", refused}, &code);
        EXPECT_NE(code, 0) << refused.toStdString();
        EXPECT_EQ(state().CurrentChannel, channel) << refused.toStdString();
        EXPECT_EQ(activity(), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
    }
}

// Stop rests at the start of the track, even with Auto Next on: the file stays, and Play begins it again.
TEST_F(MediaControls, StopRestsAtTheStartUntilPlay) {
    show_folder({{"tagged.mp3", "1 tagged.mp3"}, {"tone_cbr.mp3", "2 plain.mp3"}});
    main().browser().set_auto_next(true);
    ctl({"play"});
    ASSERT_TRUE(playing());
    ctl({"position", "1"});
    ctl({"stop"});
    EXPECT_EQ(ctl({"status"}), "Stopped");
    EXPECT_EQ(position(), 0.0);
    for (int i = 0; i < 3; ++i) main().transport().TimerrxTimer();
    EXPECT_EQ(state().CurrentFile, file("1 tagged.mp3")) << "Auto Next did not take a stop for the end";
    EXPECT_EQ(ctl({"status"}), "Stopped");
    ctl({"play"});
    EXPECT_EQ(ctl({"status"}), "Playing");
    EXPECT_LT(position(), 0.5);
    EXPECT_EQ(state().CurrentFile, file("1 tagged.mp3"));
}

// The volume is the window's volume slider and the system's master volume: set by the desktop, and announced
// when another program changes it.
TEST_F(MediaControls, VolumeBothWays) {
    ctl({"volume", "0.3"});
    EXPECT_EQ(main().ui().trackvol->value(), 30);
    EXPECT_NEAR(main().masterVolume().Volume(), 30, 1);
    EXPECT_EQ(ctl({"volume"}), "0.300000");

    log_.seen.clear();
    QProcess::execute("pactl", {"set-sink-volume", "@DEFAULT_SINK@", "50%"});
    const auto change = announced(
        [](const QVariantMap &changed) {
            return changed.contains("Volume") && std::abs(changed.value("Volume").toDouble() - 0.5) < 0.015;
        },
        5);
    EXPECT_TRUE(change) << "another program's change";
    EXPECT_NEAR(main().ui().trackvol->value(), 50, 1);
    ctl({"volume", "1"});  // as the next window would find it
    EXPECT_EQ(main().ui().trackvol->value(), 100);
}

// Quit is answered at once, then the window's close sequence runs (its farewell window included) and the
// player leaves the bus.
TEST_F(MediaControls, QuitAnswersThenClosesTheWindowAndLeavesTheBus) {
    QSignalSpy closed(&main(), &TFormasli::closed);
    show_folder({});
    ctl({"play"});  // nothing listed: nothing happens
    EXPECT_EQ(state().CurrentChannel, 0u);
    // A client of its own: its answer comes while the farewell window waits, not after.
    QProcess quit;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", address_);
    quit.setProcessEnvironment(environment);
    int closes_when_answered = -1;
    QObject::connect(&quit, &QProcess::finished, [&] { closes_when_answered = closed.count(); });
    quit.start("dbus-send", {"--session", "--print-reply", QString("--dest=") + kName, "/org/mpris/MediaPlayer2",
                             "org.mpris.MediaPlayer2.Quit"});
    ASSERT_TRUE(wait_until([&] { return closed.count() == 1 && closes_when_answered >= 0; }, 10));
    EXPECT_EQ(quit.exitCode(), 0) << quit.readAllStandardError().toStdString();
    EXPECT_EQ(closes_when_answered, 0) << "answered before the farewell";
    EXPECT_FALSE(listener_->interface()->isServiceRegistered(kName).value());
    EXPECT_FALSE(bridge_->registered());
}

// Without a session bus there is nothing to attach to, and nothing to tell the user beyond one debug line.
TEST_F(MediaControls, WithoutABusOneDebugLineAndNoMessage) {
    static QStringList printed;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
            printed << QString::number(type) + " " + text;
        });
    const auto none =
        attach_media_player_interface(*windows_, QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "none"));
    qInstallMessageHandler(previous);
    QDBusConnection::disconnectFromBus("none");
    EXPECT_FALSE(none);
    EXPECT_EQ(printed, QStringList{QString::number(QtDebugMsg) + " media player interface: no session bus"});
    EXPECT_TRUE(dialogs_.messages.isEmpty());
}

// --- internet stations ---------------------------------------------------------------

namespace {
std::map<QString, QString> radio;
}

// An address opens in the tuner, as "Open URL" plays it; the station's song is its title and changes with it.
class MediaControlsRadio : public MediaControls {
protected:
    static QString state_dir() { return QString(TONEWELL_PROGRAM_DIR) + "/../tests/radio-mpris"; }
    static void SetUpTestSuite() {
        QProcess start;
        start.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        start.start(QString(TONEWELL_SOURCE_DIR) + "/tests/tools/radio-servers.sh", {"start", state_dir()});
        start.waitForFinished(60000);
        for (const QString &line : QString(start.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
            radio[line.section('=', 0, 0)] = line.section('=', 1);
    }
    static void TearDownTestSuite() {
        QProcess::execute(QString(TONEWELL_SOURCE_DIR) + "/tests/tools/radio-servers.sh", {"stop", state_dir()});
    }
};

TEST_F(MediaControlsRadio, AnAddressPlaysInTheTunerWithTheSongAsTitle) {
    ASSERT_FALSE(radio["ICECAST_PORT"].isEmpty()) << "the radio servers did not start";
    show_folder({{"tone_cbr.mp3", "plain.mp3"}});
    const QString address = QString("http://127.0.0.1:%1/radio.mp3").arg(radio["ICECAST_PORT"]);
    ctl({"open", address});
    TFormnetplay &tuner = *windows_->netplay;
    EXPECT_TRUE(tuner.isVisible());
    EXPECT_EQ(tuner.editurl->text(), address);
    ASSERT_TRUE(wait_until([&] { return ctl({"status"}) == "Playing"; }, 15));
    EXPECT_EQ(metadata("xesam:url"), address);
    EXPECT_EQ(property("CanSeek"), false) << "a station has no length";
    EXPECT_EQ(property("CanPause"), true);

    // The song changes every 3 s: the same track, another title.
    const QString id = map_of(property("Metadata")).value("mpris:trackid").value<QDBusObjectPath>().path();
    log_.seen.clear();
    const QString title = metadata("xesam:title");
    EXPECT_FALSE(title.isEmpty());
    const auto change = announced(
        [&](const QVariantMap &changed) {
            const QVariantMap now = map_of(changed.value("Metadata"));
            return now.value("mpris:trackid").value<QDBusObjectPath>().path() == id &&
                   !now.value("xesam:title").toString().isEmpty() && now.value("xesam:title") != title;
        },
        10);
    EXPECT_TRUE(change) << "the title stayed " << title.toStdString();

    // Next leaves the station for the file list, as the tuner's closing does.
    ctl({"next"});
    EXPECT_FALSE(tuner.isVisible());
    EXPECT_EQ(state().CurrentFile, file("plain.mp3"));
    EXPECT_EQ(activity(), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
}

#include "mpris_test.moc"
