// The waveform gauge end to end: a real file scanned by the real engine
// while it plays, drawn by the real tick, clicked to seek; files changed
// during a scan, shutdown during a scan, a CD track that has no scan, and
// the sound server lost and back.
#include <QDir>
#include <QMouseEvent>
#include <QProcess>

#include "auxiliary_windows.h"
#include "paint_box.h"
#include "player_fixture.h"
#include "video/Formvideo.h"
#include "waveform_gauge.h"

namespace {

// Scan threads alive in this process, by the name they carry.
int scan_threads() {
    int count = 0;
    for (const QString &task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm("/proc/self/task/" + task + "/comm");
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == TScanThread::kThreadName) ++count;
    }
    return count;
}

class Gauge : public Player {
protected:
    WaveformGauge &gauge() { return main().gauge(); }
    QImage bitmap() { return gauge().GaugeBitmap(); }
    bool scanned() {
        return wait_until([&] { return gauge().running_scans() == 0 && scan_threads() == 0; }, 20);
    }
    void click(int x) { QTest::mouseClick(main().ui().PB, Qt::LeftButton, {}, QPoint(x, 10)); }
    // Closes the window at once: the close sequence without the farewell splash.
    void close_now() {
        main().set_windows(nullptr, windows_->about.get(), windows_->help.get(), windows_->video.get());
        main().close();
    }
};

constexpr int kMid = 13;  // half the gauge's 26 pixels

