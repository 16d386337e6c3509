// Playback through the test sound server, checked by what its null sink's
// monitor really received.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "support.h"

namespace {

using namespace std::chrono_literals;

class Playback : public ::testing::Test {
protected:
    void SetUp() override {
        if (!getenv("PULSE_SERVER")) GTEST_SKIP() << "no test sound server (run scripts/test.sh)";
        ASSERT_TRUE(session_.ok()) << BASS_ErrorGetCode();
        BASS_SetConfig(BASS_CONFIG_BUFFER, 1000);
        ASSERT_TRUE(capture_.ok());
    }
    double amplitude(const std::vector<float> &stereo, size_t from, size_t frames, unsigned side, double freq) {
        return tone_amplitude(stereo.data() + from * 2, frames, 2, side, freq, MonitorCapture::kRate);
    }
    EngineSession session_{-1};
    MonitorCapture capture_;
};

TEST_F(Playback, EachSideGetsItsToneWithoutGaps) {
    DWORD s = BASS_StreamCreateFile(FALSE, fixture("tone_cbr.mp3").c_str(), 0, 0, BASS_SAMPLE_FLOAT | BASS_STREAM_PRESCAN);
    ASSERT_NE(s, 0u);
    const size_t start = capture_.frames();
    ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
    EXPECT_EQ(BASS_ChannelIsActive(s), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
    capture_.wait(2.0);
    const auto heard = capture_.samples();
    long onset = first_frame_above(heard, start, 440, 0.2);
    ASSERT_GE(onset, 0) << "nothing was heard";
    const size_t window = 882;  // 20 ms
    for (size_t at = onset + 2 * window; at + window < static_cast<size_t>(onset) + 44100; at += window) {
        ASSERT_NEAR(amplitude(heard, at, window, 0, 440), 0.5, 0.08) << "left, at " << at - onset;
        ASSERT_NEAR(amplitude(heard, at, window, 1, 660), 0.5, 0.08) << "right, at " << at - onset;
        ASSERT_LT(amplitude(heard, at, window, 0, 660), 0.08);
    }
    BASS_StreamFree(s);
}

TEST_F(Playback, PauseSilencesAndPlayResumesWhereItPaused) {
    DWORD s = BASS_StreamCreateFile(FALSE, fixture("tone_s16.wav").c_str(), 0, 0, BASS_SAMPLE_FLOAT);
    ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
    std::this_thread::sleep_for(800ms);
    ASSERT_TRUE(BASS_ChannelPause(s));
    EXPECT_EQ(BASS_ChannelIsActive(s), static_cast<DWORD>(BASS_ACTIVE_PAUSED));
    EXPECT_FALSE(BASS_ChannelPause(s));
    std::this_thread::sleep_for(300ms);
    const double paused_at = BASS_ChannelBytes2Seconds(s, BASS_ChannelGetPosition(s));
    EXPECT_NEAR(paused_at, 0.8, 0.15);
    const size_t quiet_from = capture_.frames();
    capture_.wait(0.5);
    EXPECT_NEAR(BASS_ChannelBytes2Seconds(s, BASS_ChannelGetPosition(s)), paused_at, 0.001);
    auto heard = capture_.samples();
    EXPECT_LT(amplitude(heard, quiet_from, capture_.frames() - quiet_from, 0, 440), 0.01) << "silent while paused";

    ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
    std::this_thread::sleep_for(500ms);
    EXPECT_NEAR(BASS_ChannelBytes2Seconds(s, BASS_ChannelGetPosition(s)), paused_at + 0.5, 0.12);
    heard = capture_.samples();
    EXPECT_GE(first_frame_above(heard, quiet_from, 440, 0.2), 0) << "sound again after resuming";
    BASS_StreamFree(s);
}

TEST_F(Playback, TwoChannelsAreMixed) {
    Sine sine{1000};
    DWORD generated = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, sine_proc, &sine);
    DWORD file = BASS_StreamCreateFile(FALSE, fixture("tone_s16.wav").c_str(), 0, 0, 0);
    ASSERT_TRUE(BASS_ChannelPlay(generated, FALSE));
    ASSERT_TRUE(BASS_ChannelPlay(file, FALSE));
    std::this_thread::sleep_for(300ms);
    const size_t from = capture_.frames();
    capture_.wait(0.5);
    auto heard = capture_.samples();
    EXPECT_NEAR(amplitude(heard, from, 11025, 0, 1000), 0.25, 0.05);
    EXPECT_NEAR(amplitude(heard, from, 11025, 0, 440), 0.5, 0.08);
    BASS_StreamFree(generated);
    BASS_StreamFree(file);
}

// A full second is decoded ahead, yet an EQ change is heard at once.
TEST_F(Playback, EqualizerChangeIsHeardWithin150Milliseconds) {
    Sine sine{1000};
    DWORD s = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, sine_proc, &sine);
    HFX band = BASS_ChannelSetFX(s, BASS_FX_PARAMEQ, 1);
    BASS_FXPARAMEQ p{1000, 12, 0};
    BASS_FXSetParameters(band, &p);
    ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
    std::this_thread::sleep_for(600ms);
    const size_t changed_at = capture_.frames();
    p.fGain = 12;
    ASSERT_TRUE(BASS_FXSetParameters(band, &p));
    capture_.wait(0.4);
    auto heard = capture_.samples();
    long louder = first_frame_above(heard, changed_at, 1000, 0.25 * 2.5);
    ASSERT_GE(louder, 0) << "the boost was never heard";
    const double delay_ms = (louder - static_cast<long>(changed_at)) * 1000.0 / MonitorCapture::kRate;
    EXPECT_LT(delay_ms, 150.0);
    BASS_StreamFree(s);
}

