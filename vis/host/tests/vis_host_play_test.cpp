// A small host like the program: the engine on device 0 ("no sound",
// real time) plays a file, this test's thread owns the host window and the
// player and pumps its layer queue as the GUI thread, and the real driver
// runs Plugins/vis_Quillmere.so on its drawer thread. The test's thread
// also watches the windows, so it learns when the plug-in presents.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "BASSVISPlayer.h"
#include "dynamic_bass.h"
#include "twwin_host.h"
#include "window_lists.h"

#ifndef __has_feature
#define __has_feature(x) 0
#endif
#if defined(__SANITIZE_THREAD__) || __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const TChannelAttrb kToneAttributes{"Tone", 44100, 1411, 1000, 2};

// A 16-bit WAV of a sine at half of full scale on every channel, looped by the test so it never ends.
std::string write_tone(const char *name, int rate, int channels, double hz) {
    const std::string path =
        ::testing::TempDir() + "/tonewell-vis-play-" + std::to_string(getpid()) + "-" + name + ".wav";
    const uint32_t frames = static_cast<uint32_t>(rate);  // a second: a whole number of periods of hz
    const uint32_t data = frames * channels * 2;
    std::vector<uint8_t> wav;
    const auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) wav.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    const auto tag = [&](const char *t) { wav.insert(wav.end(), t, t + 4); };
    tag("RIFF");
    put(36 + data, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(1, 2);  // PCM
    put(channels, 2);
    put(rate, 4);
    put(rate * channels * 2, 4);
    put(channels * 2, 2);
    put(16, 2);
    tag("data");
    put(data, 4);
    for (uint32_t i = 0; i < frames; ++i) {
        const auto sample = static_cast<int16_t>(std::lrint(16384 * std::sin(2 * M_PI * hz * i / rate)));
        for (int c = 0; c < channels; ++c) put(static_cast<uint16_t>(sample), 2);
    }
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return {};
    const bool whole = std::fwrite(wav.data(), 1, wav.size(), f) == wav.size();
    return std::fclose(f) == 0 && whole ? path : std::string{};
}

LRESULT host_procedure(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    return twDefWindowProc(hwnd, msg, wparam, lparam);
}

struct Box {
    std::string text, caption;
};

class VisHostPlays : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadAudioLibrary(TONEWELL_ENGINE));
        ASSERT_TRUE(bass::BASS_Init(0, 44100, 0, nullptr, nullptr));  // "no sound", real time
        WNDCLASS c{};
        c.lpfnWndProc = host_procedure;
        c.lpszClassName = "VisHostPlaysHost";
        twRegisterClass(&c);
        host_ = twCreateWindowEx(TW_WS_EX_HOST, "VisHostPlaysHost", "Tonewell", WS_VISIBLE, 100, 50, 400, 300, nullptr,
                                 nullptr, nullptr, nullptr);
        ASSERT_NE(host_, nullptr);
        twWatchWindows();
        SetVisErrorSink([this](const std::string &text, const std::string &caption) {
            std::lock_guard lock(boxes_mutex_);
            boxes_.push_back({text, caption});
        });
    }
    void TearDown() override {
        player_.reset();
        SetVisErrorSink(nullptr);
        twStopWatchingWindows();
        if (host_) twDestroyHostWindow(host_);
        UnloadAudioLibrary();
        for (const std::string &path : files_) std::remove(path.c_str());
    }

    // The file played from its start, over and over, as the player opens files (32-bit float).
    DWORD play(const char *name, int rate, int channels, double hz) {
        const std::string path = write_tone(name, rate, channels, hz);
        EXPECT_FALSE(path.empty());
        files_.push_back(path);
        const DWORD stream =
            bass::BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_SAMPLE_FLOAT | BASS_SAMPLE_LOOP);
        EXPECT_NE(stream, 0u);
        EXPECT_TRUE(bass::BASS_ChannelPlay(stream, FALSE));
        return stream;
    }

    void make_player() {
        TBASSVISPlayerSetup setup;
        setup.share_name = "/TonewellVisHostPlayTest." + std::to_string(getpid());
        setup.errors = [this](const std::string &text, const std::string &caption) {
            std::lock_guard lock(boxes_mutex_);
            boxes_.push_back({text, caption});
        };
        player_ = std::make_unique<TBASSVISPlayer>(host_, std::move(setup));
        ASSERT_TRUE(player_->DataThread().IsReady());
    }

    // Serves the queue and takes the window changes (presents counted per window) until done() or the time is
    // up; answers done().
    template <class Done>
    bool pump_until(Done done, Clock::duration limit) {
        const auto until = Clock::now() + limit;
        for (;;) {
            MSG msg;
            while (twPeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
                twTranslateMessage(&msg);
                twDispatchMessage(&msg);
            }
            TWWINDOWCHANGE changes[64];
            for (size_t n; (n = twTakeWindowChanges(changes, std::size(changes))) > 0;)
                for (size_t i = 0; i < n; ++i)
                    if (changes[i].changes & TW_CHANGED_PRESENTED) ++presents_[changes[i].hwnd];
            if (done()) return true;
            if (Clock::now() >= until) return false;
            twWaitMessage(2);
        }
    }
    void pump_for(Clock::duration time) {
        pump_until([] { return false; }, time);
    }

    std::vector<Box> boxes() {
        std::lock_guard lock(boxes_mutex_);
        return boxes_;
    }

    HWND host_ = nullptr;
    std::unique_ptr<TBASSVISPlayer> player_;
    std::map<HWND, int> presents_;
    std::vector<std::string> files_;
    std::mutex boxes_mutex_;
    std::vector<Box> boxes_;
};

