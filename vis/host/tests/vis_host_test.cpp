// The visualization host on the real engine (device 0, "no sound", real
// time) with fake ends: a drawer thread of the test's own that copies the
// frames announced to it under the record's mutex, a timer the test fires,
// and a driver whose answers the test decides. The test's thread is the GUI
// thread: it makes the player and pumps its layer queue.
//
// Streams carry a constant per channel, so every byte of a frame is known
// wherever the heard window falls: a constant d reads |d| in FFT bin 1 (the
// Hann window's neighbour of bin 0) and nearly 0 in the bins above.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BASSVISPlayer.h"
#include "dynamic_bass.h"
#include "twwin.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Wait = VisTimer::Wait;

constexpr size_t kRow = vis_record::kRow;
constexpr const char *kCannotRun = "Cannot run Winamp visualization plug-ins";
constexpr const char *kNoPlugin = "Specified visualization plug-in does not exist";

// Channel constants exact in 16 bits, far from a byte's edge in both rows.
constexpr float kA = 8256 / 32768.0f;    // spectrum 2, waveform 0x20
constexpr float kB = -17920 / 32768.0f;  // spectrum 5, waveform 0xBA (-70)

std::string unique_name(const char *what) {
    static int count = 0;
    return "/TonewellVisHostTest." + std::to_string(getpid()) + "." + what + "." + std::to_string(++count);
}

bool object_exists(const std::string &name) {
    const int fd = shm_open(name.c_str(), O_RDONLY, 0);
    if (fd >= 0) close(fd);
    return fd >= 0;
}

bool semaphore_exists(const std::string &name) {
    sem_t *s = sem_open(name.c_str(), 0);
    if (s != SEM_FAILED) sem_close(s);
    return s != SEM_FAILED;
}

uint32_t field(const uint8_t *record, size_t offset) {
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t *>(const_cast<uint8_t *>(record) + offset)).load();
}

// What the drawer does once it has taken the frame.
void clear_ready(uint8_t *record) {
    std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t *>(record + vis_record::kReady)).store(0);
}

void serve_queue() {
    MSG msg;
    while (twPeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) twDispatchMessage(&msg);
}

// Frames announced to this thread (the drawer thread of the tests that tick themselves).
int take_render_posts(UINT message_id) {
    int posts = 0;
    MSG msg;
    while (twPeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        posts += msg.message == message_id && msg.wParam == VIS_CMD_RENDER;
    return posts;
}

// ---- the engine and streams of known content ----------------------------------

struct Content {
    std::vector<float> values;  // each channel's constant
    bool float_samples = true;
    std::atomic<int64_t> budget{-1};  // bytes still given; -1: no end
};

DWORD constant_proc(HSTREAM, void *buffer, DWORD length, void *user) {
    auto *content = static_cast<Content *>(user);
    const int64_t budget = content->budget.load();
    if (budget >= 0) {
        length = static_cast<DWORD>(std::min<int64_t>(length, budget));
        content->budget -= length;
    }
    const size_t channels = content->values.size();
    if (content->float_samples) {
        auto *out = static_cast<float *>(buffer);
        for (size_t i = 0; i < length / sizeof(float); ++i) out[i] = content->values[i % channels];
    } else {
        auto *out = static_cast<int16_t *>(buffer);
        for (size_t i = 0; i < length / sizeof(int16_t); ++i)
            out[i] = static_cast<int16_t>(std::lrint(content->values[i % channels] * 32768.0f));
    }
    return length;
}

class VisHostEngine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadAudioLibrary(TONEWELL_ENGINE));
        ASSERT_TRUE(bass::BASS_Init(0, 44100, 0, nullptr, nullptr));  // "no sound", real time
    }
    void TearDown() override { UnloadAudioLibrary(); }

    DWORD play(std::vector<float> values, bool float_samples = true, int64_t budget = -1) {
        auto &content = *contents_.emplace_back(std::make_unique<Content>());
        content.values = std::move(values);
        content.float_samples = float_samples;
        content.budget = budget;
        const DWORD stream = bass::BASS_StreamCreate(44100, static_cast<DWORD>(content.values.size()),
                                                     float_samples ? BASS_SAMPLE_FLOAT : 0, constant_proc, &content);
        EXPECT_NE(stream, 0u);
        EXPECT_TRUE(bass::BASS_ChannelPlay(stream, FALSE));
        return stream;
    }
    // Until the FFT window of what is heard lies wholly in the stream's content.
    static void wait_heard(DWORD stream) {
        const auto until = Clock::now() + 5s;
        while (bass::BASS_ChannelBytes2Seconds(stream, bass::BASS_ChannelGetPosition(stream)) < 0.1 &&
               Clock::now() < until)
            std::this_thread::sleep_for(10ms);
    }

private:
    std::vector<std::unique_ptr<Content>> contents_;
};

// ---- fake ends ---------------------------------------------------------------------

// The test decides what each wait of the data thread answers.
class FakeTimer final : public VisTimer {
public:
    struct Arming {
        uint32_t first_ms, period_ms;
        bool operator==(const Arming &) const = default;
    };

