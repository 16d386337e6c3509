// The internet tuner: its title parsing and saved list, and the window on
// the real engine against the loopback radio servers (tests/tools/radio-
// servers.sh): a station heard with its name, bit rate and following title,
// a second Play while buffering, the proxy, a refused connection, and
// closing while buffering and while playing.
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <map>

#include "my_stations.h"
#include "player_fixture.h"
#include "radio/Formnetplay.h"
#include "skin_controls.h"
#include "stream_title.h"

// ParseStreamTitle returns the text between the quotes after StreamTitle=, and nullopt when that
// key is absent. A title that is not valid UTF-8 is read as Windows-1252, so 0xE9 becomes é and
// 0x93/0x94 become curly quotes.
TEST(StreamTitle, TheTextBetweenItsQuotes) {
    const struct {
        QByteArray meta;
        std::optional<QString> title;
    } cases[] = {
        {"StreamTitle='Artist - Song';StreamUrl='http://x/';", "Artist - Song"},
        {"StreamTitle='AB;C';", "AB;C"},  // a semicolon inside the title
        {"StreamTitle='No semicolon'", "No semicolon"},
        {"StreamTitle='';", ""},
        {"StreamUrl='http://x/';", std::nullopt},
        {"StreamTitle='Caf\xe9 del Mar';", QString::fromUtf8("Caf\xc3\xa9 del Mar")},            // Latin-1
        {"StreamTitle='Caf\xc3\xa9';", QString::fromUtf8("Caf\xc3\xa9")},                        // UTF-8
        {"StreamTitle='\x93quoted\x94';", QString::fromUtf8("\xe2\x80\x9cquoted\xe2\x80\x9d")},  // Windows-1252
    };
    for (const auto &c : cases) EXPECT_EQ(ParseStreamTitle(c.meta), c.title) << c.meta.toStdString();
}

