// The media player interface's service (MPRIS 2) on a private session bus (a
// real dbus-daemon) for a fake player: what each call asks of the player
// under the interface's rules, what is announced and when, and what a client
// of another toolkit (playerctl, GDBus) reads.
#include "mpris_service.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <functional>

// Failures print texts as texts.
inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

namespace {

// The bus name the service is expected to take with identity() below; calls are addressed to it,
// and playerctl's --player=tonewelltest picks the same player.
constexpr char kName[] = "org.mpris.MediaPlayer2.tonewelltest";
constexpr char kRoot[] = "org.mpris.MediaPlayer2";
constexpr char kPlayer[] = "org.mpris.MediaPlayer2.Player";
// Prefix of track object paths, handed over in identity(); the fixture track with serial 3 is
// expected at this prefix plus "/3".
constexpr char kTracks[] = "/org/example/Track";

// Pumps the Qt event loop in slices of at most 10 ms until done() holds or ms pass, then asks
// done() once more so a condition met on the last pass still counts. The client and the service
// share this thread, so replies and signals only arrive while events are being processed here.
template <class F>
bool wait_until(F done, int ms = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Long enough for anything sent to have arrived.
void settle() {
    // The condition never holds, so this only processes events for the full 200 ms.
    wait_until([] { return false; }, 200);
}

// Answers with the state a test sets and writes down what it is asked.
class FakePlayer final : public MprisPlayer {
public:
    // Returned whole by every state() call; tests change it between refreshes so the service sees
    // a difference.
    MprisState now;
    // What position_us() reports; set_position_us writes it too, so a later read sees where a seek
    // landed.
    qint64 position = 0;
    // What open_uri answers; false makes the service refuse an OpenUri.
    bool opens = true;
    // Each command as text, in the order asked, e.g. "position 4000000"; tests compare the whole
    // list.
    QStringList asked;

    MprisState state() override { return now; }
    qint64 position_us() override { return position; }
    void raise() override { asked << "raise"; }
    void quit() override { asked << "quit"; }
    void play() override { asked << "play"; }
    void pause() override { asked << "pause"; }
    void stop() override { asked << "stop"; }
    void next() override { asked << "next"; }
    void previous() override { asked << "previous"; }
    void set_position_us(qint64 to) override {
        asked << QString("position %1").arg(to);
        position = to;
    }
    bool open_uri(const QString &uri) override {
        asked << "open " + uri;
        return opens;
    }
    void set_volume(double volume) override { asked << QString("volume %1").arg(volume); }
};

// A track of 10 s that plays, with everything allowed.
MprisState playing_track() {
    // Serial 3 is what makes the current track id end in "/3"; the 10 000 000 µs length is the
    // bound that seeks and SetPosition are checked against.
    MprisState state;
    state.status = MprisStatus::Playing;
    state.track = {.serial = 3,
                   .title = "Two Tones",
                   .album = "Fixture Album",
                   .url = "file:///music/a.mp3",
                   .art_url = "file:///cache/cover.png",
                   .artists = {"Test Artist"},
                   .length_us = 10'000'000};
    state.volume = 0.5;
    state.can_go_next = state.can_go_previous = state.can_play = state.can_pause = state.can_seek = true;
    return state;
}

// The signals the client sees from the service's path.
class SignalLog : public QObject {
    Q_OBJECT
public:
    // Every signal received, in arrival order; take_changes empties it.
    QList<QDBusMessage> seen;
public slots:
    void take(const QDBusMessage &message) { seen << message; }
};

// A{sv} as QtDBus hands it over inside a variant.
QVariantMap map_of(const QVariant &value) {
    // A map nested in a variant can arrive still marshalled as a QDBusArgument, which qdbus_cast
    // unpacks; a value Qt already converted is read as a plain map.
    return value.canConvert<QDBusArgument>() ? qdbus_cast<QVariantMap>(value.value<QDBusArgument>()) : value.toMap();
}

// Each test starts its own dbus-daemon, so the service and the connections meet on an empty bus
// and no name or signal carries over between tests.
class MprisServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // --print-address=1 writes the bus address to stdout, and --nofork keeps the daemon as
        // this child so kill ends it.
        daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(daemon_.waitForStarted(5000)) << "dbus-daemon is needed";
        // The address line must have arrived before it is read; without it no connection can be
        // made.
        ASSERT_TRUE(daemon_.waitForReadyRead(5000));
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        ASSERT_FALSE(address_.isEmpty());
        // Set before serve() so the first state the service reads is a playing track.
        player_.now = playing_track();
        // Connections are named so TearDown can disconnect each by name.
        client_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, "client"));
        // Subscribes, for any sender, to signals on the service's object path from both Properties
        // (PropertiesChanged) and the player interface (Seeked), all delivered to signals_.
        for (const char *interface : {"org.freedesktop.DBus.Properties", kPlayer})
            ASSERT_TRUE(client_->connect(QString(), MprisService::kObjectPath, interface, QString(), &signals_,
                                         SLOT(take(QDBusMessage))));
    }
    void TearDown() override {
        // The service goes first, so it leaves the bus while its connection still exists; the
        // daemon is killed last, after every connection is dropped.
        service_.reset();
        client_.reset();
        QDBusConnection::disconnectFromBus("client");
        QDBusConnection::disconnectFromBus("player");
        QDBusConnection::disconnectFromBus("other");
        daemon_.kill();
        daemon_.waitForFinished(3000);
    }
    MprisIdentity identity() const {
        // Read back by the root-interface test in this order: the last part of the bus name,
        // Identity, DesktopEntry, URI schemes, MIME types, then the track path prefix.
        return {"tonewelltest", "Quillmere Tonewell", "tonewell", {"file", "http"}, {"audio/mpeg"}, kTracks};
    }
    void serve() {
        // The service gets its own connection, so the client's calls reach it from another peer as
        // a real client's would.
        service_ =
            std::make_unique<MprisService>(player_, identity(), QDBusConnection::connectToBus(address_, "player"));
        ASSERT_TRUE(service_->registered());
    }
    QDBusMessage call(const QString &interface, const QString &method, const QVariantList &arguments = {}) {
        // Calls asynchronously and pumps events while waiting, because the service answers on this
        // same thread and a blocking call would keep it from replying.
        QDBusMessage message = QDBusMessage::createMethodCall(kName, MprisService::kObjectPath, interface, method);
        message.setArguments(arguments);
        QDBusPendingCall pending = client_->asyncCall(message);
        EXPECT_TRUE(wait_until([&] { return pending.isFinished(); })) << method.toStdString();
        return pending.reply();
    }
    QVariant get(const char *interface, const char *name) {
        // Properties.Get answers with one variant, which is unwrapped from QDBusVariant to the
        // plain value; an error reply is reported with its message.
        const QDBusMessage reply = call("org.freedesktop.DBus.Properties", "Get", {interface, name});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << name << ": " << reply.errorMessage().toStdString();
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    QDBusMessage set(const char *name, const QVariant &value) {
        // The value travels wrapped in a QDBusVariant because Properties.Set takes a variant; the
        // reply is returned for the caller to check.
        return call("org.freedesktop.DBus.Properties", "Set",
                    {kPlayer, name, QVariant::fromValue(QDBusVariant(value))});
    }
    // The properties each PropertiesChanged seen since the last look named, in order.
    QList<QVariantMap> take_changes() {
        // std::exchange empties the log as it is read, so each call sees only what came since the
        // last; Seeked and any other member are dropped, and every PropertiesChanged must concern
        // the player interface.
        QList<QVariantMap> changes;
        for (const QDBusMessage &message : std::exchange(signals_.seen, {}))
            if (message.member() == "PropertiesChanged") {
                EXPECT_EQ(message.arguments().value(0).toString(), kPlayer);
                changes << map_of(message.arguments().value(1));
            }
        return changes;
    }
    QString playerctl(const QStringList &arguments) {
        // Runs playerctl against the private bus by overriding DBUS_SESSION_BUS_ADDRESS in its
        // environment.
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DBUS_SESSION_BUS_ADDRESS", address_);
        process.setProcessEnvironment(environment);
        process.start("playerctl", QStringList{"--player=tonewelltest"} + arguments);
        EXPECT_TRUE(process.waitForStarted(5000)) << "playerctl is needed (scripts/install-deps.sh)";
        // The service answers on this thread: the events go on while playerctl asks.
        EXPECT_TRUE(wait_until([&] { return process.state() == QProcess::NotRunning; }, 10000));
        // Trimmed so the trailing newline playerctl prints does not reach the comparisons.
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    QProcess daemon_;
    QString address_;
    FakePlayer player_;
    SignalLog signals_;
    std::unique_ptr<QDBusConnection> client_;
    // Made by serve(); reset first in TearDown.
    std::unique_ptr<MprisService> service_;
};

TEST_F(MprisServiceTest, ServesTheTwoInterfacesUnderItsName) {
    serve();
    EXPECT_EQ(service_->bus_name(), kName);
    // GetAll returns every root property in one reply; CanQuit and CanRaise must be true and
    // HasTrackList false.
    const QDBusMessage all = call("org.freedesktop.DBus.Properties", "GetAll", {kRoot});
    const QVariantMap root = map_of(all.arguments().value(0));
    EXPECT_EQ(root.value("Identity"), "Quillmere Tonewell");
    EXPECT_EQ(root.value("DesktopEntry"), "tonewell");
    EXPECT_EQ(root.value("CanQuit"), true);
    EXPECT_EQ(root.value("CanRaise"), true);
    EXPECT_EQ(root.value("HasTrackList"), false);
    EXPECT_EQ(root.value("SupportedUriSchemes").toStringList(), (QStringList{"file", "http"}));
    EXPECT_EQ(root.value("SupportedMimeTypes").toStringList(), QStringList{"audio/mpeg"});
    // Rate is 1 and nothing else; Position is asked of the player each time.
    EXPECT_EQ(get(kPlayer, "Rate"), 1.0);
    EXPECT_EQ(get(kPlayer, "MinimumRate"), 1.0);
    EXPECT_EQ(get(kPlayer, "MaximumRate"), 1.0);
    EXPECT_EQ(get(kPlayer, "CanControl"), true);
    // Set after serve(), yet Get must see it.
    player_.position = 1'234'567;
    EXPECT_EQ(get(kPlayer, "Position"), qlonglong{1'234'567});
    // Neither loop nor shuffle is offered.
    const QVariantMap player =
        map_of(call("org.freedesktop.DBus.Properties", "GetAll", {kPlayer}).arguments().value(0));
    EXPECT_FALSE(player.contains("LoopStatus"));
    EXPECT_FALSE(player.contains("Shuffle"));
    // Root methods go straight to raise and quit, in call order.
    call(kRoot, "Raise");
    call(kRoot, "Quit");
    EXPECT_EQ(player_.asked, (QStringList{"raise", "quit"}));
}

// Each call under the rules of the media player interface: what the player is asked, given its state.
TEST_F(MprisServiceTest, CallsAskThePlayerOnlyWhatTheRulesAllow) {
    serve();
    // current matches the fixture's serial 3; stale names serial 2, as a client holding an old
    // track id would; none is the service's no-track path.
    const QDBusObjectPath current(QString(kTracks) + "/3"), stale(QString(kTracks) + "/2"),
        none(MprisService::kNoTrack);
    // Each case starts from playing_track(), lets given() change it, calls method with arguments,
    // and lists exactly what the player must be asked, in order.
    struct Case {
        const char *what;
        std::function<void(MprisState &)> given;
        const char *method;
        QVariantList arguments;
        QStringList asked;
    };
    auto status = [](MprisStatus s) { return [s](MprisState &state) { state.status = s; }; };
    auto nothing = [](MprisState &) {};
    // Position is 1 000 000 µs in every case: a Seek of 2 000 000 lands at 3 000 000; -5 000 000
    // would land at -4 000 000 and is held at 0; 9 500 000 would land at 10 500 000, past the 10
    // 000 000 length, so the player moves to the next track instead. SetPosition to -1 or 10 000
    // 001 lies outside 0..length and asks nothing.
    const Case cases[] = {
        {"play-pause while playing", nothing, "PlayPause", {}, {"pause"}},
        {"play-pause while paused", status(MprisStatus::Paused), "PlayPause", {}, {"play"}},
        {"play-pause while stopped", status(MprisStatus::Stopped), "PlayPause", {}, {"play"}},
        {"play while playing", nothing, "Play", {}, {}},
        {"play with nothing to play", [](MprisState &s) { s = {}; }, "Play", {}, {}},
        {"pause while paused", status(MprisStatus::Paused), "Pause", {}, {}},
        {"pause a track that cannot", [](MprisState &s) { s.can_pause = false; }, "Pause", {}, {}},
        {"stop", nothing, "Stop", {}, {"stop"}},
        {"next", nothing, "Next", {}, {"next"}},
        {"next at no list", [](MprisState &s) { s.can_go_next = false; }, "Next", {}, {}},
        {"previous", nothing, "Previous", {}, {"previous"}},
        {"previous at no list", [](MprisState &s) { s.can_go_previous = false; }, "Previous", {}, {}},
        {"seek on", nothing, "Seek", {qlonglong{2'000'000}}, {"position 3000000"}},
        {"seek back past the start", nothing, "Seek", {qlonglong{-5'000'000}}, {"position 0"}},
        {"seek past the end", nothing, "Seek", {qlonglong{9'500'000}}, {"next"}},
        {"seek where it cannot", [](MprisState &s) { s.can_seek = false; }, "Seek", {qlonglong{1}}, {}},
        {"set the position",
         nothing,
         "SetPosition",
         {QVariant::fromValue(current), qlonglong{4'000'000}},
         {"position 4000000"}},
        {"set the position of a stale track",
         nothing,
         "SetPosition",
         {QVariant::fromValue(stale), qlonglong{4'000'000}},
         {}},
        {"set the position of no track", nothing, "SetPosition", {QVariant::fromValue(none), qlonglong{0}}, {}},
        {"set a position before the start", nothing, "SetPosition", {QVariant::fromValue(current), qlonglong{-1}}, {}},
        {"set a position past the end",
         nothing,
         "SetPosition",
         {QVariant::fromValue(current), qlonglong{10'000'001}},
         {}},
        {"open", nothing, "OpenUri", {"file:///music/b.mp3"}, {"open file:///music/b.mp3"}},
    };
    // State, position and the asked list are reset on each pass so no case sees another's
    // leftovers; every call must still get a normal reply when nothing is asked.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        player_.now = playing_track();
        c.given(player_.now);
        player_.position = 1'000'000;
        player_.asked.clear();
        const QDBusMessage reply = call(kPlayer, c.method, c.arguments);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        EXPECT_EQ(player_.asked, c.asked);
    }

    // What the player cannot open is an error to the caller.
    player_.opens = false;
    // With opens false the player refuses, and the caller must get an error rather than a plain
    // reply.
    const QDBusMessage refused = call(kPlayer, "OpenUri", {"ftp://example.org/a.mp3"});
    EXPECT_EQ(refused.errorName(), "org.freedesktop.DBus.Error.NotSupported");

    // Volume is brought into 0..1; a rate of 0 pauses, any other changes nothing.
    const std::pair<const char *, QVariant> sets[] = {
        {"Volume", 0.25}, {"Volume", -1.0}, {"Volume", 3.0}, {"Rate", 1.0}, {"Rate", 0.0}};
    player_.asked.clear();
    for (const auto &[name, value] : sets) EXPECT_EQ(set(name, value).type(), QDBusMessage::ReplyMessage) << name;
    // -1 is held at 0 and 3 at 1; Rate 1 asks nothing and Rate 0 asks pause, so five sets give
    // four asks.
    EXPECT_EQ(player_.asked, (QStringList{"volume 0.25", "volume 0", "volume 1", "pause"}));
}