    bool Arm(uint32_t first_ms, uint32_t period_ms) override {
        std::lock_guard lock(mutex_);
        arms_.push_back({first_ms, period_ms});
        return true;
    }
    void Cancel() override {}
    Wait WaitFor(uint32_t timeout_ms) override {
        std::unique_lock lock(mutex_);
        timeouts_.push_back(timeout_ms);
        state_ = State::InWaitFor;
        changed_.notify_all();
        changed_.wait(lock, [&] { return woken_ || !script_.empty(); });
        state_ = State::Running;
        if (std::exchange(woken_, false)) return Wait::Woken;
        const Wait next = script_.front();
        script_.pop_front();
        return next;
    }
    Wait WaitForWake() override {
        std::unique_lock lock(mutex_);
        state_ = State::InWaitForWake;
        changed_.notify_all();
        changed_.wait(lock, [&] { return woken_; });
        woken_ = false;
        state_ = State::Running;
        return Wait::Woken;
    }
    void Wake() override {
        std::lock_guard lock(mutex_);
        woken_ = true;
        changed_.notify_all();
    }

    void Fire(Wait result = Wait::Expired) {
        std::lock_guard lock(mutex_);
        script_.push_back(result);
        changed_.notify_all();
    }
    // True once the data thread waits again with nothing it could take: all that the answers
    // fired so far lead to has happened.
    bool Settle() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 5s, [&] {
            return !woken_ && ((state_ == State::InWaitFor && script_.empty()) || state_ == State::InWaitForWake);
        });
    }
    std::vector<Arming> Arms() const {
        std::lock_guard lock(mutex_);
        return arms_;
    }
    uint32_t LastTimeout() const {
        std::lock_guard lock(mutex_);
        return timeouts_.empty() ? 0 : timeouts_.back();
    }

private:
    enum class State { Running, InWaitFor, InWaitForWake };
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::Running;
    std::deque<Wait> script_;
    bool woken_ = false;
    std::vector<Arming> arms_;
    std::vector<uint32_t> timeouts_;
};

// A drawer thread: copies each announced frame under the record's mutex and clears Ready (unless
// told not to), as the driver's drawer does; notes the mode announcements.
class FakeDrawer {
public:
    FakeDrawer(uint8_t *record, sem_t *mutex, UINT message_id) : record_(record), mutex_(mutex), id_(message_id) {
        thread_ = std::thread([this] { run(); });
        std::unique_lock lock(lock_);
        changed_.wait(lock, [&] { return thread_id_ != 0; });
    }
    ~FakeDrawer() {
        twPostThreadMessage(thread_id_, WM_QUIT, 0, 0);
        thread_.join();
    }
    uint32_t ThreadId() const { return thread_id_; }
    std::atomic<bool> clears_ready{true};

    // Everything posted to it before this call has been handled.
    void Sync() {
        std::unique_lock lock(lock_);
        const int mark = ++marks_sent_;
        twPostThreadMessage(thread_id_, WM_USER + 1, mark, 0);
        ASSERT_TRUE(changed_.wait_for(lock, 10s, [&] { return marks_seen_ >= mark; }));
    }
    int Frames() {
        Sync();
        std::lock_guard lock(lock_);
        return frames_;
    }
    int TornFrames() {
        Sync();
        std::lock_guard lock(lock_);
        return torn_;
    }
    // The PlayerMode the record held at each VIS_CMD_MODE (lParam 4 each).
    std::vector<uint32_t> Modes() {
        Sync();
        std::lock_guard lock(lock_);
        return modes_;
    }
    std::vector<uint8_t> LastFrame() {
        Sync();
        std::lock_guard lock(lock_);
        return frame_;
    }

private:
    void run() {
        {
            std::lock_guard lock(lock_);
            thread_id_ = twGetCurrentThreadId();
            changed_.notify_all();
        }
        MSG msg;
        std::vector<uint8_t> copy(vis_record::kSize);
        while (twGetMessage(&msg, nullptr, 0, 0) > 0) {
            std::lock_guard lock(lock_);
            if (msg.message == WM_USER + 1) {
                marks_seen_ = static_cast<int>(msg.wParam);
                changed_.notify_all();
            } else if (msg.message == id_ && msg.wParam == VIS_CMD_RENDER) {
                sem_wait(mutex_);
                // The rows, as the driver takes them; the fields before them are atomic.
                std::memcpy(copy.data() + vis_record::kData, record_ + vis_record::kData,
                            vis_record::kSize - vis_record::kData);
                sem_post(mutex_);
                if (clears_ready) clear_ready(record_);
                ++frames_;
                // Stream contents are constants: a whole frame's first waveform row (after two spectrum rows) is one
                // byte.
                const uint8_t *wave = copy.data() + vis_record::kData + 2 * kRow;
                torn_ += std::any_of(wave, wave + kRow, [&](uint8_t b) { return b != wave[0]; });
                frame_ = copy;
            } else if (msg.message == id_ && msg.wParam == VIS_CMD_MODE && msg.lParam == 4) {
                modes_.push_back(field(record_, vis_record::kPlayerMode));
            }
        }
    }

    uint8_t *record_;
    sem_t *mutex_;
    const UINT id_;
    std::thread thread_;
    uint32_t thread_id_ = 0;
    std::mutex lock_;
    std::condition_variable changed_;
    int marks_sent_ = 0, marks_seen_ = 0;
    int frames_ = 0, torn_ = 0;
    std::vector<uint32_t> modes_;
    std::vector<uint8_t> frame_;
};

// The driver as the player sees it; the test decides its answers.
struct FakeDriver {
    bool start_answer = true;
    bool stop_answer = true;  // false: the drawer had to be abandoned
    bool abandoned = false;
    uint32_t drawer = 0;  // the running drawer's thread id
    int starts = 0;
    VisDrawerStart last_start;
    std::function<void()> on_stop;  // what the drawer does when told to end

