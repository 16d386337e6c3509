// Playing channels. Positions, pause, restart and mixing are timed by the
// "no sound" device on a manual clock, to the frame, against what it
// consumed; what must reach the sound server is checked in the frames its
// null sink's monitor captured.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "bass_manual_clock.h"
#include "support.h"

namespace {

// Frames per second of every session here, so kRate / 2 is half a second: 22050 frames.
constexpr size_t kRate = 44100;

// Decodes the whole fixture as floats through a decoding stream, the reference that heard frames
// are compared with; the stream is freed at once so it holds no handle during the test.
std::vector<float> source_of(const std::string &name) {
    DWORD s = BASS_StreamCreateFile(FALSE, fixture(name).c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    auto all = decode_all(s);
    BASS_StreamFree(s);
    return all;
}

// Stereo frames [from, from + frames) of `stereo`, silence past its end.
std::vector<float> frames_of(const std::vector<float> &stereo, size_t from, size_t frames) {
    // Zeros first, so frames past the end of `stereo` stay silent: with 3 frames, from 2 and
    // frames 2, out is frame 2 and then one silent frame.
    std::vector<float> out(frames * 2, 0.0f);
    for (size_t i = 0; i < frames * 2 && from * 2 + i < stereo.size(); ++i) out[i] = stereo[from * 2 + i];
    return out;
}

// Concatenation, used to build expected runs such as silence followed by source frames; `a` is
// taken by value and extended.
std::vector<float> operator+(std::vector<float> a, const std::vector<float> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

::testing::AssertionResult same_frames(const std::vector<float> &heard, const std::vector<float> &expected) {
    // Sizes are checked first, so the sample loop never reads past either vector; the message
    // counts frames (floats / 2).
    if (heard.size() != expected.size())
        return ::testing::AssertionFailure() << heard.size() / 2 << " frames heard, " << expected.size() / 2 << " expected";
    // Exact equality: the slightest change to a sample fails. Index i is reported as frame i / 2
    // and side i % 2 (0 left, 1 right).
    for (size_t i = 0; i < heard.size(); ++i)
        if (heard[i] != expected[i])
            return ::testing::AssertionFailure() << "frame " << i / 2 << " side " << i % 2 << ": heard " << heard[i]
                                                 << ", expected " << expected[i];
    return ::testing::AssertionSuccess();
}

class Playing : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(clock_.ok()) << BASS_ErrorGetCode();
        // Set before any stream is opened, since the buffer length applies to streams created
        // afterwards.
        BASS_SetConfig(BASS_CONFIG_BUFFER, 1000);
        // Read from the device's latency; 0 means BASS_GetInfo failed, which the next line
        // rejects.
        buffered_ = clock_.buffered_frames();
        ASSERT_GT(buffered_, 0u);
    }
    static DWORD open(const std::string &name) {
        // A playable stream, not a decoding one. EXPECT rather than ASSERT because this helper
        // returns a value; on failure the name is reported and 0 is returned.
        DWORD s = BASS_StreamCreateFile(FALSE, fixture(name).c_str(), 0, 0, BASS_SAMPLE_FLOAT);
        EXPECT_NE(s, 0u) << name;
        return s;
    }
    ManualClockSession clock_;
    size_t buffered_ = 0;  // frames the device holds: a channel played now is heard after them
};

TEST_F(Playing, AnswersWhatIsBeingHeardAndMovesFrameForFrameWithTheClock) {
    const auto source = source_of("tone_s16.wav");
    DWORD s = open("tone_s16.wav");
    ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
    EXPECT_EQ(position_frames(s), 0u);
    // Advancing exactly buffered_ frames plays only what the device held before the channel
    // started, so it is all silence and the position stays 0.
    const auto lead_in = clock_.advance(buffered_);
    EXPECT_TRUE(same_frames(lead_in, std::vector<float>(buffered_ * 2, 0.0f))) << "what was queued before it played";
    EXPECT_EQ(position_frames(s), 0u);
    EXPECT_TRUE(same_frames(clock_.advance_seconds(0.5), frames_of(source, 0, kRate / 2)));
    const QWORD at = position_frames(s);
    EXPECT_EQ(at, kRate / 2);

    // Low word left, high word right; 16384 is half of the 32768 full scale, a peak of 0.5.
    const DWORD level = BASS_ChannelGetLevel(s);
    EXPECT_NEAR(level & 0xFFFF, 16384, 100);
    EXPECT_NEAR(level >> 16, 16384, 100);
    // At least 2048 stereo float frames (16384 bytes) are available, enough for the FFT and the
    // read below.
    EXPECT_GE(BASS_ChannelGetData(s, nullptr, BASS_DATA_AVAILABLE), 2u * 2048 * 4);
    float spectrum[2048];
    // 2048 floats of 4 bytes: FFT_INDIVIDUAL gives each of the two sides its own 1024 bins.
    ASSERT_EQ(BASS_ChannelGetData(s, spectrum, BASS_DATA_FFT2048 | BASS_DATA_FFT_INDIVIDUAL), 2048u * 4);
    std::vector<float> next(2048 * 2);
    // 2048 * 8 bytes is 2048 stereo float frames.
    ASSERT_EQ(BASS_ChannelGetData(s, next.data(), 2048 * 8 | BASS_DATA_FLOAT), 2048u * 8);
    EXPECT_EQ(position_frames(s), at) << "reading data consumes none of it";
    EXPECT_TRUE(same_frames(clock_.advance(2048), next)) << "the data read is what is heard next";

    // 13230 frames is 0.3 s; the position must advance by exactly the frames played.
    clock_.advance(13230);
    EXPECT_EQ(position_frames(s), at + 2048 + 13230);
    BASS_StreamFree(s);
}

TEST_F(Playing, PauseSilencesAndPlayResumesWhereItPaused) {
    const auto source = source_of("tone_s16.wav");
    DWORD s = open("tone_s16.wav");
    ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
    clock_.advance_seconds(0.8);
    const QWORD paused_call = position_frames(s);
    ASSERT_TRUE(BASS_ChannelPause(s));
    EXPECT_EQ(BASS_ChannelIsActive(s), static_cast<DWORD>(BASS_ACTIVE_PAUSED));
    // A second pause on a paused channel fails with BASS_ERROR_ALREADY.
    EXPECT_FALSE(BASS_ChannelPause(s));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);

