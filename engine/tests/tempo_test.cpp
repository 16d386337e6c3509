// Tempo streams: made on decoding channels, they keep the source's format,
// length and positions at any tempo, change tempo, rate and pitch as asked,
// and (playing) move at their speed and are heard changing at once, with no
// gap and nothing old after a seek.
#include <gtest/gtest.h>

#include <cmath>

#include "bass_addons.h"
#include "support.h"

namespace {

constexpr double kRate = 44100;
constexpr DWORD kDecodeFloat = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;

class Tempo : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(session_.ok()); }

    static DWORD open_tempo(const std::string &name, DWORD tempo_flags, DWORD source_flags = kDecodeFloat) {
        DWORD source = BASS_StreamCreateFile(FALSE, fixture(name).c_str(), 0, 0, source_flags | BASS_STREAM_PRESCAN);
        EXPECT_NE(source, 0u);
        DWORD tempo = BASS_FX_TempoCreate(source, tempo_flags | BASS_FX_FREESOURCE);
        EXPECT_NE(tempo, 0u);
        return tempo;
    }
    static double seconds(DWORD h, QWORD bytes) { return BASS_ChannelBytes2Seconds(h, bytes); }
    static double position(DWORD h) { return seconds(h, BASS_ChannelGetPosition(h)); }
    static std::vector<float> take(DWORD h, double secs) {
        std::vector<float> out(static_cast<size_t>(secs * kRate) * 2);
        const DWORD bytes = static_cast<DWORD>(out.size() * sizeof(float));
        DWORD got = BASS_ChannelGetData(h, out.data(), bytes | BASS_DATA_FLOAT);
        out.resize(got == static_cast<DWORD>(-1) ? 0 : got / sizeof(float));
        return out;
    }

    EngineSession session_{0};
};