    VisDriverCalls calls() {
        VisDriverCalls c;
        c.start = [this](const VisDrawerStart &start) {
            ++starts;
            last_start = start;
            return start_answer;
        };
        c.stop = [this] {
            if (on_stop) on_stop();
            if (stop_answer) drawer = 0;
            abandoned = abandoned || !stop_answer;
            return stop_answer;
        };
        c.stop_no_wait = [this] {
            if (on_stop) on_stop();
        };
        c.thread_id = [this] { return drawer; };
        c.abandoned = [this] { return abandoned; };
        return c;
    }
};

struct Box {
    std::string text, caption;
};

LRESULT plain_window(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    return twDefWindowProc(hwnd, msg, wparam, lparam);
}

// A window standing for the plug-in's, made by this thread.
HWND make_window() {
    WNDCLASS c{};
    c.lpfnWndProc = plain_window;
    c.lpszClassName = "VisHostTestWindow";
    twRegisterClass(&c);  // the first call registers it
    return twCreateWindowEx(0, "VisHostTestWindow", "vis", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                            nullptr);
}

// A player with fake ends, a stereo stream playing and a drawer thread waiting.
class VisHost : public VisHostEngine {
protected:
    void SetUp() override {
        VisHostEngine::SetUp();
        if (HasFatalFailure()) return;
        stream_ = play({kA, kB});
        make_player();
    }
    // The drawer first: it reads the record the player unmaps.
    void TearDown() override {
        drawer_.reset();
        player_.reset();
        VisHostEngine::TearDown();
    }

    void make_player(std::string share_name = {}, bool real_timer = false) {
        drawer_.reset();
        player_.reset();
        TBASSVISPlayerSetup setup;
        setup.share_name = share_name.empty() ? unique_name("record") : share_name;
        if (!real_timer) {
            auto timer = std::make_unique<FakeTimer>();
            timer_ = timer.get();
            setup.timer = std::move(timer);
        }
        setup.errors = [this](const std::string &text, const std::string &caption) {
            boxes_.push_back({text, caption});
        };
        setup.driver = driver_.calls();
        player_ = std::make_unique<TBASSVISPlayer>(nullptr, std::move(setup));
        player_->OnModeChange = [this](TBASSVISPlayer &, TPlayerMode from, TPlayerMode to) {
            mode_changes_.emplace_back(from, to);
        };
        player_->OnVisWindowShow = [this](TBASSVISPlayer &, const TVisDriveThreadInfo &info) {
            shows_.push_back(info);
        };
        TVisDataThread &data = player_->DataThread();
        if (data.IsReady())
            drawer_ = std::make_unique<FakeDrawer>(data.Record(), data.RecordMutex(), player_->MessageId());
    }

    // RunPlugin as the driver starts it, then the driver's two reports, pumped.
    void start_plugin(uint32_t delay_ms = 25) {
        driver_.drawer = drawer_->ThreadId();
        ASSERT_TRUE(player_->RunPlugin(TONEWELL_ENGINE, 0, {}));
        module_info_ = {0, delay_ms, 2, 2};
        window_info_ = {};
        window_info_.ThreadId = drawer_->ThreadId();
        window_info_.VisHandle = vis_window_ = make_window();
        report(VIS_EVT_MODULE_INFO, &module_info_);
        report(VIS_EVT_WINDOW, &window_info_);
    }
    void report(WPARAM code, const void *record = nullptr) {
        twPostMessage(player_->MessageWindow(), player_->MessageId(), code, reinterpret_cast<LPARAM>(record));
        serve_queue();
    }
    // Fires the timer once and answers how many frames the drawer got from it.
    int tick(Wait result = Wait::Expired) {
        const int before = drawer_->Frames();
        timer_->Fire(result);
        EXPECT_TRUE(timer_->Settle());
        return drawer_->Frames() - before;
    }

    DWORD stream_ = 0;
    FakeDriver driver_;
    FakeTimer *timer_ = nullptr;
    std::unique_ptr<TBASSVISPlayer> player_;
    std::unique_ptr<FakeDrawer> drawer_;
    std::vector<Box> boxes_;
    std::vector<std::pair<TPlayerMode, TPlayerMode>> mode_changes_;
    std::vector<TVisDriveThreadInfo> shows_;
    TVisModuleInfo module_info_;
    TVisDriveThreadInfo window_info_;
    HWND vis_window_ = nullptr;
};

// ---- frames ----------------------------------------------------------------------------