// The plug-in's own window: the frame's child when it embedded, else the window it made.
HWND drawn_window(const TBASSVISPlayer &player) {
    const TVisDriveThreadInfo &info = player.VisWindowAttr();
    return info.ChildHandle ? info.ChildHandle : player.VisHandle();
}

// The rows of [top, bottom) in which the image has a pixel of this colour.
int rows_with(const TWIMAGE &image, int top, int bottom, uint32_t colour) {
    int rows = 0;
    for (int y = top; y < bottom; ++y) {
        const auto *row = reinterpret_cast<const uint32_t *>(static_cast<const char *>(image.pixels) +
                                                             static_cast<ptrdiff_t>(y) * image.stride);
        rows += std::any_of(row, row + image.width, [&](uint32_t p) { return (p & 0xFFFFFF) == colour; });
    }
    return rows;
}

// The 1 kHz tone reaches the picture: module 0 draws the left channel's
// scope in red in the third quarter of its window, and half of full scale
// spans about half of that quarter, where silence is one row.
TEST_F(VisHostPlays, TheFilePlayingIsDrawnAndNothingIsLeftAfterTheStop) {
    const DWORD stream = play("tone", 44100, 2, 1000);
    make_player();
    const std::set<HWND> before = all_windows();
    player_->SetStream(stream, 44100, 2);
    ASSERT_TRUE(player_->RunPlugin(TONEWELL_VIS_PLUGIN, 0, kToneAttributes));

    HWND drawn = nullptr;
    TWSURFACEREADER reader = nullptr;
    int tone_rows = 0, quarter = 0;
    const bool drawn_tone = pump_until(
        [&] {
            if (!drawn && player_->Running()) {
                drawn = drawn_window(*player_);
                reader = twOpenSurfaceReader(drawn);
            }
            if (!reader || presents_[drawn] == 0) return false;
            TWIMAGE image{};
            if (!twReadSurface(reader, &image) || !image.pixels) return false;
            quarter = image.height / 4;
            tone_rows = rows_with(image, 2 * quarter, 3 * quarter, 0xFF0000);
            return tone_rows >= quarter / 4;
        },
        10s);
    if (reader) twCloseSurfaceReader(reader);
    ASSERT_NE(drawn, nullptr) << "the plug-in's window was reported";
    EXPECT_NE(player_->VisWindowAttr().ChildHandle, nullptr) << "embedded in the host's frame";
    EXPECT_TRUE(drawn_tone) << presents_[drawn] << " presents; the last had the left scope in " << tone_rows
                            << " rows of " << quarter;

    const auto stopping = Clock::now();
    player_->StopPlugin();
    EXPECT_LT(Clock::now() - stopping, 1s);
    EXPECT_FALSE(player_->Running());
    EXPECT_EQ(player_->VisHandle(), nullptr);
    EXPECT_FALSE(VisDrawerAbandoned());
    EXPECT_EQ(VisDrawerThreadId(), 0u);
    EXPECT_FALSE(twIsWindow(drawn));
    EXPECT_EQ(all_windows(), before) << "no window of the plug-in is left";
    EXPECT_TRUE(boxes().empty());
}