// A 4 s file: 200 columns of 20 ms; left at 0.8 of full scale draws 10
// pixels of red up from the middle, right at 0.4 draws 5 of aqua from two
// under it; the played part is yellow, the time is white at the play column.
TEST_F(Gauge, AFileIsDrawnColumnByColumnWithThePlayedPartAndTheTime) {
    EXPECT_EQ(gauge().ColumnBytes(), 0u);
    open(QString::fromStdString(fixture("gauge_4s.wav")));
    EXPECT_EQ(gauge().ColumnBytes(), 44100u / 50 * 8);
    ASSERT_TRUE(scanned());
    EXPECT_EQ(gauge().peaks().left(0), 0);

    gauge().DrawWaveform();
    const std::tuple<int, int, QRgb> pixels[] = {
        {0, kMid, WaveformGauge::kBlack},   {50, kMid, WaveformGauge::kRed},     {50, kMid - 9, WaveformGauge::kRed},
        {50, kMid - 10, WaveformGauge::kBlack}, {50, kMid + 1, WaveformGauge::kBlack},
        {50, kMid + 2, WaveformGauge::kAqua}, {50, kMid + 6, WaveformGauge::kAqua}, {50, kMid + 7, WaveformGauge::kBlack},
        {200, kMid, WaveformGauge::kRed},   {201, kMid, WaveformGauge::kBlack},  {300, kMid, WaveformGauge::kBlack}};
    for (auto [x, y, colour] : pixels) EXPECT_EQ(bitmap().pixel(x, y) & 0xFFFFFF, colour) << x << "," << y;

    // Two seconds in: yellow to column 100, "0:02" in white just after it.
    gauge().DrawPosition(100, 0, Qt::white, bass::BASS_ChannelSeconds2Bytes(main().player().CurrentChannel, 2.0));
    EXPECT_EQ(bitmap().pixel(100, kMid) & 0xFFFFFF, WaveformGauge::kYellow);
    EXPECT_EQ(bitmap().pixel(100, kMid + 2) & 0xFFFFFF, WaveformGauge::kYellow);
    EXPECT_EQ(bitmap().pixel(101, kMid + 2) & 0xFFFFFF, WaveformGauge::kAqua);
    auto white_in = [&](int from, int to) {
        int white = 0;
        for (int x = from; x < to; ++x)
            for (int y = 0; y < 26; ++y) white += (bitmap().pixel(x, y) & 0xFFFFFF) == WaveformGauge::kWhite;
        return white;
    };
    EXPECT_GT(white_in(102, 140), 10);
    EXPECT_EQ(white_in(0, 102) + white_in(140, 395), 0);
    // At the last column the text moves 40 pixels left.
    gauge().DrawWaveform();
    gauge().DrawPosition(394, 0, Qt::white, 0);
    EXPECT_EQ(bitmap().pixel(200, kMid) & 0xFFFFFF, WaveformGauge::kYellow);
    EXPECT_GT(white_in(356, 394), 10);
    EXPECT_EQ(white_in(0, 356), 0);

    // The tick draws while the stream plays, and the box shows the bitmap.
    ASSERT_EQ(activity(), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
    main().transport().TimerrxTimer();
    EXPECT_EQ(main().ui().PB->grab().toImage().convertToFormat(QImage::Format_RGB32), bitmap());
    EXPECT_EQ(WaveformGauge::TimeText(5), "0:05");
    EXPECT_EQ(WaveformGauge::TimeText(750), "12:30");
    EXPECT_EQ(WaveformGauge::TimeText(187), "3:07");
}

// A click seeks to its column and plays a paused stream from there: the
// second tone of two_tones.wav (from 3 s) is heard after a click at 4 s.
TEST_F(Gauge, AClickSeeksAndPlaysAPausedOrEndedStreamFromThere) {
    MonitorCapture capture;
    ASSERT_TRUE(capture.ok());
    open(QString::fromStdString(fixture("two_tones.wav")));
    const DWORD stream = main().player().CurrentChannel;
    const QWORD column = gauge().ColumnBytes();
    ASSERT_EQ(column, bass::BASS_ChannelSeconds2Bytes(stream, 0.02));  // 6 s is less than 395 columns of 20 ms
    main().transport().btnpauseClick();
    capture.wait(0.3);
    const size_t clicked_at = capture.frames();
    click(200);
    EXPECT_EQ(activity(), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
    EXPECT_GE(bass::BASS_ChannelGetPosition(stream), 200 * column);
    capture.wait(0.5);
    const auto heard = capture.samples();
    const long high = first_frame_above(heard, clicked_at, 880, 0.2);
    ASSERT_GE(high, 0) << "the second tone after the click";
    const long low = first_frame_above(heard, clicked_at, 440, 0.2);
    EXPECT_TRUE(low < 0 || low > high) << "nothing of the first tone after the click";

    // An ended stream starts again from the clicked point.
    open(QString::fromStdString(fixture("blip.wav")));
    ASSERT_TRUE(wait_until([&] { return activity() == BASS_ACTIVE_STOPPED; }, 10));
    click(5);
    EXPECT_EQ(activity(), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
}

// A newer file ends the scan of the one before (its channel freed) and is
// scanned from cell 1; cells past its end keep the older file's peaks.
TEST_F(Gauge, ANewFileEndsTheOldScanAndOverwritesFromTheLeft) {
    open(QString::fromStdString(fixture("len_10s.wav")));
    ASSERT_TRUE(scanned());
    ASSERT_NEAR(gauge().peaks().left(300), 0.5 * 32768, 300);

    open(QString::fromStdString(fixture("long_10min.mp3")));
    const DWORD long_scan = main().player().ScanChannel;
    EXPECT_EQ(gauge().running_scans(), 1);
    open(QString::fromStdString(fixture("gauge_4s.wav")));
    ASSERT_TRUE(scanned()) << "a scan outlived its file";
    EXPECT_EQ(bass::BASS_ChannelIsActive(long_scan), static_cast<DWORD>(BASS_ACTIVE_STOPPED));
    for (int i = 10; i <= 200; ++i) ASSERT_NEAR(gauge().peaks().left(i), 0.8 * 32768, 300) << i;
    EXPECT_EQ(gauge().peaks().left(201), -1);
    EXPECT_NEAR(gauge().peaks().left(300), 0.5 * 32768, 300);
}

// Shutdown in the middle of scanning a long file: no scan thread is left
// once the close sequence has run, and the gauge is gone.
TEST_F(Gauge, ShutdownEndsARunningScan) {
    open(QString::fromStdString(fixture("long_10min.mp3")));
    ASSERT_EQ(gauge().running_scans(), 1);
    close_now();
    EXPECT_EQ(scan_threads(), 0);
    EXPECT_EQ(gauge().ColumnBytes(), 0u);
}

// A CD track has no scan channel: its scan writes the failed reading into
// cell 1 and ends; nothing is drawn but the time.
TEST_F(Gauge, ACdTrackDrawsNoWaveformAndLeavesNoThread) {
    open(QString::fromStdString(fixture("disc.cue")) + "/Track02.cda");
    ASSERT_EQ(main().player().ScanChannel, 0u);
    ASSERT_TRUE(scanned());
    EXPECT_EQ(gauge().peaks().left(1), -1);
    gauge().DrawWaveform();
    const QImage image = bitmap();
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y) ASSERT_EQ(image.pixel(x, y) & 0xFFFFFF, WaveformGauge::kBlack) << x << "," << y;
}

}  // namespace

// The sound server lost and back while the player plays, on a server of
// this test's own: the program goes on, the stream reads stalled (the
// repeat and Auto Next rules leave it alone), then plays on where it stood
// and the gauge moves again.
class PlayerLostServer : public Gauge {
protected:
    void SetUp() override {
        if (!test_sound_server()) GTEST_SKIP() << "no test sound server (run scripts/test.sh)";
        saved_server_ = qgetenv("PULSE_SERVER");
        const QString server = server_command("start");
        ASSERT_FALSE(server.isEmpty());
        qputenv("PULSE_SERVER", server.toUtf8());
        Gauge::SetUp();
    }
    void TearDown() override {
        Gauge::TearDown();
        server_command("stop");
        qputenv("PULSE_SERVER", saved_server_);
    }
    // tests/tools/pulse-server.sh COMMAND on a folder of this test's own; its output.
    static QString server_command(const char *command) {
        QProcess script;
        script.start(TONEWELL_SOURCE_DIR "/tests/tools/pulse-server.sh",
                     {command, QString(TONEWELL_FAKE_ENGINES) + "/../player-lost-server-pulse"});
        script.waitForFinished(30000);
        return QString::fromUtf8(script.readAllStandardOutput()).trimmed();
    }
    QByteArray saved_server_;
};

TEST_F(PlayerLostServer, ThePlayerGoesOnAndPlaysAgainWhenTheServerIsBack) {
    open(QString::fromStdString(fixture("len_10s.wav")));
    ASSERT_TRUE(wait_until([&] { return position() > 0.3; }, 5));
    server_command("kill");
    ASSERT_TRUE(wait_until([&] { return activity() == BASS_ACTIVE_STALLED; }, 2));
    const double stalled_at = position();
    for (int tick = 0; tick < 3; ++tick) main().transport().TimerrxTimer();
    EXPECT_EQ(activity(), static_cast<DWORD>(BASS_ACTIVE_STALLED));
    EXPECT_EQ(position(), stalled_at);

    ASSERT_FALSE(server_command("start").isEmpty());
    ASSERT_TRUE(wait_until([&] { return activity() == BASS_ACTIVE_PLAYING && position() > stalled_at + 0.2; }, 10));
    main().transport().TimerrxTimer();
    const int column = static_cast<int>(bass::BASS_ChannelGetPosition(main().player().CurrentChannel) / gauge().ColumnBytes());
    EXPECT_EQ(bitmap().pixel(column - 1, kMid) & 0xFFFFFF, WaveformGauge::kYellow) << "the gauge moves on";
}
