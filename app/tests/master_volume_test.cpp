// The master volume: the controller's integer rules against a fake mixer,
// and the real thing on a private sound server of its own (so the other
// tests' sink is never touched), read back with pactl.
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>

#include "master_volume.h"
#include "player_rules_fixture.h"
#include "pulse_master_mixer.h"

namespace {

// --- the rules ---------------------------------------------------------------

class FakeMixer final : public MasterMixer {
public:
    // Stored levels the controller reads back; each set overwrites them and `sets` counts the
    // calls, so a set that never reached the mixer leaves the count unchanged.
    uint32_t left = 0, right = 0;
    int sets = 0;
    // Always reports success with whatever the test put in `left` and `right`.
    bool volume(uint32_t &l, uint32_t &r) override {
        l = left;
        r = right;
        return true;
    }
    void set_volume(uint32_t l, uint32_t r) override {
        left = l;
        right = r;
        ++sets;
    }
    // Mute and change notices are ignored, so this fake never reports a change made elsewhere.
    void set_mute(bool) override {}
    void watch(std::function<void()>) override {}
};

TEST(MasterVolumeRules, LevelsFromVolumeAndBalance) {
    struct Case {
        int volume, balance;
        uint32_t left, right;
    } cases[] = {{50, 0, 32767, 32767},   {100, 100, 0, 65535},    {100, -100, 65535, 0},
                 {100, 50, 32767, 65535}, {33, -25, 21626, 16219}, {0, 30, 0, 0}};
    // Levels truncate: 33 % of 65535 is 21626.55, kept as 21626, and balance -25 leaves the right
    // 75 % of that, 16219.5, kept as 16219.
    for (const Case &c : cases) {
        EXPECT_EQ(TMasterVolumeController::levels(c.volume, c.balance), std::pair(c.left, c.right))
            << c.volume << " " << c.balance;
    }
}

TEST(MasterVolumeRules, ReadingBackAndValuesOutOfRange) {
    test_application();
    auto owned = std::make_unique<FakeMixer>();
    FakeMixer &mixer = *owned;
    TMasterVolumeController controller(std::move(owned));
    // Volume follows the louder channel and balance the ratio of the quieter one to it: 65535 and
    // 32767 read as 100 and -50, while 6553 on both reads as 9, not 10, because the division
    // truncates.
    struct Read {
        uint32_t left, right;
        int volume, balance;
    } reads[] = {{65535, 32767, 100, -50}, {32767, 65535, 100, 50}, {0, 0, 0, 0}, {400, 0, 0, 0}, {6553, 6553, 9, 0}};
    for (const Read &r : reads) {
        mixer.left = r.left;
        mixer.right = r.right;
        EXPECT_EQ(controller.Volume(), r.volume) << r.left << " " << r.right;
        EXPECT_EQ(controller.Balance(), r.balance) << r.left << " " << r.right;
    }
    // Known in-range values first, so that the ignored calls below can be told apart from these.
    controller.SetVolume(80);
    controller.SetBalance(0);
    const int sets = mixer.sets;
    for (int volume : {101, -1}) controller.SetVolume(volume);
    for (int balance : {101, -101}) controller.SetBalance(balance);
    EXPECT_EQ(mixer.sets, sets);
    // 80 % of 65535 is 52428, which shows that the last accepted SetVolume is still in force.
    EXPECT_EQ(mixer.left, 52428u);
}

TEST(MasterVolumeRules, TheServerScaleRoundTrips) {
    // Every one of the 65536 levels must come back unchanged from the server scale, so no level is
    // lost in the conversion.
    for (uint32_t level = 0; level <= 65535; ++level)
        ASSERT_EQ(PulseMasterMixer::from_server(PulseMasterMixer::to_server(level)), level);
    EXPECT_EQ(PulseMasterMixer::to_server(65535), PA_VOLUME_NORM);
    EXPECT_EQ(PulseMasterMixer::to_server(32767), 32767u);
    // A server value of 150 % reads as the top level, 65535.
    EXPECT_EQ(PulseMasterMixer::from_server(PA_VOLUME_NORM * 3 / 2), 65535u) << "never above 100 %";
}

// --- on a sound server -------------------------------------------------------

// A private sound server for this test program; PULSE_SERVER points at it.
class PrivateServer {
public:
    // mkdtemp makes a new directory from the pattern for this server, so separate runs do not
    // share one.
    PrivateServer() {
        char pattern[] = "/tmp/tonewell-volume-XXXXXX";
        dir_ = mkdtemp(pattern);
        start();
    }
    ~PrivateServer() { stop(); }
    // The script prints the server's address; PULSE_SERVER is set to it so that mixers created
    // after this call connect to this server. If the script fails the address stays empty, which
    // SetUp checks.
    void start() {
        QProcess script;
        script.start(script_(), {"start", dir_});
        script.waitForFinished(30000);
        address_ = QString(script.readAllStandardOutput()).trimmed();
        qputenv("PULSE_SERVER", address_.toUtf8());
    }
    // Also called by a test to take the server away in the middle, and start() then brings it
    // back.
    void stop() { QProcess::execute(script_(), {"stop", dir_}); }
    const QString &address() const { return address_; }

