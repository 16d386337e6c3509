// Handles freed on one thread while other threads use them: every call
// fails cleanly or works, nothing crashes. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "bass_addons.h"
#include "bass_manual_clock.h"
#include "support.h"

namespace {

void keep_dsp(HDSP, DWORD, void *buffer, DWORD length, void *) {
    auto *s = static_cast<float *>(buffer);
    for (DWORD i = 0; i < length / 4; ++i) s[i] *= 0.5f;
}

TEST(Threads, ChannelsFreedWhileOtherThreadsUseThem) {
    EngineSession session(0);
    ASSERT_TRUE(session.ok());
    BASS_SetConfig(BASS_CONFIG_FLOATDSP, 1);
    const std::string files[] = {fixture("tone_cbr.mp3"), fixture("tone_s16.wav"), fixture("tone.ogg")};
    // This is the one handle all user threads read. The main thread overwrites it only when the
    // next stream exists, so after a free the threads keep calling the freed handle until then.
    std::atomic<DWORD> current{0};
    std::atomic<bool> stop{false};
    // The final EXPECT_GT needs this count above zero, which shows the race with a freed handle
    // actually happened at least once.
    std::atomic<int> handle_errors{0};

    std::vector<std::thread> users;
    // Each of the three threads has one role, chosen by `t`: 0 reads state, 1 drives the
    // transport, 2 adds effects and DSPs.
    for (int t = 0; t < 3; ++t) {
        users.emplace_back([&, t] {
            // FFT1024 returns 512 floats, so 2048 leaves room to spare.
            float buffer[2048];
            // These are the centre in Hz, the bandwidth in semitones and the gain in dB of the
            // parametric EQ.
            BASS_FXPARAMEQ eq{1000, 12, 6};
            while (!stop) {
                DWORD h = current.load();
                switch (t) {
                case 0:
                    BASS_ChannelGetPosition(h);
                    BASS_ChannelGetLevel(h);
                    BASS_ChannelGetData(h, buffer, BASS_DATA_FFT1024);
                    BASS_ChannelIsActive(h);
                    break;
                case 1:
                    BASS_ChannelPlay(h, FALSE);
                    // This offset is in bytes. For stereo float at 44100 Hz, 4410 * 8 bytes is
                    // 4410 frames, a tenth of a second.
                    BASS_ChannelSetPosition(h, 4410 * 8);
                    BASS_ChannelPause(h);
                    BASS_ChannelPlay(h, TRUE);
                    break;
                default:
                    // The effect stays on the channel until the stream is freed, so effects pile
                    // up on each stream during its 15 ms life.
                    if (HFX fx = BASS_ChannelSetFX(h, BASS_FX_PARAMEQ, 1)) BASS_FXSetParameters(fx, &eq);
                    // The DSP is removed at once when it was added. `d` is 0 when `h` was already
                    // freed.
                    if (HDSP d = BASS_ChannelSetDSP(h, keep_dsp, nullptr, 2)) BASS_ChannelRemoveDSP(h, d);
                    break;
                }
                // The error code belongs to the calling thread, and only the last call of the
                // round is checked.
                if (BASS_ErrorGetCode() == BASS_ERROR_HANDLE) ++handle_errors;
            }
        });
    }
    // The main loop is bounded by time, not by count, so the number of streams depends on how fast
    // the machine is.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        // `i % 3` cycles through the MP3, WAV and OGG fixtures in turn.
        DWORD h = BASS_StreamCreateFile(FALSE, files[i % 3].c_str(), 0, 0, BASS_SAMPLE_FLOAT);
        ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
        BASS_ChannelPlay(h, FALSE);
        // The handle is published only after play, so the users meet it playing first and freed
        // later.
        current = h;
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        EXPECT_TRUE(BASS_StreamFree(h));
    }
    stop = true;
    for (auto &u : users) u.join();
    EXPECT_GT(handle_errors.load(), 0) << "some calls met freed handles";
}