    // What was mixed before the pause is still heard, then silence.
    auto heard = clock_.advance_seconds(0.3);
    const QWORD paused_at = position_frames(s);
    // Frames still heard after the pause call, already mixed into what the device held; so at most
    // buffered_.
    const size_t tail = paused_at - paused_call;
    ASSERT_LE(tail, buffered_);
    EXPECT_TRUE(same_frames(heard, frames_of(source, paused_call, tail) + std::vector<float>(heard.size() - tail * 2)));
    heard = clock_.advance_seconds(0.5);
    EXPECT_TRUE(same_frames(heard, std::vector<float>(heard.size()))) << "silent while paused";
    EXPECT_EQ(position_frames(s), paused_at);

    // Resumed: after what was queued meanwhile, the very next frame.
    ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
    heard = clock_.advance_seconds(0.5);
    // Frames of the source heard since resuming; the frames before them are the silence queued
    // while paused.
    const size_t resumed = position_frames(s) - paused_at;
    ASSERT_LE(resumed, heard.size() / 2);
    const size_t lead = heard.size() / 2 - resumed;
    EXPECT_LE(lead, buffered_);
    EXPECT_TRUE(same_frames(heard, std::vector<float>(lead * 2) + frames_of(source, paused_at, resumed)));
    BASS_StreamFree(s);
}

// Sync callback: each end raises the atomic counter passed as `user`. The position and state it
// reads are discarded.
void count_end(HSYNC, DWORD channel, DWORD, void *user) {
    // Calls back into the engine while the clock waits for this thread.
    BASS_ChannelGetPosition(channel);
    BASS_ChannelIsActive(channel);
    ++*static_cast<std::atomic<int> *>(user);
}