TEST_F(Tempo, WrapsOnlyDecodingChannelsAndTakesTheirFormatAndLength) {
    DWORD playing = BASS_StreamCreateFile(FALSE, fixture("tone_s16.wav").c_str(), 0, 0, 0);
    EXPECT_EQ(BASS_FX_TempoCreate(playing, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DECODE);
    EXPECT_EQ(BASS_FX_TempoCreate(0, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);

    struct Case {
        const char *file;
        DWORD flags;
    };
    for (const Case &c : {Case{"tone_s16.wav", BASS_STREAM_DECODE}, Case{"tone_mono.wav", kDecodeFloat},
                          Case{"tone_cbr.mp3", kDecodeFloat}}) {
        SCOPED_TRACE(c.file);
        DWORD source = BASS_StreamCreateFile(FALSE, fixture(c.file).c_str(), 0, 0, c.flags | BASS_STREAM_PRESCAN);
        DWORD tempo = BASS_FX_TempoCreate(source, BASS_SAMPLE_FLOAT);  // asks for floats; the source decides
        ASSERT_NE(tempo, 0u);
        BASS_CHANNELINFO s, t;
        ASSERT_TRUE(BASS_ChannelGetInfo(source, &s));
        ASSERT_TRUE(BASS_ChannelGetInfo(tempo, &t));
        EXPECT_EQ(t.freq, s.freq);
        EXPECT_EQ(t.chans, s.chans);
        EXPECT_EQ(t.ctype, s.ctype);
        EXPECT_EQ(t.flags & (BASS_SAMPLE_FLOAT | BASS_SAMPLE_8BITS), s.flags & (BASS_SAMPLE_FLOAT | BASS_SAMPLE_8BITS));
        EXPECT_EQ(BASS_ChannelGetLength(tempo), BASS_ChannelGetLength(source));
        // Without BASS_FX_FREESOURCE the source outlives the tempo stream.
        EXPECT_TRUE(BASS_StreamFree(tempo));
        EXPECT_TRUE(BASS_ChannelGetInfo(source, &s));
        EXPECT_TRUE(BASS_StreamFree(source));
    }

    DWORD source = BASS_StreamCreateFile(FALSE, fixture("tone_s16.wav").c_str(), 0, 0, BASS_STREAM_DECODE);
    DWORD tempo = BASS_FX_TempoCreate(source, BASS_FX_FREESOURCE);
    ASSERT_TRUE(BASS_ChannelPlay(tempo, FALSE));
    EXPECT_TRUE(BASS_StreamFree(tempo));
    BASS_CHANNELINFO info;
    EXPECT_FALSE(BASS_ChannelGetInfo(source, &info));  // freed with it
}

TEST_F(Tempo, OutputLengthIsExactAndEndsWhereTheSourceEnds) {
    for (auto [tempo_percent, expected] : {std::pair{25.0f, 8.0}, {-30.0f, 10.0 / 0.7}, {0.0f, 10.0}}) {
        SCOPED_TRACE(tempo_percent);
        DWORD tempo = open_tempo("len_10s.wav", BASS_STREAM_DECODE);
        ASSERT_TRUE(BASS_FX_TempoSet(tempo, tempo_percent, 0, BASS_FX_TEMPO_UNCHANGED));
        auto out = decode_all(tempo);
        EXPECT_NEAR(out.size() / 2 / kRate, expected, 0.020);
        EXPECT_EQ(BASS_ChannelGetPosition(tempo), BASS_ChannelGetLength(tempo));
        EXPECT_EQ(BASS_ChannelIsActive(tempo), static_cast<DWORD>(BASS_ACTIVE_STOPPED));
        BASS_StreamFree(tempo);
    }
}

TEST_F(Tempo, PositionsStayInSourceTimeAcrossChangesAndPitchStays) {
    DWORD tempo = open_tempo("len_10s.wav", BASS_STREAM_DECODE);
    double expected = 0;
    std::vector<float> all;
    for (auto [percent, secs] : {std::pair{0.0f, 0.5}, {25.0f, 2.0}, {-20.0f, 1.0}, {0.0f, 1.0}, {30.0f, 1.5}}) {
        SCOPED_TRACE(percent);
        ASSERT_TRUE(BASS_FX_TempoSet(tempo, percent, 0, BASS_FX_TEMPO_UNCHANGED));
        auto out = take(tempo, secs);
        all.insert(all.end(), out.begin(), out.end());
        expected += secs * (1 + percent / 100.0);
        EXPECT_NEAR(position(tempo), expected, 0.030);
        // The 440 Hz tone stays at 440 Hz.
        const size_t tail = static_cast<size_t>(0.2 * kRate);
        const float *last = out.data() + out.size() - tail * 2;
        EXPECT_NEAR(tone_amplitude(last, tail, 2, 0, 440, kRate), 0.5, 0.1);
        EXPECT_LT(tone_amplitude(last, tail, 2, 0, 440 * (1 + percent / 100.0) + 40, kRate), 0.05);
    }
    // No click where the stretcher came in or the tempo changed: a 440 Hz
    // sine of 0.5 moves at most 0.031 from one sample to the next.
    float largest_step = 0;
    for (size_t i = 2; i < all.size(); i += 2) largest_step = std::max(largest_step, std::fabs(all[i] - all[i - 2]));
    EXPECT_LT(largest_step, 0.06);
}

// Back at normal tempo the stretcher leaves the path: what follows is the
// source itself, sample for sample, at the position reported.
TEST_F(Tempo, BackAtNormalTempoTheSourcePlaysUntouched) {
    const DWORD source = BASS_StreamCreateFile(FALSE, fixture("chirp_f32.wav").c_str(), 0, 0, kDecodeFloat);
    const auto original = decode_all(source);
    BASS_StreamFree(source);
    DWORD tempo = open_tempo("chirp_f32.wav", BASS_STREAM_DECODE);
    ASSERT_TRUE(BASS_FX_TempoSet(tempo, 25, 0, BASS_FX_TEMPO_UNCHANGED));
    take(tempo, 0.8);
    ASSERT_TRUE(BASS_FX_TempoSet(tempo, 0, 0, BASS_FX_TEMPO_UNCHANGED));
    take(tempo, 0.5);  // the stretcher's delay plays out and fades into the source
    const size_t at = static_cast<size_t>(BASS_ChannelGetPosition(tempo) / 8);
    const auto out = take(tempo, 0.3);
    ASSERT_GE(original.size(), (at + out.size() / 2) * 2);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], original[at * 2 + i]) << "sample " << i;
}