// Tempo streams and the add-on's effects, changed from other threads while
// the mixer plays them and the main thread frees them with their sources.
TEST(Threads, TempoStreamsAndEffectsChangedWhilePlayingAndFreed) {
    EngineSession session(0);
    ASSERT_TRUE(session.ok());
    std::atomic<DWORD> current{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> users;
    users.emplace_back([&] {
        for (int i = 0; !stop; ++i) {
            DWORD h = current.load();
            // The first argument cycles from -30 (i = 0) to 29 (i = 59) and then wraps.
            BASS_FX_TempoSet(h, static_cast<float>(i % 60 - 30), 0, BASS_FX_TEMPO_UNCHANGED);
            BASS_ChannelGetPosition(h);
        }
    });
    users.emplace_back([&] {
        // The thread cycles through these ten effect types, one per iteration.
        const int types[] = {2, 3, 6, 7, 9, 10, 11, 12, 13, 14};
        float record[8];
        for (int i = 0; !stop; ++i) {
            DWORD h = current.load();
            const int type = types[i % 10];
            BASS_FX_DSP_Set(h, type, 1);
            // It writes back exactly what it read, so only the locking between get and set is
            // exercised, not new values.
            if (BASS_FX_DSP_GetParameters(h, type, record)) BASS_FX_DSP_SetParameters(h, type, record);
            // Every third iteration removes the type again, so set, get and remove interleave with
            // frees on the main thread.
            if (i % 3 == 0) BASS_FX_DSP_Remove(h, type);
        }
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        // The sources are decode-only because the tempo stream pulls their data; odd `i` uses the
        // MP3 and even `i` the WAV.
        DWORD source = BASS_StreamCreateFile(FALSE, fixture(i % 2 ? "tone_cbr.mp3" : "tone_s16.wav").c_str(), 0, 0,
                                             BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        DWORD tempo = BASS_FX_TempoCreate(source, BASS_FX_FREESOURCE);
        ASSERT_NE(tempo, 0u) << BASS_ErrorGetCode();
        BASS_ChannelPlay(tempo, FALSE);
        current = tempo;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        // Every fourth stream also seeks while the other threads are touching it, just before it
        // is freed.
        if (i % 4 == 0) BASS_ChannelSetPosition(tempo, 0);
        EXPECT_TRUE(BASS_StreamFree(tempo));
        BASS_CHANNELINFO info;
        EXPECT_FALSE(BASS_ChannelGetInfo(source, &info)) << "the source goes with its tempo stream";
    }
    stop = true;
    for (auto &u : users) u.join();
}

// Waits until `counter` passes `from`, for at most ten seconds.
bool passes(const std::atomic<int> &counter, int from) {
    // Callers pass the counter's current value as `from`, so this waits for at least one more
    // increment.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (counter.load() <= from && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    return counter.load() > from;
}

// The manual clock driven from one thread while another plays, frees the
// device and opens it again: every step answers, none waits for ever on a
// mixer that is gone.
TEST(Threads, ManualClockDrivenWhileTheDeviceIsFreedAndOpened) {
    std::atomic<bool> stop{false};
    std::atomic<int> advanced{0}, refused{0}, wrong_errors{0};
    std::thread driver([&] {
        // This holds 882 pairs of floats, which is 20 ms of two channels at 44100 Hz.
        std::vector<float> heard(882 * 2);
        while (!stop) {
            // A failure must carry BASS_ERROR_INIT, meaning no device; any other error is counted
            // as wrong.
            if (tw_clock_advance(882, heard.data()) != static_cast<DWORD>(-1))
                ++advanced;
            else if (BASS_ErrorGetCode() == BASS_ERROR_INIT)
                ++refused;
            else
                ++wrong_errors;
        }
    });
    const std::string file = fixture("tone_s16.wav");
    for (int i = 0; i < 20; ++i) {
        // The manual clock is switched on again before each Init, so every newly opened device is
        // driven by the driver thread.
        tw_manual_clock(TRUE);
        if (!BASS_Init(0, 44100, 0, nullptr, nullptr)) {
            ADD_FAILURE() << "init " << BASS_ErrorGetCode();
            break;
        }
        BASS_ChannelPlay(BASS_StreamCreateFile(FALSE, file.c_str(), 0, 0, BASS_SAMPLE_FLOAT), FALSE);
        // This proves the clock drives the device that was just opened.
        EXPECT_TRUE(passes(advanced, advanced.load()));
        BASS_Free();  // frees the stream too
        // After the free, at least one more advance must come back refused instead of blocking.
        EXPECT_TRUE(passes(refused, refused.load()));
    }
    // The clock is switched off before the driver stops, and no device is open at this point.
    tw_manual_clock(FALSE);
    stop = true;
    driver.join();
    EXPECT_EQ(wrong_errors.load(), 0);
}

// User code that calls the engine from where the engine runs it: the DSP of
// a tempo stream's source asks the tempo stream, the tempo stream's DSP asks
// the source and changes attributes, a mixtime sync seeks, a STREAMPROC
// asks its own stream. Nothing deadlocks; a DSP removed from another thread
// is never called once the removal returned.
struct Calls {
    // These are the handles the callbacks query. The counters are atomic because the callbacks run
    // on engine threads while the test reads them.
    DWORD tempo = 0, source = 0, user = 0;
    std::atomic<int> source_dsp{0}, tempo_dsp{0}, syncs{0}, procs{0};
};

// One of these exists per added DSP. `removed` becomes true only once BASS_ChannelRemoveDSP has
// returned.
struct Watched {
    std::atomic<bool> removed{false};
    std::atomic<int> calls_after_removal{0};
};

// This runs while the tempo stream decodes its source, so it queries the tempo stream from inside
// that stream's own processing.
void asks_tempo_stream(HDSP, DWORD, void *, DWORD, void *user) {
    auto &c = *static_cast<Calls *>(user);
    float fft[512];
    BASS_ChannelGetPosition(c.tempo);
    BASS_ChannelIsActive(c.tempo);
    BASS_ChannelGetData(c.tempo, fft, BASS_DATA_FFT1024);
    ++c.source_dsp;
}

void asks_source(HDSP, DWORD, void *, DWORD, void *user) {
    auto &c = *static_cast<Calls *>(user);
    BASS_ChannelGetPosition(c.source);
    BASS_ChannelGetLevel(c.tempo);
    // With -1 the frequency is left alone and with -101 the pan is left alone. The volume cycles
    // from 90 to 99; for example, `tempo_dsp` 13 gives 93.
    BASS_ChannelSetAttributes(c.tempo, -1, 90 + c.tempo_dsp % 10, -101);
    // This reaches into an unrelated channel, the STREAMPROC stream, from the tempo stream's DSP.
    BASS_ChannelGetPosition(c.user);
    ++c.tempo_dsp;
}

// As a mixtime sync it runs in the mixing thread. Seeking to 0 makes the tempo stream loop its
// first half second, so the sync keeps firing.
void seeks_back(HSYNC, DWORD channel, DWORD, void *user) {
    BASS_ChannelSetPosition(channel, 0);
    ++static_cast<Calls *>(user)->syncs;
}

// It fills the whole buffer with silence and returns `length`, so the stream never ends and keeps
// calling back.
DWORD asks_itself(HSTREAM handle, void *buffer, DWORD length, void *user) {
    auto &c = *static_cast<Calls *>(user);
    BASS_ChannelGetPosition(handle);
    BASS_ChannelIsActive(handle);
    BASS_ChannelGetPosition(c.tempo);
    std::fill_n(static_cast<char *>(buffer), length, 0);
    ++c.procs;
    return length;
}

void watched_dsp(HDSP, DWORD, void *, DWORD, void *user) {
    auto &w = *static_cast<Watched *>(user);
    if (w.removed) ++w.calls_after_removal;
    // The sleep widens the window in which a removal meets a call already running.
    std::this_thread::sleep_for(std::chrono::microseconds(500));
}

// Aborts the test program with a message when the scope is not left within
// 30 s: a deadlock would otherwise only show as the test's time running out.
class Watchdog {
public:
    explicit Watchdog(const char *what) {
        thread_ = std::thread([this, what] {
            // It polls every 100 ms, 300 times, which is 30 s. `done_` lets the destructor end the
            // wait early.
            for (int i = 0; i < 300 && !done_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!done_) {
                fprintf(stderr, "%s: no progress in 30 s (deadlock)\n", what);
                std::abort();
            }
        });
    }
    // The join may take up to 100 ms, one polling step.
    ~Watchdog() {
        done_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

TEST(Threads, CallbacksCallTheEngineForAnyHandle) {
    EngineSession session(0);
    ASSERT_TRUE(session.ok());
    // The watchdog is declared after the session, so it is destroyed before the session and covers
    // only the test body.
    Watchdog watchdog("callbacks calling the engine");
    Calls c;
    c.source = BASS_StreamCreateFile(FALSE, fixture("tone_cbr.mp3").c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    c.tempo = BASS_FX_TempoCreate(c.source, BASS_FX_FREESOURCE);
    // This is a stereo float stream at 44100 Hz fed by `asks_itself`, which also queries the tempo
    // stream.
    c.user = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, asks_itself, &c);
    ASSERT_TRUE(c.source && c.tempo && c.user) << BASS_ErrorGetCode();
    ASSERT_NE(BASS_ChannelSetDSP(c.source, asks_tempo_stream, &c, 0), 0u);
    ASSERT_NE(BASS_ChannelSetDSP(c.tempo, asks_source, &c, 0), 0u);
    // The sync position is 0.5 s converted to the tempo stream's bytes.
    ASSERT_NE(BASS_ChannelSetSync(c.tempo, BASS_SYNC_POS | BASS_SYNC_MIXTIME, BASS_ChannelSeconds2Bytes(c.tempo, 0.5),
                                  seeks_back, &c),
              0u);
    ASSERT_TRUE(BASS_ChannelPlay(c.tempo, FALSE));
    ASSERT_TRUE(BASS_ChannelPlay(c.user, FALSE));

    // `unique_ptr` keeps each Watched at a fixed address while the vector grows. The DSPs hold raw
    // pointers to them.
    std::vector<std::unique_ptr<Watched>> watched;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        BASS_FX_TempoSet(c.tempo, static_cast<float>(i % 40 - 20), 0, BASS_FX_TEMPO_UNCHANGED);
        watched.push_back(std::make_unique<Watched>());
        // Priority 5 places it above `asks_source`, added with priority 0, in the DSP chain.
        HDSP dsp = BASS_ChannelSetDSP(c.tempo, watched_dsp, watched.back().get(), 5);
        ASSERT_NE(dsp, 0u);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        ASSERT_TRUE(BASS_ChannelRemoveDSP(c.tempo, dsp));
        // The flag is set only after removal returned, so a call already under way does not count.
        // Only calls that start afterwards do.
        watched.back()->removed = true;
    }
    // This gives any late DSP call time to show up before the counts are checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Freeing the tempo stream frees the source too, through BASS_FX_FREESOURCE.
    EXPECT_TRUE(BASS_StreamFree(c.tempo));
    EXPECT_TRUE(BASS_StreamFree(c.user));
    EXPECT_GT(c.source_dsp.load(), 0);
    EXPECT_GT(c.tempo_dsp.load(), 0);
    EXPECT_GT(c.syncs.load(), 0) << "the sync seeking back never ran";
    EXPECT_GT(c.procs.load(), 0);
    for (const auto &w : watched) EXPECT_EQ(w->calls_after_removal.load(), 0);
}

}  // namespace
