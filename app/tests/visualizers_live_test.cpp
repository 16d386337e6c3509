// The visualizers on the real engine: the spectrum shows the tone being
// heard, at the bar of its FFT bin, and changes when the heard tone does.
#include "player_fixture.h"
#include "visualizers.h"

namespace {

// A 1 kHz tone falls in FFT bin 1000 x 1024 / 44100 = 23, shown by bar
// (23 - 5) / 2 = 9; 3 kHz in bin 69.7, whose odd neighbour 69 is bar 32.
constexpr int kLowBar = 9, kHighBar = 32;
constexpr double kSwitch = 2.0;  // seconds into the file

}  // namespace

TEST_F(Player, SpectrumShowsTheToneBeingHeard) {
    main().TimerRender().set_enabled(false);  // ticks come from the test, each beside its position
    Visualizers &vis = main().visualizers();
    open(QString::fromStdString(fixture("vis_tones.wav")));
    ASSERT_EQ(activity(), BASS_ACTIVE_PLAYING);
    int low_ticks = 0, high_ticks = 0;
    while (activity() == BASS_ACTIVE_PLAYING) {
        QTest::qWait(30);
        const double heard = position();
        vis.TimerRenderTimer();
        const auto &bars = vis.spectrum()->Bars;
        const int highest = static_cast<int>(std::max_element(bars.begin(), bars.end()) - bars.begin());
        // The FFT reads 1024 frames (23 ms) from what is heard now: a tick
        // well before the switch shows only the low tone, one after it the
        // high tone at once (bars jump up, and fall 3 px a tick).
        if (heard > 0.1 && heard < kSwitch - 0.04) {
            ++low_ticks;
            EXPECT_EQ(highest, kLowBar) << "at " << heard << " s";
            EXPECT_LT(bars[kHighBar], 10) << "at " << heard << " s";
        } else if (heard > kSwitch + 0.01 && heard < 3.9) {
            ++high_ticks;
            EXPECT_GT(bars[kHighBar], 25) << "at " << heard << " s";
        }
    }
    EXPECT_GT(low_ticks, 10);
    EXPECT_GT(high_ticks, 10);
}
