// The equalizer and the rack heard through the real engine at the test sound
// server's sink: a band boosts or cuts its frequency by its gain, the
// low-pass filter cuts what lies above it. Each change is measured in the
// last 200 ms of the half second captured after it (changes are heard
// within 150 ms).
#include <cmath>

#include "effect_tables.h"
#include "equalizer.h"
#include "player_fixture.h"
#include "skin_controls.h"

namespace {

class EffectsHeard : public Player {
protected:
    // Amplitudes of 1 kHz on the left and 6 kHz on the right in the last
    // 200 ms of the next half second heard.
    std::pair<double, double> levels(MonitorCapture &capture) {
        capture.wait(0.5);
        const auto heard = capture.samples();
        const size_t frames = static_cast<size_t>(0.2 * kRate);
        const float *tail = heard.data() + heard.size() - frames * 2;
        return {tone_amplitude(tail, frames, 2, 0, 1000, kRate), tone_amplitude(tail, frames, 2, 1, 6000, kRate)};
    }
    static double db(double after, double before) { return 20 * std::log10(after / before); }
    const EffectControls &effect(std::string_view name) {
        for (const EffectControls &e : main().ui().effects)
            if (name == e.row->effect) return e;
        throw std::runtime_error("no effect " + std::string(name));
    }
};

TEST_F(EffectsHeard, EqualizerBandsAndTheLowPassFilterChangeWhatIsHeard) {
    MonitorCapture capture;
    ASSERT_TRUE(capture.ok());
    open(QString::fromStdString(fixture("eq_tones.wav")));
    ASSERT_EQ(activity(), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
    const auto [low, high] = levels(capture);
    ASSERT_GT(low, 0.05);
    ASSERT_GT(high, 0.05);

    main().ui().equalizer_bands[4]->setValue(15);   // 1k
    main().ui().equalizer_bands[6]->setValue(-15);  // 6k
    main().ui().checkEq->click();
    const auto [boosted, cut] = levels(capture);
    EXPECT_NEAR(db(boosted, low), 15, 2);
    EXPECT_NEAR(db(cut, high), -15, 3);

    main().ui().checkEq->click();  // off: flat again
    const auto [flat_low, flat_high] = levels(capture);
    EXPECT_NEAR(db(flat_low, low), 0, 1);
    EXPECT_NEAR(db(flat_high, high), 0, 1);

    effect("Low-pass filter").check_box->click();  // cut-off at 200 Hz
    const auto [filtered_low, filtered_high] = levels(capture);
    EXPECT_LT(db(filtered_high, high), -20);
    EXPECT_LT(db(filtered_low, low), -10);
}

}  // namespace