// Only what changed is announced, once; the position never is, a seek is (Seeked, with where it landed).
TEST_F(MprisServiceTest, AnnouncesWhatChangedAndSeeks) {
    serve();
    // The state is unchanged since serve(), so this refresh must send nothing.
    service_->refresh();
    settle();
    EXPECT_TRUE(take_changes().isEmpty()) << "nothing changed";

    player_.now.status = MprisStatus::Paused;
    player_.position = 7'000'000;  // the position moves on without a word
    // Two refreshes of one change still give one announcement, because the second sees nothing
    // new.
    service_->refresh();
    service_->refresh();
    settle();
    QList<QVariantMap> changes = take_changes();
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0], (QVariantMap{{"PlaybackStatus", "Paused"}}));

    // Another track, with the new abilities: one announcement with all of it.
    player_.now.track = {};
    player_.now.track.serial = 4;
    player_.now.track.title = "Other";
    player_.now.track.length_us = 3'000'000;
    player_.now.can_seek = false;
    player_.now.volume = 0.75;
    service_->refresh();
    // Waits for the signal itself rather than a fixed settle.
    ASSERT_TRUE(wait_until([&] { return !signals_.seen.isEmpty(); }));
    changes = take_changes();
    ASSERT_EQ(changes.size(), 1);
    // Keys come sorted, as QVariantMap orders by key; PlaybackStatus is still Paused, so it must
    // not be listed.
    EXPECT_EQ(changes[0].keys(), (QStringList{"CanSeek", "Metadata", "Volume"}));
    EXPECT_EQ(changes[0].value("CanSeek"), false);
    EXPECT_EQ(changes[0].value("Volume"), 0.75);
    const QVariantMap metadata = map_of(changes[0].value("Metadata"));
    EXPECT_EQ(metadata.value("mpris:trackid").value<QDBusObjectPath>().path(), QString(kTracks) + "/4");
    EXPECT_EQ(metadata.value("xesam:title"), "Other");
    EXPECT_EQ(metadata.value("mpris:length"), qlonglong{3'000'000});
    EXPECT_FALSE(metadata.contains("xesam:artist")) << "nothing unknown is sent";
    EXPECT_FALSE(metadata.contains("mpris:artUrl"));

    // No track: the metadata names none.
    player_.now.track = {};
    // No refresh comes before this Get, so Metadata is read from the player at the call.
    EXPECT_EQ(map_of(get(kPlayer, "Metadata")),
              (QVariantMap{{"mpris:trackid", QVariant::fromValue(QDBusObjectPath(MprisService::kNoTrack))}}));
    // Whatever this change caused is drained, Seeked included, so the seek check below starts from
    // an empty log; its content is not checked.
    wait_until([&] { return !signals_.seen.isEmpty(); });
    take_changes();

    // A seek says where it landed.
    player_.now = playing_track();
    player_.position = 1'000'000;
    call(kPlayer, "Seek", {qlonglong{500'000}});
    ASSERT_TRUE(wait_until([&] {
        return std::any_of(signals_.seen.begin(), signals_.seen.end(),
                           [](const QDBusMessage &m) { return m.member() == "Seeked"; });
    }));
    for (const QDBusMessage &message : signals_.seen) {
        if (message.member() == "Seeked") {
            // Where it landed: 1 000 000 + 500 000 = 1 500 000 µs.
            EXPECT_EQ(message.arguments().value(0), qlonglong{1'500'000});
        }
    }
}

// A client that is not Qt's: GDBus through playerctl.
TEST_F(MprisServiceTest, PlayerctlReadsAndCommands) {
    serve();
    player_.position = 2'500'000;
    // The fixture track is playing.
    EXPECT_EQ(playerctl({"status"}), "Playing");
    EXPECT_EQ(playerctl({"metadata", "--format",
                         "{{mpris:trackid}}|{{xesam:title}}|{{xesam:artist}}|{{xesam:album}}|{{mpris:length}}|"
                         "{{mpris:artUrl}}|{{xesam:url}}"}),
              "'" + QString(kTracks) +  // an object path, as playerctl writes one
                  "/3'|Two Tones|Test Artist|Fixture Album|10000000|file:///cache/cover.png|file:///music/a.mp3");
    EXPECT_NEAR(playerctl({"position"}).toDouble(), 2.5, 0.01);  // it counts on from its reading while playing
    // playerctl prints the 0.5 volume with six decimals.
    EXPECT_EQ(playerctl({"volume"}), "0.500000");
    // Cleared so only the four commands below are compared.
    player_.asked.clear();
    playerctl({"play-pause"});
    playerctl({"next"});
    playerctl({"volume", "0.8"});
    playerctl({"position", "4"});
    // play-pause while playing asks pause; "position 4" is in seconds and reaches the player as 4
    // 000 000 µs.
    EXPECT_EQ(player_.asked, (QStringList{"pause", "next", "volume 0.8", "position 4000000"}));
}

// The bus name is the player's, or with ".instance<pid>" while another program holds it; leaving the bus lets
// it go, and without a bus there is nothing to serve and nothing to say.
TEST_F(MprisServiceTest, TakesItsNameOrAnInstanceOneAndLetsItGo) {
    // Another connection holds the plain name first, so the service must fall back to the instance
    // name with this process's id.
    QDBusConnection other = QDBusConnection::connectToBus(address_, "other");
    ASSERT_TRUE(other.registerService(kName));
    serve();
    EXPECT_EQ(service_->bus_name(), QString(kName) + ".instance" + QString::number(QCoreApplication::applicationPid()));
    const QString held = service_->bus_name();
    // Leaving must release the name on the bus, as the client's bus interface then confirms.
    service_->unregister();
    EXPECT_FALSE(service_->registered());
    EXPECT_FALSE(client_->interface()->isServiceRegistered(held).value());
    service_->refresh();  // asks nothing of the player and sends nothing
    EXPECT_TRUE(player_.asked.isEmpty());

    // Static so the capture-less lambda, which has to convert to a plain function pointer for
    // qInstallMessageHandler, can reach it.
    static QStringList printed;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) { printed << text; });
    // A bus at a path that does not exist yields a connection that is not connected; the service
    // built on it must neither register nor log any Qt message.
    MprisService unconnected(player_, identity(), QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "none"));
    // The previous handler is restored before anything else can log.
    qInstallMessageHandler(previous);
    QDBusConnection::disconnectFromBus("none");
    EXPECT_FALSE(unconnected.registered());
    EXPECT_TRUE(printed.isEmpty()) << printed.join("; ").toStdString();
}

}  // namespace

int main(int argc, char **argv) {
    // QDBusConnection and the event processing in wait_until both need a core application to exist
    // first.
    QCoreApplication app(argc, argv);
    // Registers the a{sv} map type with QtDBus so maps can be marshalled and unpacked.
    qDBusRegisterMetaType<QVariantMap>();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "mpris_service_test.moc"