TEST_F(Playing, RestartAndReplayAfterTheEnd) {
    const auto source = source_of("len_2_5s.wav");
    // Stereo floats, so half the float count is the length in frames.
    const size_t length = source.size() / 2;
    DWORD s = open("len_2_5s.wav");
    std::atomic<int> ends{0};
    ASSERT_NE(BASS_ChannelSetSync(s, BASS_SYNC_END, 0, count_end, &ends), 0u);
    ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
    clock_.advance_seconds(1.0);
    const QWORD before = position_frames(s);
    ASSERT_TRUE(BASS_ChannelPlay(s, TRUE));
    EXPECT_EQ(position_frames(s), 0u) << "restart plays from the start";
    auto heard = clock_.advance_seconds(0.5);
    QWORD at = position_frames(s);
    ASSERT_LE(at, heard.size() / 2);
    // Frames that were already mixed from `before` and still play before the restarted audio.
    size_t lead = heard.size() / 2 - at;  // mixed before the restart
    EXPECT_LE(lead, buffered_);
    EXPECT_TRUE(same_frames(heard, frames_of(source, before, lead) + frames_of(source, 0, at)));

    // At most 0.5 s was played since the restart, so 2.5 s more reaches the end of the 2.5 s file.
    heard = clock_.advance_seconds(2.5);
    EXPECT_EQ(BASS_ChannelIsActive(s), static_cast<DWORD>(BASS_ACTIVE_STOPPED));
    EXPECT_EQ(position_frames(s), length);
    // Exactly one end sync, even though the stream was restarted before ending.
    EXPECT_EQ(ends.load(), 1);
    // Frames remaining from `at` to the end; everything heard after them is silence.
    const size_t played = length - at;
    ASSERT_LE(played, heard.size() / 2);
    EXPECT_TRUE(same_frames(heard, frames_of(source, at, played) + std::vector<float>(heard.size() - played * 2)))
        << "to the last frame, then silence";

    // FALSE here, yet the position is 0: play after the end starts over.
    ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));  // an ended stream plays again from its start
    EXPECT_EQ(BASS_ChannelIsActive(s), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
    EXPECT_EQ(position_frames(s), 0u);
    heard = clock_.advance_seconds(0.4);
    at = position_frames(s);
    ASSERT_LE(at, heard.size() / 2);
    lead = heard.size() / 2 - at;
    EXPECT_LE(lead, buffered_);
    EXPECT_TRUE(same_frames(heard, std::vector<float>(lead * 2) + frames_of(source, 0, at)));
    BASS_StreamFree(s);
}

TEST_F(Playing, TwoChannelsAreAddedFrameForFrame) {
    // `reference` starts at the same phase and frequency, so it regenerates exactly the samples
    // the stream produced.
    Sine sine{1000}, reference{1000};
    DWORD generated = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, sine_proc, &sine);
    DWORD file = open("tone_s16.wav");
    ASSERT_TRUE(BASS_ChannelPlay(generated, FALSE));
    ASSERT_TRUE(BASS_ChannelPlay(file, FALSE));
    const auto heard = clock_.advance_seconds(0.5);
    const size_t at = position_frames(file);
    // Equal positions mean both channels were first mixed in the same block, so one lead of
    // silence precedes both.
    ASSERT_EQ(position_frames(generated), at) << "both started in the same block";
    ASSERT_LE(at, heard.size() / 2);
    std::vector<float> sum(at * 2);
    // sine_proc writes length / 8 frames, so at * 2 floats come out as `at` frames.
    sine_proc(0, sum.data(), static_cast<DWORD>(sum.size() * sizeof(float)), &reference);
    const auto tone = source_of("tone_s16.wav");
    for (size_t i = 0; i < sum.size(); ++i) sum[i] += tone[i];
    // The mix must be the exact float sum of the two channels, after the same lead of silence.
    EXPECT_TRUE(same_frames(heard, std::vector<float>(heard.size() - sum.size()) + sum));
    BASS_StreamFree(generated);
    BASS_StreamFree(file);
}