TEST_F(Playback, RestartAndReplayAfterTheEnd) {
    DWORD s = BASS_StreamCreateFile(FALSE, fixture("len_2_5s.wav").c_str(), 0, 0, BASS_SAMPLE_FLOAT);
    ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
    std::this_thread::sleep_for(1000ms);
    ASSERT_TRUE(BASS_ChannelPlay(s, TRUE));
    EXPECT_LT(BASS_ChannelBytes2Seconds(s, BASS_ChannelGetPosition(s)), 0.1) << "restart plays from the start";
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (BASS_ChannelIsActive(s) == BASS_ACTIVE_PLAYING && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(BASS_ChannelIsActive(s), static_cast<DWORD>(BASS_ACTIVE_STOPPED));
    std::this_thread::sleep_for(200ms);
    EXPECT_NEAR(BASS_ChannelBytes2Seconds(s, BASS_ChannelGetPosition(s)), 2.5, 0.01);

    const size_t from = capture_.frames();
    ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));  // an ended stream plays again from its start
    EXPECT_EQ(BASS_ChannelIsActive(s), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
    capture_.wait(0.4);
    EXPECT_GE(first_frame_above(capture_.samples(), from, 440, 0.2), 0);
    EXPECT_LT(BASS_ChannelBytes2Seconds(s, BASS_ChannelGetPosition(s)), 0.6);
    BASS_StreamFree(s);
}

TEST_F(Playback, PlayingChannelAnswersWhatIsBeingHeard) {
    DWORD s = BASS_StreamCreateFile(FALSE, fixture("tone_s16.wav").c_str(), 0, 0, BASS_SAMPLE_FLOAT);
    ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
    std::this_thread::sleep_for(500ms);
    DWORD level = BASS_ChannelGetLevel(s);
    EXPECT_NEAR(level & 0xFFFF, 16384, 400);
    EXPECT_GE(BASS_ChannelGetData(s, nullptr, BASS_DATA_AVAILABLE), 2u * 2048 * 4);
    float spectrum[2048];
    ASSERT_EQ(BASS_ChannelGetData(s, spectrum, BASS_DATA_FFT2048 | BASS_DATA_FFT_INDIVIDUAL), 2048u * 4);
    QWORD before = BASS_ChannelGetPosition(s);
    std::this_thread::sleep_for(300ms);
    EXPECT_NEAR(BASS_ChannelBytes2Seconds(s, BASS_ChannelGetPosition(s) - before), 0.3, 0.06)
        << "reading data does not consume it; the position follows real time";
    BASS_StreamFree(s);
}

}  // namespace
