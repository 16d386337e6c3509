// The main window's keys heard through the real engine: in two_tones.wav (3 s of 440 Hz, then 3 s of 880 Hz)
// Space silences and Right jumps into the second tone, Left back into the first.
#include "player_fixture.h"

namespace {

TEST_F(Player, SpaceAndTheArrowsAreHeard) {
    MonitorCapture capture;
    ASSERT_TRUE(capture.ok());
    main().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main()));
    open(QString::fromStdString(fixture("two_tones.wav")));
    ASSERT_EQ(activity(), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
    capture.wait(0.3);

    QTest::keyClick(&main(), Qt::Key_Space);
    EXPECT_EQ(activity(), static_cast<DWORD>(BASS_ACTIVE_PAUSED));
    capture.wait(0.3);  // what was already sent to the sound server plays out
    const size_t paused_from = capture.frames();
    capture.wait(0.3);
    auto heard = capture.samples();
    EXPECT_LT(tone_amplitude(heard.data() + paused_from * 2, heard.size() / 2 - paused_from, 2, 0, 440, kRate), 0.01)
        << "silent while paused";

    const double paused_at = position();
    const size_t jumped_at = capture.frames();
    QTest::keyClick(&main(), Qt::Key_Right);
    EXPECT_EQ(activity(), static_cast<DWORD>(BASS_ACTIVE_PLAYING)) << "plays from there, as after a click on the gauge";
    EXPECT_NEAR(position(), paused_at + 5, 0.05);
    capture.wait(0.4);
    heard = capture.samples();
    EXPECT_GE(first_frame_above(heard, jumped_at, 880, 0.2), 0) << "the second tone";
    EXPECT_LT(first_frame_above(heard, jumped_at, 440, 0.2), 0) << "nothing of the first";

    const double before_back = position();
    const size_t back_at = capture.frames();
    QTest::keyClick(&main(), Qt::Key_Left);
    EXPECT_NEAR(position(), before_back - 5, 0.05);
    capture.wait(0.4);
    EXPECT_GE(first_frame_above(capture.samples(), back_at, 440, 0.2), 0) << "the first tone again";
}

}  // namespace