    // pactl on this server; its standard output.
    QString pactl(const QStringList &arguments) const {
        QProcess p;
        p.start("pactl", QStringList{"--server=" + address_} + arguments);
        p.waitForFinished(10000);
        return p.readAllStandardOutput();
    }
    // The raw volumes of a sink's channels, in its order.
    std::vector<uint32_t> sink_volumes(const QString &sink = "tonewell_null") const {
        // Only the first line of pactl's output is read; each comma-separated part is cut after
        // its last ':' and before its first '/', so "front-left: 65536 / 100% / 0.00 dB" gives
        // 65536.
        std::vector<uint32_t> values;
        const QString text = pactl({"get-sink-volume", sink});
        const QStringList parts = text.section('\n', 0, 0).split(',');
        for (const QString &part : parts) values.push_back(part.section(':', -1).section('/', 0, 0).trimmed().toUInt());
        return values;
    }

private:
    static QString script_() { return QString(TONEWELL_SOURCE_DIR) + "/tests/tools/pulse-server.sh"; }
    QString dir_, address_;
};

// One server for the whole suite, made by the first SetUpTestSuite and deleted by
// TearDownTestSuite.
PrivateServer *server = nullptr;

class MasterVolume : public PlayerRules {
protected:
    static void SetUpTestSuite() {
        if (!server) server = new PrivateServer;
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    // The sink is reset to 100 % and unmuted before the window is built, so each test starts from
    // the same state whatever the previous test left.
    void SetUp() override {
        ASSERT_FALSE(server->address().isEmpty()) << "the private sound server did not start";
        server->pactl({"set-sink-volume", "tonewell_null", "65536", "65536"});
        server->pactl({"set-sink-mute", "tonewell_null", "0"});
        PlayerRules::SetUp();
    }
    // A controller of its own, with the window's stored properties applied,
    // once it knows the sink.
    std::unique_ptr<TMasterVolumeController> controller() {
        // Mute, volume and balance are set first; the wait then holds until the server has applied
        // them, so a case does not start from a stale reading.
        auto c = std::make_unique<TMasterVolumeController>(std::make_unique<PulseMasterMixer>());
        c->SetMute(false);
        c->SetVolume(100);
        c->SetBalance(0);
        EXPECT_TRUE(wait_for([&] { return server->sink_volumes() == std::vector<uint32_t>{65536, 65536}; }));
        return c;
    }
    template <class F>
    static bool wait_for(F done, int ms = 5000) {
        for (int waited = 0; !done(); waited += 10) {
            if (waited > ms) return false;
            QTest::qWait(10);
        }
        return true;
    }
};

}  // namespace

TEST_F(MasterVolume, SetsReachTheDefaultSink) {
    auto volume = controller();
    struct Case {
        int volume, balance;
        std::vector<uint32_t> raw;  // PA_VOLUME_NORM (65536) is 100 %
    } cases[] = {{50, 0, {32767, 32767}}, {100, 100, {0, 65536}}, {100, -100, {65536, 0}}, {100, 50, {32767, 65536}}};
    for (const Case &c : cases) {
        volume->SetVolume(c.volume);
        volume->SetBalance(c.balance);
        EXPECT_TRUE(wait_for([&] { return server->sink_volumes() == c.raw; })) << c.volume << " " << c.balance;
    }
    // 32767 of 65536 is about half, which pactl shows as 50%.
    EXPECT_TRUE(server->pactl({"get-sink-volume", "tonewell_null"}).contains("50%"));
    // Out-of-range values are ignored, so the last case's levels 32767 and 65536 should still be
    // there after the wait.
    for (int bad : {101, -1}) volume->SetVolume(bad);
    volume->SetBalance(101);
    QTest::qWait(200);
    EXPECT_EQ(server->sink_volumes(), (std::vector<uint32_t>{32767, 65536}));
}

// Someone else sets left 100 %, right 50 %: read back as volume 100, balance
// -50, and the window's slider follows without sending it back.
TEST_F(MasterVolume, ChangesElsewhereAreReadAndFollowed) {
    auto volume = controller();
    QSignalSpy elsewhere(volume.get(), &TMasterVolumeController::changedElsewhere);
    ASSERT_TRUE(wait_for([&] { return main_->ui().trackvol->value() == 100; }));
    // The controller's own set must not emit changedElsewhere.
    volume->SetVolume(40);
    QTest::qWait(300);
    EXPECT_EQ(elsewhere.count(), 0) << "our own change is not news";

    take_log();
    // The log is emptied first, so any SetMasterVolume seen later comes from the slider following
    // the server.
    server->pactl({"set-sink-volume", "tonewell_null", "65536", "32767"});
    ASSERT_TRUE(wait_for([&] { return elsewhere.count() > 0; }));
    EXPECT_EQ(volume->Volume(), 100);
    EXPECT_EQ(volume->Balance(), -50);

    // 45 % reads as 45; the integer rule reads some others one lower.
    server->pactl({"set-sink-volume", "tonewell_null", "45%"});
    ASSERT_TRUE(wait_for([&] { return main_->ui().trackvol->value() == 45; }));
    EXPECT_FALSE(take_log().join('\n').contains("SetMasterVolume")) << "the slider followed without sending";
    // A change the user makes on the slider does reach the part.
    main_->ui().trackvol->setValue(70);
    EXPECT_TRUE(take_log().contains("part SetMasterVolume 70"));
}

TEST_F(MasterVolume, StartingTheProgramUnmutesAndSetsFullVolume) {
    // The old window is destroyed first, so the mute and 30 % below are what a newly built window
    // finds.
    main_.reset();
    server->pactl({"set-sink-volume", "tonewell_null", "30%"});
    server->pactl({"set-sink-mute", "tonewell_null", "1"});
    main_ = std::make_unique<TFormasli>(fake_engine("player"), &parts_);
    EXPECT_TRUE(wait_for([&] {
        return server->sink_volumes() == std::vector<uint32_t>{65536, 65536} &&
               server->pactl({"get-sink-mute", "tonewell_null"}).contains("no");
    }));
}

// A default sink of six channels: the left level on its left side, the
// right on its right side, the middle ones the larger of the two.
TEST_F(MasterVolume, FollowsTheDefaultSinkAndItsChannels) {
    auto volume = controller();
    // load-module prints the new module's index; it is kept so the module can be unloaded at the
    // end.
    const QString module = server
                               ->pactl({"load-module", "module-null-sink", "sink_name=surround", "channels=6",
                                        "channel_map=front-left,front-right,rear-left,rear-right,front-center,lfe"})
                               .trimmed();
    server->pactl({"set-default-sink", "surround"});
    server->pactl({"set-sink-volume", "surround", "20%"});
    QSignalSpy elsewhere(volume.get(), &TMasterVolumeController::changedElsewhere);
    EXPECT_TRUE(wait_for([&] { return volume->Volume() == 20; }));
    volume->SetVolume(100);
    volume->SetBalance(50);
    // Balance 50 halves the left: both left channels get 32767, both right channels 65536, and
    // centre and LFE the larger value, 65536.
    EXPECT_TRUE(wait_for([&] {
        return server->sink_volumes("surround") == std::vector<uint32_t>{32767, 65536, 32767, 65536, 65536, 65536};
    })) << server->pactl({"get-sink-volume", "surround"}).toStdString();
    EXPECT_EQ(volume->Balance(), 50);
    // The default sink goes back to tonewell_null and the extra sink is removed, so later tests
    // use the usual sink.
    server->pactl({"set-default-sink", "tonewell_null"});
    server->pactl({"unload-module", module});
}

// No server: setting does nothing and nothing waits; when the server comes
// back, the controller finds it again.
TEST_F(MasterVolume, WithoutAServerNothingHangs) {
    auto volume = controller();
    // With the server gone, each set must return quickly: three in under a second in all, and
    // Volume() still gives the last value that was set.
    server->stop();
    QElapsedTimer clock;
    clock.start();
    for (int v : {30, 20, 10}) volume->SetVolume(v);
    EXPECT_EQ(volume->Volume(), 10);
    EXPECT_LT(clock.elapsed(), 1000);
    // start() sets PULSE_SERVER again; the controller has up to 8 seconds to reach the server and
    // read its 45 %.
    server->start();
    server->pactl({"set-sink-volume", "tonewell_null", "45%"});
    EXPECT_TRUE(wait_for([&] { return volume->Volume() == 45; }, 8000));

    // A mixer pointed at a socket that does not exist: reading fails, and setting must return
    // without blocking.
    PulseMasterMixer nowhere("unix:/nonexistent/socket");
    uint32_t left = 1, right = 1;
    EXPECT_FALSE(nowhere.volume(left, right));
    nowhere.set_volume(100, 100);
}
