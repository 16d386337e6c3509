// The sound server goes away while a channel plays and comes back: the
// channel stalls where it was heard and goes on from there. Each test runs
// its own server (the shared test server must not be stopped), started and
// stopped with tests/tools/pulse-server.sh on a folder of its own.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t kRate = 44100;

// A stereo float stream whose every frame tells which frame it is: the
// left side carries the index modulo 1000, the right side the thousands, as
// 0.1 + digit * 0.0004 (steps far above what the server's 16-bit sink
// rounds away; never silent).
constexpr double kBase = 0.1, kStep = 0.0004;

DWORD counting_proc(HSTREAM, void *buffer, DWORD length, void *user) {
    auto &next = *static_cast<uint64_t *>(user);
    auto *out = static_cast<float *>(buffer);
    for (DWORD i = 0; i < length / 8; ++i, ++next) {
        out[2 * i] = static_cast<float>(kBase + static_cast<double>(next % 1000) * kStep);
        out[2 * i + 1] = static_cast<float>(kBase + static_cast<double>(next / 1000 % 1000) * kStep);
    }
    return length;
}

// The source frame a heard frame carries; -1 for one that carries none.
long frame_index(const float *stereo) {
    long digits[2];
    for (int side = 0; side < 2; ++side) {
        const double digit = (stereo[side] - kBase) / kStep;
        digits[side] = std::lround(digit);
        if (digits[side] < 0 || digits[side] > 999 || std::fabs(digit - static_cast<double>(digits[side])) > 0.3)
            return -1;
    }
    return digits[1] * 1000 + digits[0];
}

std::vector<long> frame_indices(const std::vector<float> &stereo) {
    std::vector<long> indices;
    for (size_t at = 0; at + 1 < stereo.size(); at += 2)
        if (long index = frame_index(&stereo[at]); index >= 0) indices.push_back(index);
    return indices;
}

bool wait_until(const std::function<bool()> &done, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The test binary lives in <build>/tests.
fs::path test_dir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// The tree this test was built from, as the build tree's cache records it.
std::string source_dir() {
    std::ifstream cache(test_dir().parent_path() / "CMakeCache.txt");
    const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    for (std::string line; std::getline(cache, line);)
        if (line.rfind(key, 0) == 0) return line.substr(key.size());
    return {};
}

std::string run(const std::string &command) {
    std::string output;
    if (FILE *pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
        if (pclose(pipe) != 0) return {};
    }
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
}

class LostServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!getenv("PULSE_SERVER")) GTEST_SKIP() << "no test sound server (run scripts/test.sh)";
        script_ = source_dir() + "/tests/tools/pulse-server.sh";
        ASSERT_TRUE(fs::exists(script_)) << script_;
        // A fixed folder: a run that died leaves its server to the next
        // one, whose start stops it.
        dir_ = test_dir() / "lost-server-pulse";
        saved_server_ = getenv("PULSE_SERVER");
        ASSERT_NO_FATAL_FAILURE(start_server());
        // Set before the engine starts and kept until it is freed: the
        // engine's threads read it for every connection.
        setenv("PULSE_SERVER", server_.c_str(), 1);
    }
    void TearDown() override {
        if (initialized_) BASS_Free();
        if (!saved_server_.empty()) setenv("PULSE_SERVER", saved_server_.c_str(), 1);
        if (!dir_.empty()) {
            stop_server();
            fs::remove_all(dir_);
        }
    }

    void start_server() {
        const std::string server = run("'" + script_ + "' start '" + dir_ + "'");
        ASSERT_EQ(server.rfind("unix:", 0), 0u) << "the test's own sound server did not start: " << server;
        server_ = server;
        running_ = true;
    }
    void stop_server() {
        run("'" + script_ + "' stop '" + dir_ + "'");
        running_ = false;
    }
    // Ends the server at once, as a crash would; answers when that was.
    Clock::time_point kill_server() {
        const auto killed = Clock::now();
        run("'" + script_ + "' kill '" + dir_ + "'");
        running_ = false;
        return killed;
    }
    // Waits until `s` stalls, which must be within a second of `killed`.
    void expect_stalls(DWORD s, Clock::time_point killed) {
        ASSERT_TRUE(wait_until([&] { return active(s) == BASS_ACTIVE_STALLED; }, 5)) << "reads " << active(s);
        EXPECT_LT(seconds_since(killed), 1.0);
    }
    std::string socket_path() const { return server_.substr(5); }

    void init() {
        ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
        initialized_ = true;
        BASS_SetConfig(BASS_CONFIG_BUFFER, 500);
    }
    BOOL free_engine() {
        initialized_ = false;
        return BASS_Free();
    }

    // A counting stream, playing and heard for a while.
    DWORD play_counting(uint64_t &next) {
        DWORD s = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, counting_proc, &next);
        EXPECT_NE(s, 0u);
        MonitorCapture capture;
        EXPECT_TRUE(capture.ok());
        EXPECT_TRUE(BASS_ChannelPlay(s, FALSE));
        const auto heard = frame_indices(wait_delivered(capture, 0, kRate / 4).samples);
        EXPECT_FALSE(heard.empty()) << "nothing was heard before the server went away";
        EXPECT_TRUE(wait_until([&] { return position_frames(s) >= kRate / 4; }, 5));
        return s;
    }

    static DWORD active(DWORD s) { return BASS_ChannelIsActive(s); }

    std::string script_, dir_, server_, saved_server_;
    bool initialized_ = false, running_ = false;
};

