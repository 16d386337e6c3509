// The equalizer and the rack heard through the real engine at the test sound
// server's sink: a band boosts or cuts its frequency by its gain, the
// low-pass filter cuts what lies above it (each change measured in the last
// 200 ms of the half second captured after it: changes are heard within
// 150 ms), the echo repeats a burst after its delay, and rotate moves the
// sound from side to side.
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
    const size_t switched_at = capture.frames();
    main().ui().checkEq->click();
    const auto [boosted, cut] = levels(capture);
    EXPECT_NEAR(db(boosted, low), 15, 2);
    EXPECT_NEAR(db(cut, high), -15, 3);
    // Heard within 150 ms of the click, in the frames the sink played.
    const auto heard = capture.samples();
    long heard_after = -1;
    for (size_t at = switched_at; (at + 220) * 2 <= heard.size() && heard_after < 0; at += 220)
        if (tone_amplitude(heard.data() + at * 2, 220, 2, 1, 6000, kRate) < high / 2) heard_after = static_cast<long>(at - switched_at);
    ASSERT_GE(heard_after, 0);
    EXPECT_LT(heard_after / kRate, 0.150);

    main().ui().checkEq->click();  // off: flat again
    const auto [flat_low, flat_high] = levels(capture);
    EXPECT_NEAR(db(flat_low, low), 0, 1);
    EXPECT_NEAR(db(flat_high, high), 0, 1);

    effect("Low-pass filter").check_box->click();  // cut-off at 200 Hz
    const auto [filtered_low, filtered_high] = levels(capture);
    EXPECT_LT(db(filtered_high, high), -20);
    EXPECT_LT(db(filtered_low, low), -10);
}

// Echo on before the file opens: the file gets it with the sliders' values
// (level 0.5, delay 7000 samples).
TEST_F(EffectsHeard, EchoRepeatsABurstAfterItsDelay) {
    MonitorCapture capture;
    ASSERT_TRUE(capture.ok());
    effect("Echo").check_box->click();
    const size_t from = capture.frames();
    open(QString::fromStdString(fixture("impulse.wav")));
    capture.wait(1.0);
    const auto heard = capture.samples();
    auto first_above = [&](size_t at, float level) -> long {
        for (; at * 2 < heard.size(); ++at)
            if (std::fabs(heard[at * 2]) > level) return static_cast<long>(at);
        return -1;
    };
    const long burst = first_above(from, 0.2f);
    ASSERT_GE(burst, 0) << "the burst was never heard";
    const long echo = first_above(static_cast<size_t>(burst) + kRate / 20, 0.1f);
    ASSERT_GE(echo, 0) << "no echo";
    EXPECT_NEAR(echo - burst, 7000, 40);
    float burst_peak = 0, echo_peak = 0;
    for (long i = 0; i < 220; ++i) {
        burst_peak = std::max(burst_peak, std::fabs(heard[(burst + i) * 2]));
        echo_peak = std::max(echo_peak, std::fabs(heard[(echo + i) * 2]));
    }
    EXPECT_NEAR(echo_peak / burst_peak, 0.5, 0.1);
}

// Rotate on a tone heard equally on both sides: the left share of the tone
// swings from nearly all to nearly none within three seconds.
TEST_F(EffectsHeard, RotateMovesTheSoundFromSideToSide) {
    MonitorCapture capture;
    ASSERT_TRUE(capture.ok());
    open(QString::fromStdString(fixture("len_10s.wav")));
    effect("Rotate").check_box->click();
    const size_t from = capture.frames();
    capture.wait(3.0);
    const auto heard = capture.samples();
    const size_t window = kRate / 20;
    double most = 0, least = 1;
    for (size_t at = from + kRate / 5; (at + window) * 2 <= heard.size(); at += window) {
        const double left = tone_amplitude(heard.data() + at * 2, window, 2, 0, 440, kRate);
        const double right = tone_amplitude(heard.data() + at * 2, window, 2, 1, 440, kRate);
        if (left + right < 0.05) continue;
        most = std::max(most, left / (left + right));
        least = std::min(least, left / (left + right));
    }
    EXPECT_GT(most, 0.9);
    EXPECT_LT(least, 0.1);
}

}  // namespace