// What a tick writes, for each kind of channel and module: spectrum rows
// then waveform rows packed from offset 296, nothing past them.
TEST_F(VisHostEngine, FrameRowsFollowTheModuleAndTheChannel) {
    struct Row {
        uint8_t first, rest;  // byte 0 (bin 1, or frame 0) and every byte after it
    };
    struct Case {
        const char *name;
        std::vector<float> values;
        bool float_samples;
        uint32_t told_channels;  // what the player says; the engine makes at most 8
        uint32_t spectrum_nch, waveform_nch;
        uint32_t record_channels;
        std::vector<Row> rows;
    };
    const float nan = std::nanf("");
    const std::vector<float> six = {kA, kB, 0.375f, 0.5f, 0.625f, 0.75f};                       // mixed 0.326: 3
    const std::vector<float> eight = {kA, kB, 0.375f, 0.5f, 0.625f, 0.75f, -0.125f, -0.3125f};  // mixed 0.190: 1
    // clang-format off
    const std::vector<Case> cases = {
        {"mono, 2 + 2: each row twice", {kA}, true, 1, 2, 2, 1,
         {{2, 0}, {2, 0}, {0x20, 0x20}, {0x20, 0x20}}},
        {"stereo float, 2 + 2: left, then right", {kA, kB}, true, 2, 2, 2, 2,
         {{2, 0}, {5, 0}, {0x20, 0x20}, {0xBA, 0xBA}}},
        {"stereo 16-bit: the same bytes", {kA, kB}, false, 2, 2, 2, 2,
         {{2, 0}, {5, 0}, {0x20, 0x20}, {0xBA, 0xBA}}},
        {"stereo, 1 + 1: mixed spectrum, left waveform", {kA, kB}, true, 2, 1, 1, 2,
         {{1, 0}, {0x20, 0x20}}},
        {"stereo, SpectrumNch 0: waveform from 296", {kA, kB}, true, 2, 0, 2, 2,
         {{0x20, 0x20}, {0xBA, 0xBA}}},
        {"6 channels, 3 + 5 count as 2: mixed spectrum twice, channels 0 and 1", six, true, 6, 3, 5, 2,
         {{3, 0}, {3, 0}, {0x20, 0x20}, {0xBA, 0xBA}}},
        {"10 channels: waveform rows silent", eight, true, 10, 2, 2, 2,
         {{1, 0}, {1, 0}, {0, 0}, {0, 0}}},
        {"beyond full scale: held at 255 and at the 16-bit ends", {40.0f, -60.0f}, true, 2, 2, 2, 2,
         {{255, 0}, {255, 0}, {0x7F, 0x7F}, {0x80, 0x80}}},
        {"NaN samples: zeros", {nan, nan}, true, 2, 2, 2, 2,
         {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
    };
    // clang-format on
    std::vector<DWORD> streams;
    for (const Case &c : cases) streams.push_back(play(c.values, c.float_samples));
    for (DWORD stream : streams) wait_heard(stream);

    const UINT message_id = twRegisterWindowMessage(kVisMessageName);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        TVisDataThread data(unique_name("layout"), std::make_unique<FakeTimer>(), nullptr);
        ASSERT_TRUE(data.IsReady());
        data.SetChannel(streams[i], 44100, c.told_channels);
        data.SetModuleInfo({0, 25, c.spectrum_nch, c.waveform_nch});
        data.SetDrawerThreadId(twGetCurrentThreadId());
        uint8_t *record = data.Record();
        std::memset(record + vis_record::kData, 0x55, vis_record::kSize - vis_record::kData);

        ASSERT_TRUE(data.Tick());
        EXPECT_EQ(take_render_posts(message_id), 1);
        EXPECT_EQ(field(record, vis_record::kReady), 1u);
        EXPECT_EQ(field(record, vis_record::kSampleRate), 44100u);
        EXPECT_EQ(field(record, vis_record::kChannels), c.record_channels);
        const uint8_t *at = record + vis_record::kData;
        for (size_t r = 0; r < c.rows.size(); ++r, at += kRow) {
            EXPECT_EQ(at[0], c.rows[r].first) << "row " << r;
            for (size_t k = 1; k < kRow; ++k) ASSERT_EQ(at[k], c.rows[r].rest) << "row " << r << " byte " << k;
        }
        for (; at < record + vis_record::kSize; ++at) ASSERT_EQ(*at, 0x55) << "past the rows, at " << at - record;
    }
}

// The engine's answers that give no frame (nothing written, nothing
// posted), and the two that give one; a frame never keeps bytes of the one
// before.
class VisHostAnswers : public VisHostEngine {
protected:
    enum class Fault { None, AvailableOneShort, AvailableExactly, AvailableFails, FftFails, SamplesFail, SamplesShort };

    static inline Fault fault = Fault::None;
    static inline decltype(bass::BASS_ChannelGetData) real_get_data = nullptr;
    static DWORD faulty_get_data(DWORD handle, void *buffer, DWORD length) {
        if (!buffer && length == BASS_DATA_AVAILABLE) {
            if (fault == Fault::AvailableOneShort) return 2 * 2048 - 1;
            if (fault == Fault::AvailableExactly) return 2 * 2048;
            if (fault == Fault::AvailableFails) return static_cast<DWORD>(-1);
        } else if (length & BASS_DATA_FFT512) {
            if (fault == Fault::FftFails) return static_cast<DWORD>(-1);
        } else {
            if (fault == Fault::SamplesFail) return static_cast<DWORD>(-1);
            if (fault == Fault::SamplesShort) length = ((length & ~BASS_DATA_FLOAT) / 2) | BASS_DATA_FLOAT;
        }
        return real_get_data(handle, buffer, length);
    }

    void SetUp() override {
        VisHostEngine::SetUp();
        if (HasFatalFailure()) return;
        real_get_data = bass::BASS_ChannelGetData;
        bass::BASS_ChannelGetData = faulty_get_data;
        fault = Fault::None;
        stream_ = play({kA, kB});
        wait_heard(stream_);
        data_ = std::make_unique<TVisDataThread>(unique_name("answers"), std::make_unique<FakeTimer>(), nullptr);
        ASSERT_TRUE(data_->IsReady());
        data_->SetChannel(stream_, 44100, 2);
        data_->SetModuleInfo({0, 25, 2, 2});
        data_->SetDrawerThreadId(twGetCurrentThreadId());
        message_id_ = data_->MessageId();
    }
    void TearDown() override {
        data_.reset();
        if (real_get_data) bass::BASS_ChannelGetData = real_get_data;
        VisHostEngine::TearDown();
    }

    DWORD stream_ = 0;
    std::unique_ptr<TVisDataThread> data_;
    UINT message_id_ = 0;
};

TEST_F(VisHostAnswers, NoFrameUnlessPlayingWithEnoughBufferedAndEveryCallAnswered) {
    enum class Before { Nothing, PauseChannel, StallChannel, HoldRecord };
    struct Case {
        const char *name;
        Before before;
        Fault fault;
        bool frame;
        size_t waveform_bytes;  // of each waveform row, when a frame comes; silence after
    };
    const std::vector<Case> cases = {
        {"channel paused", Before::PauseChannel, Fault::None, false, 0},
        {"channel stalled", Before::StallChannel, Fault::None, false, 0},
        {"just started: buffered one byte short", Before::Nothing, Fault::AvailableOneShort, false, 0},
        {"buffered exactly channels x 2048", Before::Nothing, Fault::AvailableExactly, true, kRow},
        {"buffered amount fails", Before::Nothing, Fault::AvailableFails, false, 0},
        {"FFT fails", Before::Nothing, Fault::FftFails, false, 0},
        {"samples fail", Before::Nothing, Fault::SamplesFail, false, 0},
        {"samples short: the rest is silence, not the last frame", Before::Nothing, Fault::SamplesShort, true,
         kRow / 2},
        {"the drawer holds the record", Before::HoldRecord, Fault::None, false, 0},
    };
    uint8_t *record = data_->Record();
    const DWORD stalled = play({kA, kB}, true, 2 * 4 * 256);  // 256 frames, then nothing
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A whole frame first, read by the drawer; then the area is marked.
        fault = Fault::None;
        data_->SetChannel(stream_, 44100, 2);
        clear_ready(record);
        ASSERT_TRUE(data_->Tick());
        take_render_posts(message_id_);
        clear_ready(record);
        std::vector<uint8_t> marked(record, record + vis_record::kSize);
        std::fill(marked.begin() + vis_record::kData, marked.end(), 0x55);
        std::memcpy(record, marked.data(), marked.size());

        if (c.before == Before::PauseChannel) {
            ASSERT_TRUE(bass::BASS_ChannelPause(stream_));
        }
        if (c.before == Before::StallChannel) {
            data_->SetChannel(stalled, 44100, 2);
            const auto until = Clock::now() + 5s;
            while (bass::BASS_ChannelIsActive(stalled) != BASS_ACTIVE_STALLED && Clock::now() < until)
                std::this_thread::sleep_for(5ms);
            ASSERT_EQ(bass::BASS_ChannelIsActive(stalled), static_cast<DWORD>(BASS_ACTIVE_STALLED));
        }
        if (c.before == Before::HoldRecord) {
            ASSERT_EQ(sem_wait(data_->RecordMutex()), 0);
        }
        fault = c.fault;
        const auto asked = Clock::now();
        EXPECT_EQ(data_->Tick(), c.frame);
        EXPECT_LT(Clock::now() - asked, 100ms);
        fault = Fault::None;
        if (c.before == Before::HoldRecord) sem_post(data_->RecordMutex());
        if (c.before == Before::PauseChannel) {
            ASSERT_TRUE(bass::BASS_ChannelPlay(stream_, FALSE));
        }

        EXPECT_EQ(take_render_posts(message_id_), c.frame ? 1 : 0);
        EXPECT_EQ(field(record, vis_record::kReady), c.frame ? 1u : 0u);
        if (!c.frame) {
            EXPECT_EQ(std::memcmp(record, marked.data(), marked.size()), 0) << "the record was written";
            continue;
        }
        const uint8_t *waveform = record + vis_record::kData + 2 * kRow;
        for (size_t k = 0; k < kRow; ++k) {
            ASSERT_EQ(waveform[k], k < c.waveform_bytes ? 0x20 : 0) << "left, byte " << k;
            ASSERT_EQ(waveform[kRow + k], k < c.waveform_bytes ? 0xBA : 0) << "right, byte " << k;
        }
    }
}