TEST_F(LostServer, PlayingChannelsStallWhileItIsGoneAndGoOnWhereTheyStoppedWhenItIsBack) {
    ASSERT_NO_FATAL_FAILURE(init());
    uint64_t next = 0, other_next = 0;
    const DWORD s = play_counting(next);
    const DWORD other = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, counting_proc, &other_next);
    ASSERT_NE(other, 0u);

    ASSERT_NO_FATAL_FAILURE(expect_stalls(s, kill_server()));
    EXPECT_FALSE(BASS_ChannelPlay(other, FALSE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DRIVER);
    EXPECT_EQ(active(other), static_cast<DWORD>(BASS_ACTIVE_STOPPED));
    const QWORD stalled_at = position_frames(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // past a reconnection attempt
    EXPECT_EQ(position_frames(s), stalled_at) << "moved on while nothing was heard";
    EXPECT_EQ(active(s), static_cast<DWORD>(BASS_ACTIVE_STALLED));

    ASSERT_NO_FATAL_FAILURE(start_server());
    ASSERT_TRUE(wait_until([&] { return active(s) == BASS_ACTIVE_PLAYING; }, 5)) << "reads " << active(s);
    EXPECT_GE(position_frames(s), stalled_at);
    MonitorCapture capture;
    ASSERT_TRUE(capture.ok());
    const auto heard = frame_indices(wait_delivered(capture, 0, kRate / 2).samples);
    ASSERT_FALSE(heard.empty()) << "nothing was heard once the server was back";
    EXPECT_GE(heard.front(), static_cast<long>(stalled_at));
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
    EXPECT_TRUE(wait_until([&] { return position_frames(s) >= stalled_at + kRate / 4; }, 5));
    EXPECT_TRUE(BASS_ChannelPlay(other, FALSE)) << BASS_ErrorGetCode();
}

// The first frame heard from the new server is the one the channel stood
// at: what the lost server still held is played again, nothing is skipped.
// The output is paused across the restart only so that the capture is
// listening before anything plays.
TEST_F(LostServer, FirstFrameHeardWhenItIsBackIsWhereTheChannelStood) {
    ASSERT_NO_FATAL_FAILURE(init());
    uint64_t next = 0;
    const DWORD s = play_counting(next);

    ASSERT_NO_FATAL_FAILURE(expect_stalls(s, kill_server()));
    const QWORD stalled_at = position_frames(s);
    ASSERT_TRUE(BASS_Pause());

    ASSERT_NO_FATAL_FAILURE(start_server());
    ASSERT_TRUE(wait_until([&] { return active(s) == BASS_ACTIVE_PLAYING; }, 5)) << "reads " << active(s);
    EXPECT_EQ(position_frames(s), stalled_at);
    MonitorCapture capture;
    ASSERT_TRUE(capture.ok());
    ASSERT_TRUE(BASS_Start());
    const auto heard = frame_indices(wait_delivered(capture, 0, kRate / 4).samples);
    ASSERT_FALSE(heard.empty()) << "nothing was heard once the server was back";
    // The monitor misses up to one of its 5 ms fragments of a stream that
    // starts (the sink rewinds to mix it in); what the lost server held
    // unplayed, which a skip would lose, is ten times that.
    EXPECT_GE(heard.front(), static_cast<long>(stalled_at));
    EXPECT_LE(heard.front(), static_cast<long>(stalled_at + kRate / 100));
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
}

// BASS_Free neither waits for a server that is gone nor for one that takes
// the connection and never answers (a reconnection attempt in flight).
TEST_F(LostServer, FreeReturnsPromptlyWhileItIsGoneOrDoesNotAnswer) {
    for (const bool answers_never : {false, true}) {
        SCOPED_TRACE(answers_never ? "a server that never answers" : "no server");
        if (!running_) {
            ASSERT_NO_FATAL_FAILURE(start_server());
        }
        ASSERT_NO_FATAL_FAILURE(init());
        uint64_t next = 0;
        const DWORD s = play_counting(next);
        ASSERT_NO_FATAL_FAILURE(expect_stalls(s, kill_server()));

        int silent = -1;
        if (answers_never) {
            silent = socket(AF_UNIX, SOCK_STREAM, 0);
            ASSERT_GE(silent, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const std::string path = socket_path();
            ASSERT_LT(path.size(), sizeof address.sun_path);
            path.copy(address.sun_path, path.size());
            unlink(path.c_str());
            ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
            ASSERT_EQ(listen(silent, 8), 0);
            pollfd pending{silent, POLLIN, 0};
            ASSERT_EQ(poll(&pending, 1, 5000), 1) << "the engine never tried to reconnect";
            EXPECT_EQ(active(s), static_cast<DWORD>(BASS_ACTIVE_STALLED));
        }

        const auto started = Clock::now();
        EXPECT_TRUE(free_engine());
        EXPECT_LT(seconds_since(started), 1.0);
        if (silent >= 0) {
            close(silent);
            unlink(socket_path().c_str());
        }
    }
}

}  // namespace
