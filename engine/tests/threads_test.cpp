// Handles freed on one thread while other threads use them: every call
// fails cleanly or works, nothing crashes. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
    std::atomic<DWORD> current{0};
    std::atomic<bool> stop{false};
    std::atomic<int> handle_errors{0};

    std::vector<std::thread> users;
    for (int t = 0; t < 3; ++t) {
        users.emplace_back([&, t] {
            float buffer[2048];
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
                    BASS_ChannelSetPosition(h, 4410 * 8);
                    BASS_ChannelPause(h);
                    BASS_ChannelPlay(h, TRUE);
                    break;
                default:
                    if (HFX fx = BASS_ChannelSetFX(h, BASS_FX_PARAMEQ, 1)) BASS_FXSetParameters(fx, &eq);
                    if (HDSP d = BASS_ChannelSetDSP(h, keep_dsp, nullptr, 2)) BASS_ChannelRemoveDSP(h, d);
                    break;
                }
                if (BASS_ErrorGetCode() == BASS_ERROR_HANDLE) ++handle_errors;
            }
        });
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        DWORD h = BASS_StreamCreateFile(FALSE, files[i % 3].c_str(), 0, 0, BASS_SAMPLE_FLOAT);
        ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
        BASS_ChannelPlay(h, FALSE);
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
            BASS_FX_TempoSet(h, static_cast<float>(i % 60 - 30), 0, BASS_FX_TEMPO_UNCHANGED);
            BASS_ChannelGetPosition(h);
        }
    });
    users.emplace_back([&] {
        const int types[] = {2, 3, 6, 7, 9, 10, 11, 12, 13, 14};
        float record[8];
        for (int i = 0; !stop; ++i) {
            DWORD h = current.load();
            const int type = types[i % 10];
            BASS_FX_DSP_Set(h, type, 1);
            if (BASS_FX_DSP_GetParameters(h, type, record)) BASS_FX_DSP_SetParameters(h, type, record);
            if (i % 3 == 0) BASS_FX_DSP_Remove(h, type);
        }
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        DWORD source = BASS_StreamCreateFile(FALSE, fixture(i % 2 ? "tone_cbr.mp3" : "tone_s16.wav").c_str(), 0, 0,
                                             BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        DWORD tempo = BASS_FX_TempoCreate(source, BASS_FX_FREESOURCE);
        ASSERT_NE(tempo, 0u) << BASS_ErrorGetCode();
        BASS_ChannelPlay(tempo, FALSE);
        current = tempo;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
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
        std::vector<float> heard(882 * 2);
        while (!stop) {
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
        tw_manual_clock(TRUE);
        if (!BASS_Init(0, 44100, 0, nullptr, nullptr)) {
            ADD_FAILURE() << "init " << BASS_ErrorGetCode();
            break;
        }
        BASS_ChannelPlay(BASS_StreamCreateFile(FALSE, file.c_str(), 0, 0, BASS_SAMPLE_FLOAT), FALSE);
        EXPECT_TRUE(passes(advanced, advanced.load()));
        BASS_Free();  // frees the stream too
        EXPECT_TRUE(passes(refused, refused.load()));
    }
    tw_manual_clock(FALSE);
    stop = true;
    driver.join();
    EXPECT_EQ(wrong_errors.load(), 0);
}

}  // namespace