// OutputTimeMs is the position being heard, each tick.
TEST_F(VisHostAnswers, OutputTimeIsThePositionBeingHeard) {
    uint8_t *record = data_->Record();
    const auto heard_ms = [&] {
        return bass::BASS_ChannelBytes2Seconds(stream_, bass::BASS_ChannelGetPosition(stream_)) * 1000;
    };
    const double before = heard_ms();
    ASSERT_TRUE(data_->Tick());
    const uint32_t first = field(record, vis_record::kOutputTimeMs);
    EXPECT_GE(first, before - 1);
    EXPECT_LE(first, heard_ms() + 1);
    clear_ready(record);
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(data_->Tick());
    EXPECT_GE(field(record, vis_record::kOutputTimeMs), first + 150);
}

// ---- feeding -------------------------------------------------------------------------------

// A channel handed over before any plug-in runs: the mode changes at once,
// frames wait for the plug-in's window.
TEST_F(VisHost, SetStreamWithoutAPluginFeedsOnlyOnceItsWindowIsReported) {
    player_->SetStream(stream_, 44100, 2);
    EXPECT_EQ(player_->PlayerMode(), TPlayerMode::plmPlaying);
    ASSERT_EQ(mode_changes_.size(), 1u);
    EXPECT_EQ(mode_changes_[0], std::pair(TPlayerMode::plmStandby, TPlayerMode::plmPlaying));
    wait_heard(stream_);
    EXPECT_EQ(tick(), 0);
    EXPECT_TRUE(timer_->Arms().empty());

    start_plugin(25);
    EXPECT_TRUE(player_->Running());
    ASSERT_EQ(shows_.size(), 1u);
    EXPECT_EQ(shows_[0].VisHandle, vis_window_);
    EXPECT_EQ(player_->DataThread().DrawerThreadId(), drawer_->ThreadId());
    // The expiry fired while nothing ran makes the first frame once feeding starts.
    ASSERT_TRUE(timer_->Settle());
    EXPECT_EQ(drawer_->Frames(), 1);
    EXPECT_EQ(timer_->Arms(), (std::vector<FakeTimer::Arming>{{250, 25}}));
    EXPECT_EQ(tick(), 1);
}