TEST_F(Tempo, RateChangesSpeedAndPitchTogetherAndUnchangedValuesStay) {
    DWORD tempo = open_tempo("len_10s.wav", BASS_STREAM_DECODE);
    ASSERT_TRUE(BASS_FX_TempoSet(tempo, 10, 0, BASS_FX_TEMPO_UNCHANGED));
    ASSERT_TRUE(BASS_FX_TempoSet(tempo, BASS_FX_TEMPO_UNCHANGED, 88200, BASS_FX_TEMPO_UNCHANGED));
    ASSERT_TRUE(BASS_FX_TempoSet(tempo, BASS_FX_TEMPO_UNCHANGED, 0, BASS_FX_TEMPO_UNCHANGED));
    auto out = take(tempo, 2);
    const size_t tail = static_cast<size_t>(0.5 * kRate);
    EXPECT_NEAR(tone_amplitude(out.data() + out.size() - tail * 2, tail, 2, 0, 880, kRate), 0.5, 0.1);
    EXPECT_NEAR(position(tempo), 2 * 2 * 1.1, 0.03);  // rate x2 and the tempo of +10 % kept

    for (auto [t, r, p] : {std::tuple{-96.0f, 0.0f, 0.0f}, {5001.0f, 0.0f, 0.0f}, {0.0f, 50.0f, 0.0f},
                           {0.0f, 0.0f, 61.0f}, {NAN, 0.0f, 0.0f}}) {
        EXPECT_FALSE(BASS_FX_TempoSet(tempo, t, r, p));
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    }
    DWORD plain = BASS_StreamCreateFile(FALSE, fixture("tone_s16.wav").c_str(), 0, 0, BASS_STREAM_DECODE);
    EXPECT_FALSE(BASS_FX_TempoSet(plain, 10, 0, 0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

TEST_F(Tempo, SeekingLandsInSourceTimeAndClearsTheStretcher) {
    DWORD tempo = open_tempo("two_tones.wav", BASS_STREAM_DECODE);
    ASSERT_TRUE(BASS_FX_TempoSet(tempo, 20, 0, BASS_FX_TEMPO_UNCHANGED));
    take(tempo, 1);
    ASSERT_TRUE(BASS_ChannelSetPosition(tempo, BASS_ChannelSeconds2Bytes(tempo, 4.0)));
    EXPECT_NEAR(position(tempo), 4.0, 0.001);
    auto out = take(tempo, 0.5);
    // From the first block on: the 880 Hz half, nothing of the 440 Hz one.
    const size_t block = 2205;
    EXPECT_LT(tone_amplitude(out.data(), block, 2, 0, 440, kRate), 0.01);
    EXPECT_NEAR(tone_amplitude(out.data() + block * 2, block, 2, 0, 880, kRate), 0.5, 0.1);
    EXPECT_NEAR(position(tempo), 4.0 + 0.5 * 1.2, 0.03);
}

// Playing, on the manual clock: the speed in source frames per frame heard,
// a change heard from the first block mixed after it, no gap, and nothing
// of the old place once a seek is heard.
class TempoPlaying : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(clock_.ok());
        BASS_SetConfig(BASS_CONFIG_BUFFER, 1000);
        BASS_INFO info;
        ASSERT_TRUE(BASS_GetInfo(&info));
        buffered_ = info.latency * static_cast<size_t>(kRate) / 1000;
    }
    static DWORD open_playing(const std::string &name) {
        DWORD source = BASS_StreamCreateFile(FALSE, fixture(name).c_str(), 0, 0, kDecodeFloat | BASS_STREAM_PRESCAN);
        DWORD tempo = BASS_FX_TempoCreate(source, BASS_FX_FREESOURCE);
        EXPECT_NE(tempo, 0u);
        return tempo;
    }
    ManualClockSession clock_;
    size_t buffered_ = 0;  // frames the device holds: what is mixed now is heard after them
    static constexpr size_t kBlock = 441;  // the mixer's block
};

TEST_F(TempoPlaying, MovesThroughTheSourceAtItsSpeedFrameForFrame) {
    struct Case {
        float tempo, rate;
        double speed;
    };
    // The last one runs the stretcher at normal speed (rate x2, tempo -50 %).
    for (const Case &c : {Case{0, 0, 1.0}, {25, 0, 1.25}, {-30, 0, 0.7}, {0, 88200, 2.0}, {-50, 88200, 1.0}}) {
        SCOPED_TRACE(testing::Message() << "tempo " << c.tempo << ", rate " << c.rate);
        DWORD tempo = open_playing("len_10s.wav");
        ASSERT_TRUE(BASS_ChannelPlay(tempo, FALSE));
        clock_.advance_seconds(0.3);
        ASSERT_TRUE(BASS_FX_TempoSet(tempo, c.tempo, c.rate, BASS_FX_TEMPO_UNCHANGED));
        clock_.advance_seconds(0.2);  // the change and the audio the stretcher held have been heard
        const QWORD from = position_frames(tempo);
        clock_.advance_seconds(1.0);
        EXPECT_NEAR(static_cast<double>(position_frames(tempo) - from), kRate * c.speed, 0.5);  // to the frame
        BASS_StreamFree(tempo);
    }
}

TEST_F(TempoPlaying, ChangesAreHeardAtOnceWithoutGapsAndSeeksLeaveNothingOld) {
    DWORD tempo = open_playing("two_tones.wav");
    ASSERT_TRUE(BASS_ChannelPlay(tempo, FALSE));
    auto heard = clock_.advance_seconds(0.6);
    const size_t changed_at = heard.size() / 2;
    ASSERT_TRUE(BASS_FX_TempoSet(tempo, 10, 0, 12));  // an octave up: 440 Hz is heard as 880 Hz
    auto more = clock_.advance_seconds(0.6);
    heard.insert(heard.end(), more.begin(), more.end());
    const size_t seek_at = heard.size() / 2;
    ASSERT_TRUE(BASS_ChannelSetPosition(tempo, BASS_ChannelSeconds2Bytes(tempo, 4.0)));  // 880 Hz, heard as 1760
    more = clock_.advance_seconds(0.6);
    heard.insert(heard.end(), more.begin(), more.end());
    BASS_StreamFree(tempo);

    // Both are mixed from the first block after the call: heard once what
    // the device held has played (plus the 5 ms window that detects them).
    const long octave = first_frame_above(heard, changed_at, 880, 0.3);
    ASSERT_GE(octave, 0);
    EXPECT_LE(static_cast<size_t>(octave) - changed_at, buffered_ + kBlock);
    const long moved = first_frame_above(heard, seek_at, 1760, 0.3);
    ASSERT_GE(moved, 0);
    EXPECT_LE(static_cast<size_t>(moved) - seek_at, buffered_ + kBlock);
    for (size_t at = buffered_; at + 220 <= heard.size() / 2; at += 220) {
        float peak = 0;
        for (size_t i = at; i < at + 220; ++i) peak = std::max(peak, std::fabs(heard[i * 2]));
        ASSERT_GT(peak, 0.1) << "gap at " << (at - buffered_) / kRate << " s";
    }
    for (size_t at = static_cast<size_t>(moved) + kBlock; at + kBlock <= heard.size() / 2; at += kBlock)
        ASSERT_LT(tone_amplitude(heard.data() + at * 2, kBlock, 2, 0, 880, kRate), 0.05)
            << "old audio at " << (at - moved) / kRate << " s after the seek was heard";
}

// Through the test sound server, in the frames it received: the change and
// the seek are heard after at most 150 ms of what was mixed before them
// although a second is decoded ahead, and nothing old after the seek.
class TempoHeard : public ::testing::Test {
protected:
    void SetUp() override {
        if (!getenv("PULSE_SERVER")) GTEST_SKIP() << "no test sound server (run scripts/test.sh)";
        ASSERT_TRUE(session_.ok());
        BASS_SetConfig(BASS_CONFIG_BUFFER, 1000);
        ASSERT_TRUE(capture_.ok());
    }
    EngineSession session_{-1};
    MonitorCapture capture_;
};

TEST_F(TempoHeard, ChangesAndSeeksAreHeardWithin150MillisecondsAndNothingOldAfter) {
    DWORD source = BASS_StreamCreateFile(FALSE, fixture("two_tones.wav").c_str(), 0, 0,
                                         kDecodeFloat | BASS_STREAM_PRESCAN);
    DWORD tempo = BASS_FX_TempoCreate(source, BASS_FX_FREESOURCE);
    ASSERT_NE(tempo, 0u);
    const size_t start = capture_.frames();
    ASSERT_TRUE(BASS_ChannelPlay(tempo, FALSE));
    wait_delivered(capture_, start, static_cast<size_t>(0.6 * kRate));
    const size_t changed_at = capture_.frames();
    ASSERT_TRUE(BASS_FX_TempoSet(tempo, 10, 0, 12));  // 440 Hz heard as 880 Hz
    wait_delivered(capture_, changed_at, static_cast<size_t>(0.6 * kRate));
    const size_t seek_at = capture_.frames();
    ASSERT_TRUE(BASS_ChannelSetPosition(tempo, BASS_ChannelSeconds2Bytes(tempo, 4.0)));  // 880 Hz, heard as 1760
    const Delivered after = wait_delivered(capture_, changed_at, static_cast<size_t>(1.2 * kRate));
    BASS_StreamFree(tempo);
    const auto &heard = after.samples;

    const long octave = first_frame_above(heard, 0, 880, 0.3);
    ASSERT_GE(octave, 0);
    EXPECT_LT(octave / kRate, 0.150);
    const size_t seek = after.before(seek_at);
    const long moved = first_frame_above(heard, seek, 1760, 0.3);
    ASSERT_GE(moved, 0);
    EXPECT_LT((moved - static_cast<long>(seek)) / kRate, 0.150);
    for (size_t at = static_cast<size_t>(moved) + 441; at + 441 <= heard.size() / 2; at += 441)
        ASSERT_LT(tone_amplitude(heard.data() + at * 2, 441, 2, 0, 880, kRate), 0.05)
            << "old audio at " << (at - moved) / kRate << " s after the seek was heard";
}

}  // namespace
