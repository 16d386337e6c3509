// One channel's slow decoding never interrupts another: a tone plays on
// through the test sound server while a second channel's STREAMPROC sleeps
// or a seek reads through a long MP3. Checked in the frames the server
// played: not one 5 ms window of the tone may be silent.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "support.h"

namespace {

constexpr size_t kRate = MonitorCapture::kRate;
constexpr size_t kWindow = kRate / 200;  // 5 ms

class Isolation : public ::testing::Test {
protected:
    void SetUp() override {
        if (!getenv("PULSE_SERVER")) GTEST_SKIP() << "no test sound server (run scripts/test.sh)";
        ASSERT_TRUE(session_.ok()) << BASS_ErrorGetCode();
        ASSERT_TRUE(capture_.ok());
    }
    // Starts the 440 Hz tone; answers the captured frame where it is first heard.
    size_t start_tone() {
        tone_ = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, sine_proc, &sine_);
        EXPECT_NE(tone_, 0u);
        const size_t before = capture_.frames();
        EXPECT_TRUE(BASS_ChannelPlay(tone_, FALSE));
        capture_.wait(0.3);
        const long onset = first_frame_above(capture_.samples(), before, 440, 0.1);
        EXPECT_GE(onset, 0) << "the tone was never heard";
        return onset < 0 ? capture_.frames() : static_cast<size_t>(onset);
    }
    // The 5 ms windows of [from, from + frames) where the tone is not heard:
    // their offsets in ms from `from`.
    std::vector<double> silent_windows(size_t from, size_t frames) const {
        const auto heard = capture_.samples();
        std::vector<double> silent;
        for (size_t at = from; at + kWindow <= from + frames && (at + kWindow) * 2 <= heard.size(); at += kWindow) {
            float peak = 0;
            for (size_t i = at * 2; i < (at + kWindow) * 2; ++i) peak = std::max(peak, std::fabs(heard[i]));
            if (peak < 0.1f) silent.push_back(static_cast<double>(at - from) * 1000.0 / kRate);
        }
        return silent;
    }
    void TearDown() override {
        if (tone_) BASS_StreamFree(tone_);
    }

    EngineSession session_{-1};
    MonitorCapture capture_;
    Sine sine_{440};
    DWORD tone_ = 0;
};

// A STREAMPROC that gives silence and sleeps 300 ms on every fourth call.
struct Sleeper {
    std::atomic<int> calls{0}, sleeps{0};
};

DWORD sleepy_proc(HSTREAM, void *buffer, DWORD length, void *user) {
    auto &s = *static_cast<Sleeper *>(user);
    if (++s.calls % 4 == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ++s.sleeps;
    }
    std::fill_n(static_cast<char *>(buffer), length, 0);
    return length;
}

TEST_F(Isolation, ASleepingStreamProcDoesNotInterruptAnotherChannel) {
    const size_t onset = start_tone();
    Sleeper sleeper;
    DWORD slow = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, sleepy_proc, &sleeper);
    ASSERT_NE(slow, 0u);
    ASSERT_TRUE(BASS_ChannelPlay(slow, FALSE));
    const int sleeps_before = sleeper.sleeps;
    capture_.wait(3.0);
    EXPECT_GE(sleeper.sleeps - sleeps_before, 5) << "the slow stream hardly slept";
    EXPECT_EQ(silent_windows(onset + kRate / 10, 3 * kRate), std::vector<double>{}) << "silent windows (ms)";
    BASS_StreamFree(slow);
}

// A file read through user file procedures from a slow medium: every read
// takes 3 ms, as from a slow disc or a network share.
struct SlowFile {
    FILE *file;
    static void close(void *user) { fclose(static_cast<SlowFile *>(user)->file); }
    static QWORD length(void *user) {
        FILE *f = static_cast<SlowFile *>(user)->file;
        const long at = ftell(f);
        fseek(f, 0, SEEK_END);
        const long end = ftell(f);
        fseek(f, at, SEEK_SET);
        return static_cast<QWORD>(end);
    }
    static DWORD read(void *buffer, DWORD length, void *user) {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        return static_cast<DWORD>(fread(buffer, 1, length, static_cast<SlowFile *>(user)->file));
    }
    static BOOL seek(QWORD offset, void *user) {
        return fseek(static_cast<SlowFile *>(user)->file, static_cast<long>(offset), SEEK_SET) == 0;
    }
};

TEST_F(Isolation, ASeekThroughALongMp3DoesNotInterruptAnotherChannel) {
    const size_t onset = start_tone();
    // Opened without a prescan: the first seek reads through all ten minutes.
    SlowFile file{fopen(fixture("long_10min.mp3").c_str(), "rb")};
    ASSERT_NE(file.file, nullptr);
    const BASS_FILEPROCS procs{SlowFile::close, SlowFile::length, SlowFile::read, SlowFile::seek};
    DWORD mp3 = BASS_StreamCreateFileUser(STREAMFILE_NOBUFFER, BASS_SAMPLE_FLOAT, &procs, &file);
    ASSERT_NE(mp3, 0u) << BASS_ErrorGetCode();
    ASSERT_TRUE(BASS_ChannelPlay(mp3, FALSE));
    capture_.wait(0.2);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(BASS_ChannelSetPosition(mp3, BASS_ChannelSeconds2Bytes(mp3, 540.0)));
    const double seek_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    EXPECT_NEAR(BASS_ChannelBytes2Seconds(mp3, BASS_ChannelGetPosition(mp3)), 540.0, 0.05);
    capture_.wait(0.5);
    EXPECT_EQ(silent_windows(onset + kRate / 10, capture_.frames() - onset - kRate / 10), std::vector<double>{})
        << "silent windows (ms); the seek took " << seek_ms << " ms";
    BASS_StreamFree(mp3);
}

}  // namespace

// A reader of a decoding channel that is held up (here its STREAMPROC
// sleeps, as a reader at idle priority waits for the processor) stalls
// neither the tone nor a free of that channel from another thread: the
// free returns while the read is still in progress.
TEST_F(Isolation, AHeldUpReaderOfADecodingChannelStallsNeitherPlaybackNorItsFree) {
    const size_t onset = start_tone();
    Sleeper sleeper;
    const DWORD decoding = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, sleepy_proc, &sleeper);
    ASSERT_NE(decoding, 0u);
    std::atomic<bool> reading{true};
    std::thread reader([&] {
        while (BASS_ChannelGetLevel(decoding) != static_cast<DWORD>(-1) ||
               BASS_ErrorGetCode() != BASS_ERROR_HANDLE) {
        }
        reading = false;
    });
    while (sleeper.calls % 4 != 0 || sleeper.calls == 0) std::this_thread::yield();  // a sleep has begun
    const int sleeps = sleeper.sleeps;
    EXPECT_TRUE(BASS_StreamFree(decoding));
    EXPECT_EQ(sleeper.sleeps, sleeps) << "the free waited for the read";
    reader.join();
    EXPECT_FALSE(reading);
    capture_.wait(0.5);
    EXPECT_EQ(silent_windows(onset + kRate / 10, capture_.frames() - onset - kRate / 10), std::vector<double>{})
        << "silent windows (ms)";
}