// Stopping the stream pauses the feed and tells the drawer; playing again,
// even twice over, tells it each time and feeds on; the window's close
// stops it all.
TEST_F(VisHost, ModeChangesReachTheDrawerAndPauseOrResumeTheFeed) {
    start_plugin();
    player_->SetStream(stream_, 44100, 2);
    wait_heard(stream_);
    EXPECT_EQ(tick(), 1);

    player_->StopStream();
    EXPECT_EQ(tick(), 0);
    player_->SetStream(stream_, 44100, 2);
    EXPECT_EQ(tick(), 1);
    player_->SetMode(TPlayerMode::plmPlaying);
    EXPECT_EQ(tick(), 1);
    EXPECT_EQ(timer_->Arms().size(), 1u);

    const auto playing = static_cast<uint32_t>(TPlayerMode::plmPlaying);
    const auto stopped = static_cast<uint32_t>(TPlayerMode::plmStopped);
    // The first is told with the window's report, before any frame; the drawer reads the record
    // when it takes the message, by when SetStream may have made it playing.
    std::vector<uint32_t> modes = drawer_->Modes();
    ASSERT_EQ(modes.size(), 5u);
    EXPECT_TRUE(modes.front() == static_cast<uint32_t>(TPlayerMode::plmStandby) || modes.front() == playing);
    modes.erase(modes.begin());
    EXPECT_EQ(modes, (std::vector<uint32_t>{playing, stopped, playing, playing}));
    ASSERT_EQ(mode_changes_.size(), 4u);
    EXPECT_EQ(mode_changes_[3], std::pair(TPlayerMode::plmPlaying, TPlayerMode::plmPlaying));

    report(VIS_EVT_CLOSED);
    EXPECT_FALSE(player_->Running());
    EXPECT_EQ(player_->VisHandle(), nullptr);
    ASSERT_FALSE(shows_.empty());
    EXPECT_EQ(shows_.back().VisHandle, nullptr);
    EXPECT_EQ(shows_.back().ChildHandle, nullptr);
    EXPECT_EQ(shows_.back().ThreadId, drawer_->ThreadId());
    EXPECT_EQ(tick(), 0);
}

// A drawer that copies every frame gets every tick's; one that never
// clears Ready gets the first frame and then one in ten ticks.
TEST_F(VisHost, ADrawerThatNeverClearsReadyGetsOneFrameInTenTicks) {
    struct Case {
        bool clears_ready;
        std::vector<int> frame_ticks;
    };
    std::vector<int> every(30);
    for (int i = 0; i < 30; ++i) every[i] = i + 1;
    for (const Case &c : {Case{true, every}, Case{false, {1, 11, 21}}}) {
        SCOPED_TRACE(c.clears_ready ? "clears Ready" : "never clears Ready");
        make_player();
        drawer_->clears_ready = c.clears_ready;
        start_plugin();
        player_->SetStream(stream_, 44100, 2);
        wait_heard(stream_);
        ASSERT_TRUE(timer_->Settle());
        std::vector<int> frame_ticks;
        for (int t = 1; t <= 30; ++t)
            if (tick() == 1) frame_ticks.push_back(t);
        EXPECT_EQ(frame_ticks, c.frame_ticks);
    }
}

// The period is the module's delay, at least 10 ms (a negative one too); a
// wait gives up one second after a period and re-arms, and feeding goes
// on; a new delay re-arms the timer.
TEST_F(VisHost, PeriodFollowsTheModuleAndATimedOutWaitKeepsTheFeed) {
    struct Case {
        uint32_t delay_ms, period_ms;
    };
    for (const Case &c : {Case{5, 10}, Case{static_cast<uint32_t>(-10), 10}, Case{25, 25}, Case{1500, 1500}}) {
        SCOPED_TRACE(static_cast<int32_t>(c.delay_ms));
        make_player();
        player_->SetStream(stream_, 44100, 2);
        start_plugin(c.delay_ms);
        wait_heard(stream_);
        ASSERT_TRUE(timer_->Settle());
        EXPECT_EQ(timer_->Arms(), (std::vector<FakeTimer::Arming>{{250, c.period_ms}}));
        EXPECT_EQ(timer_->LastTimeout(), c.period_ms + 1000);

        EXPECT_EQ(tick(Wait::TimedOut), 0);
        EXPECT_EQ(timer_->Arms().size(), 2u);
        EXPECT_EQ(timer_->Arms().back(), (FakeTimer::Arming{250, c.period_ms}));
        EXPECT_EQ(tick(), 1);

        module_info_.DelayMs = 40;
        report(VIS_EVT_MODULE_INFO, &module_info_);
        EXPECT_EQ(tick(), 1);
        EXPECT_EQ(timer_->Arms().back(), (FakeTimer::Arming{250, 40}));
        EXPECT_EQ(timer_->LastTimeout(), 1040u);
    }
}

// ---- starting and stopping -------------------------------------------------------------