// Frames of real streams while the GUI thread starts, stops and restarts
// the plug-in's three modules (three row layouts), switches between a
// stereo 44.1 kHz and a mono 22.05 kHz stream, stops the stream and plays
// again, in an order a fixed seed chooses; then the program closes while a
// plug-in draws: the drawer told to end without waiting, and the player
// gone once it has. Run under ThreadSanitizer for 30 s, which also tells
// of a drawer thread that was never joined.
TEST_F(VisHostPlays, FramesFlowWhileTheGuiThreadStartsStopsAndSwitches) {
    const DWORD stereo = play("stereo", 44100, 2, 1000);
    const DWORD mono = play("mono", 22050, 1, 440);
    const std::set<HWND> before = all_windows();
    make_player();
    player_->SetStream(stereo, 44100, 2);

    enum Step { Run, Stop, StopNoWait, Stereo, Mono, StopStream, Playing };
    // Starts and stops are rarer than the rest, so a plug-in mostly lives past its first frame (250 ms).
    std::discrete_distribution<int> steps({2, 1, 1, 3, 3, 2, 2});
    std::uniform_int_distribution<int> modules(0, 2), dwell_ms(5, 120);
    std::mt19937 random(17);
    int starts = 0;
    Clock::duration longest_stop{};
    const auto stop = [&](bool wait) {
        const auto asked = Clock::now();
        wait ? player_->StopPlugin() : player_->StopPluginNoWait();
        longest_stop = std::max(longest_stop, Clock::now() - asked);
    };
    const auto until = Clock::now() + (kThreadSanitizer ? 30s : 4s);
    ASSERT_TRUE(player_->RunPlugin(TONEWELL_VIS_PLUGIN, 0, kToneAttributes));
    while (Clock::now() < until) {
        switch (steps(random)) {
        case Run:
            ASSERT_TRUE(
                player_->RunPlugin(TONEWELL_VIS_PLUGIN, static_cast<uint16_t>(modules(random)), kToneAttributes))
                << "start " << starts;
            ++starts;
            break;
        case Stop:
            stop(true);
            break;
        case StopNoWait:
            stop(false);
            break;
        case Stereo:
            player_->SetStream(stereo, 44100, 2);
            break;
        case Mono:
            player_->SetStream(mono, 22050, 1);
            break;
        case StopStream:
            player_->StopStream();
            break;
        case Playing:
            player_->SetMode(TPlayerMode::plmPlaying);
            break;
        }
        pump_for(std::chrono::milliseconds(dwell_ms(random)));
    }
    ASSERT_TRUE(player_->RunPlugin(TONEWELL_VIS_PLUGIN, 0, kToneAttributes));
    ASSERT_TRUE(pump_until([&] { return player_->Running(); }, 5s));
    player_->StopPluginNoWait();
    EXPECT_TRUE(pump_until([] { return VisDrawerThreadId() == 0; }, 3s));
    player_.reset();

    int presents = 0;
    for (const auto &[hwnd, count] : presents_) presents += count;
    EXPECT_GT(presents, kThreadSanitizer ? 100 : 20) << "frames drawn over " << starts << " starts";
    EXPECT_LT(longest_stop, 1s) << "no stop waited for a drawer that would not end";
    EXPECT_FALSE(VisDrawerAbandoned());
    EXPECT_EQ(VisDrawerThreadId(), 0u) << "no drawer running";
    EXPECT_EQ(all_windows(), before) << "no window of the plug-in is left";
    EXPECT_TRUE(boxes().empty());
}

}  // namespace
