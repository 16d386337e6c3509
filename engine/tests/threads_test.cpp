// Handles freed on one thread while other threads use them: every call
// fails cleanly or works, nothing crashes. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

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

}  // namespace