TEST_F(VisHost, RunPluginAnswersWhetherTheDrawerStarted) {
    struct Case {
        const char *name;
        bool record_made;
        const char *path;
        bool driver_starts, abandoned_before;
        bool started;
        const char *box;
    };
    const std::vector<Case> cases = {
        {"no record", false, TONEWELL_ENGINE, true, false, false, kCannotRun},
        {"no such file", true, "/nonexistent/vis_none.so", true, false, false, kNoPlugin},
        {"the driver cannot start it", true, TONEWELL_ENGINE, false, false, false, nullptr},
        {"started", true, TONEWELL_ENGINE, true, false, true, nullptr},
        {"a plug-in was abandoned before", true, TONEWELL_ENGINE, true, true, false, kCannotRun},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        driver_ = FakeDriver{};
        driver_.start_answer = c.driver_starts;
        driver_.abandoned = c.abandoned_before;
        make_player(c.record_made ? "" : "/no/such/folder");
        boxes_.clear();
        player_->SetStream(stream_, 44100, 2);
        TChannelAttrb attributes;
        attributes.Title = "Title";
        attributes.Channels = 2;

        EXPECT_EQ(player_->RunPlugin(c.path, 3, attributes), c.started);
        ASSERT_EQ(boxes_.size(), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_EQ(boxes_[0].text, c.box);
            EXPECT_EQ(boxes_[0].caption, "Error");
        }
        EXPECT_EQ(driver_.starts, c.box ? 0 : 1);
        if (!c.started) continue;
        const VisDrawerStart &start = driver_.last_start;
        TVisDataThread &data = player_->DataThread();
        EXPECT_EQ(start.path, TONEWELL_ENGINE);
        EXPECT_EQ(start.message_window, player_->MessageWindow());
        EXPECT_EQ(start.message_id, twRegisterWindowMessage(kVisMessageName));
        EXPECT_EQ(start.record, data.Record());
        EXPECT_EQ(start.record_mutex, data.RecordMutex());
        EXPECT_EQ(start.module_index, 3);
        EXPECT_EQ(start.attributes.Title, "Title");
        EXPECT_EQ(start.mode, TPlayerMode::plmPlaying);
    }
}

// StopPlugin ends with the closed report, with the drawer's end without
// one, or when the driver abandoned it; StopPluginNoWait waits for a
// report at most 2 s. The window is gone after each, and after an
// abandoned drawer no plug-in starts and the record stays mapped.
TEST_F(VisHost, StopPluginEndsBoundedAndAnAbandonedDrawerKeepsTheRecord) {
    enum class Stop { Wait, NoWait };
    enum class Drawer { Reports, EndsSilently, Abandoned, ReportsLate, NeverEnds };
    struct Case {
        const char *name;
        Stop stop;
        Drawer drawer;
        std::chrono::milliseconds at_least, below;
    };
    const std::vector<Case> cases = {
        {"closed report while stopping", Stop::Wait, Drawer::Reports, 0ms, 500ms},
        {"drawer ends without a report", Stop::Wait, Drawer::EndsSilently, 0ms, 500ms},
        {"drawer abandoned", Stop::Wait, Drawer::Abandoned, 0ms, 500ms},
        {"no wait: closed report 100 ms later", Stop::NoWait, Drawer::ReportsLate, 90ms, 1000ms},
        {"no wait: the drawer never reports nor ends", Stop::NoWait, Drawer::NeverEnds, 1900ms, 2600ms},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        driver_ = FakeDriver{};
        make_player();
        start_plugin();
        std::thread late;
        const HWND message_window = player_->MessageWindow();
        const UINT message_id = player_->MessageId();
        driver_.stop_answer = c.drawer != Drawer::Abandoned;
        driver_.on_stop = [&] {
            if (c.drawer == Drawer::Reports) twPostMessage(message_window, message_id, VIS_EVT_CLOSED, 0);
            if (c.drawer == Drawer::ReportsLate)
                late = std::thread([&] {
                    std::this_thread::sleep_for(100ms);
                    twPostMessage(message_window, message_id, VIS_EVT_CLOSED, 0);
                });
        };
        shows_.clear();
        const auto asked = Clock::now();
        if (c.stop == Stop::Wait)
            player_->StopPlugin();
        else
            player_->StopPluginNoWait();
        const auto took = Clock::now() - asked;
        if (late.joinable()) late.join();
        driver_.on_stop = nullptr;
        EXPECT_GE(took, c.at_least);
        EXPECT_LT(took, c.below);
        EXPECT_FALSE(player_->Running());
        EXPECT_EQ(player_->VisHandle(), nullptr);
        ASSERT_FALSE(shows_.empty());
        EXPECT_EQ(shows_.back().VisHandle, nullptr);
        if (c.drawer != Drawer::Abandoned) continue;

        boxes_.clear();
        EXPECT_FALSE(player_->RunPlugin(TONEWELL_ENGINE, 0, {}));
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].text, kCannotRun);
        uint8_t *record = player_->DataThread().Record();
        drawer_.reset();
        player_.reset();
        record[vis_record::kSize - 1] = 1;  // still mapped for the stuck drawer
        EXPECT_EQ(record[vis_record::kSize - 1], 1);
    }
}

// ---- the shared record -----------------------------------------------------------------