// Through the test sound server, in the frames it received.
class Heard : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipped, not failed, when PULSE_SERVER is unset.
        if (!getenv("PULSE_SERVER")) GTEST_SKIP() << "no test sound server (run scripts/test.sh)";
        ASSERT_TRUE(session_.ok()) << BASS_ErrorGetCode();
        BASS_SetConfig(BASS_CONFIG_BUFFER, 1000);
        ASSERT_TRUE(capture_.ok());
    }
    static double amplitude(const std::vector<float> &stereo, size_t from, size_t frames, unsigned side, double freq) {
        // Strength of the `freq` tone on one side of interleaved stereo, over `frames` frames
        // starting at frame `from`, at the capture rate.
        return tone_amplitude(stereo.data() + from * 2, frames, 2, side, freq, MonitorCapture::kRate);
    }
    // Device -1 is BASS's default output device.
    EngineSession session_{-1};
    MonitorCapture capture_;
};

TEST_F(Heard, EachSideGetsItsTone) {
    DWORD s = BASS_StreamCreateFile(FALSE, fixture("tone_cbr.mp3").c_str(), 0, 0, BASS_SAMPLE_FLOAT | BASS_STREAM_PRESCAN);
    ASSERT_NE(s, 0u);
    const size_t start = capture_.frames();
    ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
    EXPECT_EQ(BASS_ChannelIsActive(s), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
    // Waits for 1.5 s (66150 frames) delivered after playback started.
    const Delivered got = wait_delivered(capture_, start, 3 * kRate / 2);
    const auto &heard = got.samples;
    // First frame where the left 440 Hz tone rises above 0.2.
    const long onset = first_frame_above(heard, 0, 440, 0.2);
    ASSERT_GE(onset, 0) << "nothing was heard";
    const size_t window = 882;  // 20 ms
    // A full second after the onset must have been delivered for the loop below.
    ASSERT_GE(heard.size() / 2, onset + kRate);
    // 20 ms windows, skipping the first two (40 ms) after the onset.
    for (size_t at = onset + 2 * window; at + window < onset + kRate; at += window) {
        // Where the server ran dry it also skips what it was late for.
        if (got.captured[at + window - 1] - got.captured[at] != window - 1) continue;
        ASSERT_NEAR(amplitude(heard, at, window, 0, 440), 0.5, 0.08) << "left, at " << at - onset;
        ASSERT_NEAR(amplitude(heard, at, window, 1, 660), 0.5, 0.08) << "right, at " << at - onset;
        // The right side's 660 Hz tone must not leak into the left.
        ASSERT_LT(amplitude(heard, at, window, 0, 660), 0.08);
    }
    BASS_StreamFree(s);
}

// A full second is decoded ahead, yet an EQ change is heard after at most
// 150 ms of what was mixed before it.
TEST_F(Heard, EqualizerChangeIsHeardWithin150Milliseconds) {
    Sine sine{1000};
    DWORD s = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, sine_proc, &sine);
    HFX band = BASS_ChannelSetFX(s, BASS_FX_PARAMEQ, 1);
    // Centre 1000 Hz, bandwidth 12, gain 0 dB: the band starts out flat.
    BASS_FXPARAMEQ p{1000, 12, 0};
    BASS_FXSetParameters(band, &p);
    const size_t start = capture_.frames();
    ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
    // Plays 0.6 s (26460 frames) before the change.
    wait_delivered(capture_, start, kRate * 6 / 10);
    const size_t changed_at = capture_.frames();
    // +12 dB raises the 0.25 sine to about 1.0; the threshold of 0.625 lies between the two
    // levels.
    p.fGain = 12;
    ASSERT_TRUE(BASS_FXSetParameters(band, &p));
    const auto heard = wait_delivered(capture_, changed_at, kRate * 4 / 10).samples;
    const long louder = first_frame_above(heard, 0, 1000, 0.25 * 2.5);
    ASSERT_GE(louder, 0) << "the boost was never heard";
    // Frames converted to ms; 150 ms is 6615 frames of delivered audio, with the server's silent
    // runs not counted.
    EXPECT_LT(louder * 1000.0 / kRate, 150.0);
    BASS_StreamFree(s);
}

}  // namespace