TEST(MyStationsList, KeepsAddressesAndNeverTrustsADamagedFile) {
    QTemporaryDir folder;
    MyStations stations(folder.path());
    QString problem;
    EXPECT_TRUE(stations.add("http://127.0.0.1:8000/a.mp3", &problem));
    // Adding an address already on the list still returns true, but the list keeps one entry, as
    // the reload below shows.
    EXPECT_TRUE(stations.add("http://127.0.0.1:8000/a.mp3"));  // once only
    EXPECT_FALSE(stations.add("file:///etc/passwd", &problem));
    EXPECT_EQ(problem, "Only http:// and https:// addresses can be added.");
    // A fresh MyStations on the same folder reads back what was saved, proving that add wrote it
    // to disk.
    EXPECT_EQ(MyStations(folder.path()).load(), QStringList{"http://127.0.0.1:8000/a.mp3"});

    QFile file(folder.filePath("my-stations.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"stations\": [\"http://a/\", ");  // cut short
    file.close();
    problem.clear();
    // A truncated JSON file loads as an empty list, with a problem text saying it is damaged.
    EXPECT_TRUE(stations.load(&problem).isEmpty());
    EXPECT_TRUE(problem.contains("is damaged")) << problem.toStdString();
    // While the file is damaged, add refuses and leaves the file byte for byte as it was.
    EXPECT_FALSE(stations.add("http://b/"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "{\"stations\": [\"http://a/\", ") << "left as it was";
}

namespace {

// Filled once per suite from the server script's "NAME=value" output lines, such as ICECAST_PORT,
// HOSTILE_PORT, PROXY_PORT and PROXY_LOG.
std::map<QString, QString> radio;

// The captured samples come two per frame, so frame index `from` starts at sample from*2. Any
// sample louder than 0.02 counts as sound.
bool sound_since(const MonitorCapture &capture, size_t from) {
    const std::vector<float> samples = capture.samples();
    for (size_t i = from * 2; i < samples.size(); ++i)
        if (std::fabs(samples[i]) > 0.02f) return true;
    return false;
}

}  // namespace

class Tuner : public Player {
protected:
    // Starts the loopback servers once for all Tuner tests, waiting up to 60 s. section('=', 1)
    // keeps everything after the first '=', so values that contain '=' survive.
    static void SetUpTestSuite() {
        QProcess start;
        start.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        start.start(QString(TONEWELL_SOURCE_DIR) + "/tests/tools/radio-servers.sh",
                    {"start", QString(TONEWELL_PROGRAM_DIR) + "/../tests/radio-tuner"});
        start.waitForFinished(60000);
        for (const QString &line : QString(start.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
            radio[line.section('=', 0, 0)] = line.section('=', 1);
    }
    static void TearDownTestSuite() {
        QProcess::execute(QString(TONEWELL_SOURCE_DIR) + "/tests/tools/radio-servers.sh",
                          {"stop", QString(TONEWELL_PROGRAM_DIR) + "/../tests/radio-tuner"});
    }
    void SetUp() override {
        Player::SetUp();
        // When Player's own set-up skipped the test, nothing here may run or assert.
        if (IsSkipped()) return;
        ASSERT_FALSE(radio["ICECAST_PORT"].isEmpty()) << "the radio servers did not start";
        tuner_ = windows_->netplay.get();
        // The beep is replaced by a counter, so tests can count refused actions without sound.
        tuner_->beep = [this] { ++beeps_; };
        // The tuner is opened through the main window's button. While it is visible the render
        // timer is stopped, and closing it starts the timer again.
        main().ui().btnnetplay->click();
        ASSERT_TRUE(tuner_->isVisible());
        EXPECT_EQ(tuner_->windowTitle(), "Internet Tuner");
        EXPECT_FALSE(main().TimerRender().enabled());
    }
    void TearDown() override {
        if (tuner_) tuner_->close();
        Player::TearDown();
    }
    QString url(const char *port, const char *path) { return QString("http://127.0.0.1:%1%2").arg(radio[port], path); }
    void play(const QString &address) {
        tuner_->editurl->setText(address);
        tuner_->btnplay->click();
    }
    // Label4's texts as they come, until `last` or `seconds`.
    QStringList state_texts(const QString &last, double seconds) {
        QStringList seen;
        wait_until(
            [&] {
                const QString now = tuner_->Label4->text();
                if (seen.isEmpty() || seen.back() != now) seen << now;
                return now == last;
            },
            seconds);
        return seen;
    }

    TFormnetplay *tuner_ = nullptr;
    int beeps_ = 0;
};

TEST_F(Tuner, PlaysAStationWithItsNameBitRateAndFollowingTitle) {
    MonitorCapture capture;
    ASSERT_TRUE(capture.ok());
    play(url("ICECAST_PORT", "/radio.mp3"));
    const QStringList states = state_texts("Tonewell Test Radio", 10);
    ASSERT_EQ(states.back(), "Tonewell Test Radio") << states.join(" | ").toStdString();
    // The first state seen is the connection attempt; a buffering state may or may not appear
    // before the station name.
    EXPECT_EQ(states.front(), "connecting...");  // the buffer fill shows with a slower server (below)
    EXPECT_EQ(tuner_->Label5->text(), "bitrate: 128");
    QStringList titles;
    wait_until(
        [&] {
            const QString title = tuner_->Label3->text();
            if (!title.isEmpty() && !titles.contains(title)) titles << title;
            // Three distinct non-empty titles within 15 s prove that the title follows the stream
            // rather than being read once.
            return titles.size() >= 3;
        },
        15);
    EXPECT_GE(titles.size(), 3) << titles.join(" | ").toStdString();
    for (const QString &title : titles) EXPECT_TRUE(title.startsWith("Tonewell - Song ")) << title.toStdString();
    EXPECT_EQ(activity(), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
    EXPECT_TRUE(Player::wait_until([&] { return sound_since(capture, 0); }, 3)) << "the station is heard";

    // Closing: the station goes, nothing is heard, the visualizers draw again.
    tuner_->close();
    // CurrentChannel 0 means no station is left on the engine.
    EXPECT_EQ(state().CurrentChannel, 0u);
    EXPECT_TRUE(main().TimerRender().enabled());
    // Half a second lets buffered output drain before the silent stretch is measured from the
    // current frame.
    capture.wait(0.5);
    const size_t from = capture.frames();
    capture.wait(1.0);
    EXPECT_FALSE(sound_since(capture, from)) << "no sound after the tuner closed";
}

// Escape closes the tuner as its frame's close button does.
TEST_F(Tuner, ASecondPlayWhileBufferingBeepsAndClosingCancels) {
    play(url("HOSTILE_PORT", "/slow.mp3"));
    ASSERT_TRUE(wait_until([&] { return tuner_->Label4->text().startsWith("buffering... "); }, 10));
    // A second Play and a list double click during buffering are both refused, each with one beep.
    // The single connection count shows neither one started anything.
    play(url("HOSTILE_PORT", "/noicy.mp3"));
    tuner_->list2->setCurrentRow(0);
    tuner_->list2ListBoxDblClick();
    EXPECT_EQ(beeps_, 2);
    EXPECT_EQ(tuner_->connections(), 1);
    QTest::keyClick(tuner_, Qt::Key_Escape);
    EXPECT_FALSE(tuner_->isVisible());
    EXPECT_TRUE(main().TimerRender().enabled());
    EXPECT_TRUE(wait_until([&] { return tuner_->running_threads() == 0; }, 10)) << "no thread left";
    // 300 ms lets any late result of the cancelled connection arrive before the check that it was
    // dropped.
    QTest::qWait(300);
    EXPECT_EQ(state().CurrentChannel, 0u) << "the cancelled station never became the current one";
}

TEST_F(Tuner, ProxyOrDirectConnection) {
    // Reads the whole proxy log on each call. The saved size `before` limits each check to
    // requests made after that point.
    auto proxy_log = [] {
        QFile log(radio["PROXY_LOG"]);
        log.open(QIODevice::ReadOnly);
        return log.readAll();
    };
    tuner_->ed_ProxyServer->setText("127.0.0.1:" + radio["PROXY_PORT"]);
    tuner_->cbDirectConnection->click();  // ticked: no proxy
    // A proxy setting of 0 means the engine connects directly.
    EXPECT_EQ(bass::BASS_GetConfig(BASS_CONFIG_NET_PROXY), 0u);
    tuner_->cbDirectConnection->click();  // unticked: the proxy text
    // The engine holds the address of the tuner's own buffer, which contains the proxy text as
    // UTF-8.
    EXPECT_EQ(bass::BASS_GetConfig(BASS_CONFIG_NET_PROXY), reinterpret_cast<DWORD_PTR>(tuner_->proxy_buffer()));
    EXPECT_STREQ(tuner_->proxy_buffer(), ("127.0.0.1:" + radio["PROXY_PORT"]).toUtf8().constData());
    qsizetype before = proxy_log().size();
    play(url("ICECAST_PORT", "/radio.mp3"));
    ASSERT_TRUE(wait_until([&] { return tuner_->Label4->text() == "Tonewell Test Radio"; }, 10))
        << tuner_->Label4->text().toStdString() << " / " << tuner_->Label5->text().toStdString() << " / "
        << dialogs_.messages.join("; ").toStdString();
    EXPECT_TRUE(wait_until([&] { return proxy_log().mid(before).contains("/radio.mp3"); }, 5)) << "through the proxy";

    // Direct: a Shoutcast answer, its Latin-1 title shown as it was meant.
    tuner_->cbDirectConnection->click();
    before = proxy_log().size();
    play(url("HOSTILE_PORT", "/icy.mp3"));
    ASSERT_TRUE(wait_until([&] { return tuner_->Label4->text() == "Hostile FM"; }, 10))
        << tuner_->Label4->text().toStdString() << " / " << tuner_->Label5->text().toStdString() << " / "
        << dialogs_.messages.join("; ").toStdString();
    // The title is posted after the name: it may come a moment later.
    EXPECT_TRUE(wait_until([&] { return tuner_->Label3->text() == QString::fromUtf8("Caf\xc3\xa9 del Mar"); }, 5))
        << tuner_->Label3->text().toStdString();
    EXPECT_FALSE(proxy_log().mid(before).contains("/icy.mp3")) << "a direct connection";
}

TEST_F(Tuner, ARefusedConnectionSaysSo) {
    // Port 1 on the loopback address is expected to refuse the connection, which drives the
    // failure path.
    play("http://127.0.0.1:1/radio.mp3");
    ASSERT_TRUE(wait_until([&] { return tuner_->Label4->text() == "not playing"; }, 10));
    EXPECT_EQ(dialogs_.messages, QStringList{"Can't play the stream\r\n(error code: 2)"});
    // After the failure no connection thread is left running.
    EXPECT_FALSE(tuner_->connect_running());
}