// A name that cannot be made leaves the player without a record (and
// nothing behind); a leftover of ours is taken whole and zeroed, another
// user's never; a semaphore left held is made anew. No name outlives the
// player.
TEST_F(VisHost, SharedRecordFaults) {
    enum class Leftover { None, OurObject, HeldSemaphore, OtherUsersObject };
    struct Case {
        const char *name;
        std::string share_name;
        Leftover leftover;
        bool ready;
    };
    const std::string long_name = "/" + std::string(245, 'v');  // the semaphore's name is too long
    const std::vector<Case> cases = {
        {"a name with a slash inside", "/no/such/folder", Leftover::None, false},
        {"only the semaphore's name too long", long_name, Leftover::None, false},
        {"a 100-byte leftover of ours", unique_name("ours"), Leftover::OurObject, true},
        {"a semaphore left held", unique_name("held"), Leftover::HeldSemaphore, true},
        {"another user's leftover", unique_name("theirs"), Leftover::OtherUsersObject, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string semaphore = c.share_name + "_SMMutex";
        if (c.leftover == Leftover::OtherUsersObject && geteuid() != 0) {
            std::cout << "skipped without root: " << c.name << "\n";
            continue;
        }
        if (c.leftover == Leftover::OurObject || c.leftover == Leftover::OtherUsersObject) {
            const int fd = shm_open(c.share_name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(ftruncate(fd, 100), 0);
            std::vector<uint8_t> old(100, 0xAB);
            ASSERT_EQ(write(fd, old.data(), old.size()), 100);
            if (c.leftover == Leftover::OtherUsersObject) {
                ASSERT_EQ(fchown(fd, 65534, 65534), 0);
            }
            close(fd);
        }
        if (c.leftover == Leftover::HeldSemaphore) {
            sem_t *held = sem_open(semaphore.c_str(), O_CREAT | O_EXCL, 0600, 0);
            ASSERT_NE(held, SEM_FAILED);
            sem_close(held);
        }
        boxes_.clear();
        make_player(c.share_name);
        TVisDataThread &data = player_->DataThread();
        ASSERT_EQ(data.IsReady(), c.ready);
        if (!c.ready) {
            EXPECT_FALSE(player_->RunPlugin(TONEWELL_ENGINE, 0, {}));
            ASSERT_EQ(boxes_.size(), 1u);
            EXPECT_EQ(boxes_[0].text, kCannotRun);
        } else {
            struct stat st {};
            const int fd = shm_open(c.share_name.c_str(), O_RDONLY, 0);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(fstat(fd, &st), 0);
            close(fd);
            EXPECT_EQ(st.st_size, static_cast<off_t>(vis_record::kSize));
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            const uint8_t *record = data.Record();
            EXPECT_TRUE(std::all_of(record, record + vis_record::kSize, [](uint8_t b) { return b == 0; }));
            wait_heard(stream_);
            data.SetChannel(stream_, 44100, 2);
            data.SetModuleInfo({0, 25, 2, 2});
            EXPECT_TRUE(data.Tick()) << "the record's mutex is free";
        }
        drawer_.reset();
        player_.reset();
        if (c.leftover == Leftover::OtherUsersObject) {
            EXPECT_TRUE(object_exists(c.share_name)) << "not ours to remove";
            shm_unlink(c.share_name.c_str());
        }
        EXPECT_FALSE(object_exists(c.share_name));
        EXPECT_FALSE(semaphore_exists(semaphore));
    }
}

// ---- the timer and threads together --------------------------------------------------

// The monotonic timer: a wake is never lost, a backlog of expirations is
// one, and a wait without an expiry times out.
TEST(VisTimerFd, WakesExpiriesAndTimeOuts) {
    std::unique_ptr<VisTimer> timer = MakeVisTimer();
    ASSERT_TRUE(timer);
    timer->Wake();
    EXPECT_EQ(timer->WaitForWake(), Wait::Woken);
    timer->Wake();
    EXPECT_EQ(timer->WaitFor(5000), Wait::Woken);

    auto asked = Clock::now();
    EXPECT_EQ(timer->WaitFor(30), Wait::TimedOut) << "not armed";
    EXPECT_GE(Clock::now() - asked, 30ms);

    ASSERT_TRUE(timer->Arm(1, 200));
    std::this_thread::sleep_for(450ms);  // three expirations
    EXPECT_EQ(timer->WaitFor(0), Wait::Expired);
    EXPECT_EQ(timer->WaitFor(0), Wait::TimedOut) << "the backlog counts once";
    asked = Clock::now();
    EXPECT_EQ(timer->WaitFor(1000), Wait::Expired);
    EXPECT_LT(Clock::now() - asked, 400ms);
    timer->Cancel();
    EXPECT_EQ(timer->WaitFor(100), Wait::TimedOut);
}

// Frames on the real timer while the GUI thread starts and stops the
// plug-in and changes streams, modes, periods and windows; run under
// ThreadSanitizer. Every copied frame is
// whole.
TEST_F(VisHost, FramesFlowWholeWhileEverythingChanges) {
    const DWORD other = play({kB, kA});
    make_player({}, true);
    start_plugin(10);
    wait_heard(stream_);
    wait_heard(other);
    const auto until = Clock::now() + 3s;
    for (int step = 0; Clock::now() < until; ++step) {
        switch (step % 8) {
        case 0:
            player_->SetStream(stream_, 44100, 2);
            break;
        case 1:
            player_->SetStream(other, 44100, 2);
            break;
        case 2:
            player_->SetMode(TPlayerMode::plmPlaying);
            break;
        case 3:  // each new period starts 250 ms later
            if (step % 64 == 3) {
                module_info_.DelayMs = 10 + step % 3 * 10;
                report(VIS_EVT_MODULE_INFO, &module_info_);
            }
            break;
        case 4:
            if (step % 16 == 4) player_->StopStream();
            break;
        case 5:
            if (step % 24 == 5) report(VIS_EVT_CLOSED);
            break;
        case 6:
            report(VIS_EVT_WINDOW, &window_info_);
            break;
        case 7:
            if (step % 40 == 7) {
                player_->StopPlugin();
                start_plugin(10);
            }
            break;
        }
        serve_queue();
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_GT(drawer_->Frames(), 20);
    EXPECT_EQ(drawer_->TornFrames(), 0);
}

}  // namespace
