// The plug-in driver against fixture plug-ins (fixture_plugin.c), with this
// test's thread as the GUI thread: it owns the host and message windows,
// writes frames into a record of its own and pumps its layer queue.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "VisDrive.h"
#include "twwin_host.h"

namespace {

using Clock = std::chrono::steady_clock;

// Mirrors the order of Count in fixture_plugin.c, because fixture_count indexes the plug-in's
// counter array with these values.
enum Count { INITS, RENDERS, QUITS };
// Mirrors the plug-in's Value order. ANSWERS is the first of Init's logged answers, so answer i is
// read at ANSWERS + i.
enum Value { SAMPLE_RATE, CHANNELS, SPECTRUM_0, SPECTRUM_1, WAVEFORM_0, WAVEFORM_1, IS_PLAYING, OUTPUT_TIME, WINDOW, FRAME, ANSWERS };

// The info behind lParam is copied into the event by value, so find_event can read it after the
// handler has returned.
struct Event {
    WPARAM code;
    bool has_record;
    TVisModuleInfo module_info;
    TVisDriveThreadInfo window_info;
};
// A global, because plain window procedures can't reach the fixture object. SetUp and each looped
// case clear it.
std::vector<Event> events;  // the message window's, on this thread
UINT message_id;

// Logs only the registered vis message and lets the default procedure take every other one.
// has_record is just whether lParam was non-null; a VIS_EVT_WINDOW without it marks a start that
// failed.
LRESULT message_window(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != message_id) return twDefWindowProc(hwnd, msg, wParam, lParam);
    Event e{wParam, lParam != 0, {}, {}};
    if (lParam && wParam == VIS_EVT_MODULE_INFO) e.module_info = *reinterpret_cast<const TVisModuleInfo *>(lParam);
    if (lParam && wParam == VIS_EVT_WINDOW) e.window_info = *reinterpret_cast<const TVisDriveThreadInfo *>(lParam);
    events.push_back(e);
    return 0;
}

LRESULT host_window(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return twDefWindowProc(hwnd, msg, wParam, lParam);
}

// Answers the first event with that code. The pointer lasts only until events grows or is cleared.
const Event *find_event(WPARAM code) {
    for (const Event &e : events)
        if (e.code == code) return &e;
    return nullptr;
}

// Each round dispatches everything queued for this thread before testing done, so the drawer's
// posted reports are handled first. Between rounds it waits at most 5 ms for new messages. With a
// done that stays false, as at the 0.1 s pump below, it just pumps until the deadline and answers
// false.
template <class F>
bool pump_until(F done, double seconds = 10) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        MSG msg;
        while (twPeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            twTranslateMessage(&msg);
            twDispatchMessage(&msg);
        }
        if (done()) return true;
        if (Clock::now() > until) return false;
        twWaitMessage(5);
    }
}

class VisDrive : public ::testing::Test {
protected:
    // message_id must match the id the driver registers for kVisMessageName, or message_window
    // would ignore its reports.
    static void SetUpTestSuite() {
        WNDCLASS c{};
        c.lpfnWndProc = host_window;
        c.lpszClassName = "TestHost";
        twRegisterClass(&c);
        c.lpfnWndProc = message_window;
        c.lpszClassName = "TestMessages";
        twRegisterClass(&c);
        message_id = twRegisterWindowMessage(kVisMessageName);
    }
    // The sink joins caption and text, as in "Error: Failed loading vis module". The mutex lets
    // the sink run on another thread while the test reads the list.
    void SetUp() override {
        events.clear();
        host_ = twCreateWindowEx(TW_WS_EX_HOST, "TestHost", "Host", WS_VISIBLE, 100, 50, 400, 300, nullptr, nullptr,
                                 nullptr, nullptr);
        messages_ = twCreateWindowEx(0, "TestMessages", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        SetVisErrorSink([this](const std::string &text, const std::string &caption) {
            std::lock_guard lock(boxes_mutex_);
            boxes_.push_back(caption + ": " + text);
        });
    }
    // The drawer is stopped before the test drops its handle, so the plug-in's code stays loaded
    // while the drawer may still call it.
    void TearDown() override {
        StopVisDrawer();
        if (fixture_) dlclose(fixture_);
        twDestroyHostWindow(host_);
        twDestroyWindow(messages_);
    }

    // The test opens the same path as the driver. dlopen hands back the one loaded library, so
    // fixture_count and fixture_value read the very counters the driver's calls change.
    bool start(const char *path, uint16_t index, TPlayerMode mode = TPlayerMode::plmPlaying) {
        fixture_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (fixture_) {
            count_ = reinterpret_cast<int (*)(int)>(dlsym(fixture_, "fixture_count"));
            value_ = reinterpret_cast<intptr_t (*)(int)>(dlsym(fixture_, "fixture_value"));
        }
        VisDrawerStart s;
        s.path = path;
        s.host_window = host_;
        s.message_window = messages_;
        s.message_id = message_id;
        s.record = record_;
        s.module_index = index;
        // These come back in Init's answers: 44100, 128 and 2 for IPC_GETINFO 0, 1 and 2. The
        // 185000 ms length comes back as 185 s, and the 17-character title as its length 17.
        s.attributes = {"Quillmere-Vennick", 44100, 128, 185000, 2};
        s.mode = mode;
        return StartVisDrawer(s);
    }
    // -1 when the fixture library didn't load, as for the nonexistent path.
    int count(Count c) { return count_ ? count_(c) : -1; }
    intptr_t value(int v) { return value_ ? value_(v) : -1; }
    std::vector<std::string> boxes() {
        std::lock_guard lock(boxes_mutex_);
        return boxes_;
    }

    // Plain 4-byte writes. Reads go through atomic_ref, because the drawer thread clears Ready
    // while the test polls it.
    void field(size_t offset, uint32_t v) { std::memcpy(record_ + offset, &v, 4); }
    uint32_t field(size_t offset) {
        return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t *>(record_ + offset)).load();
    }
    // One frame as the data thread writes it; true when it was rendered (Ready cleared).
    bool frame(uint8_t first_byte, uint32_t output_time = 0) {
        // The payload is written before Ready is stored atomically, so a drawer that sees Ready at
        // 1 also sees the whole frame. frame(10) puts 10, 11, 12 and 13 at the start of the four
        // rows.
        field(vis_record::kSampleRate, 48000);
        field(vis_record::kChannels, 2);
        field(vis_record::kOutputTimeMs, output_time);
        for (int row = 0; row < 4; ++row) record_[vis_record::kData + row * vis_record::kRow] = first_byte + row;
        std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t *>(record_ + vis_record::kReady)).store(1);
        // Pumping keeps the host thread answering the plug-in's requests during Render. The frame
        // counts as rendered once the drawer sets Ready back to 0, within 5 s.
        twPostThreadMessage(VisDrawerThreadId(), message_id, VIS_CMD_RENDER, 0);
        return pump_until([&] { return field(vis_record::kReady) == 0; }, 5);
    }

    HWND host_ = nullptr, messages_ = nullptr;
    // The alignment keeps the uint32 fields fit for atomic_ref. This array stands in for the
    // shared record.
    alignas(8) uint8_t record_[vis_record::kSize] = {};
    void *fixture_ = nullptr;
    int (*count_)(int) = nullptr;
    intptr_t (*value_)(int) = nullptr;
    std::mutex boxes_mutex_;
    std::vector<std::string> boxes_;
};

// module_info is true only where the module exists and its Init answers 1. Every other case fails
// before any module info is sent.
TEST_F(VisDrive, LibraryAndModuleFaultsReportAFailedStart) {
    const struct {
        const char *path;
        uint16_t index;
        const char *box;   // "" for none
        bool module_info;  // the module was listed: its info came first
    } cases[] = {
        {"/nonexistent/vis_none.so", 0, "Error: Failed loading vis module", false},
        {TONEWELL_FIXTURE_NO_EXPORT, 0, "", false},
        {TONEWELL_FIXTURE_TEN_MODULES, 8, "", false},  // ten listed, eight kept
        {TONEWELL_FIXTURE_PLUGIN, 8, "", false},
        {TONEWELL_FIXTURE_PLUGIN, 1, "Error: Failed initializing vis module", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.path << " module " << c.index);
        events.clear();
        // Saved before each start, to check that the driver puts the host window's procedure back.
        const WNDPROC host_procedure = reinterpret_cast<WNDPROC>(twGetWindowLongPtr(host_, GWLP_WNDPROC));
        ASSERT_TRUE(start(c.path, c.index));
        ASSERT_TRUE(pump_until([] { return find_event(VIS_EVT_WINDOW) != nullptr; }));
        EXPECT_FALSE(find_event(VIS_EVT_WINDOW)->has_record);
        EXPECT_EQ(find_event(VIS_EVT_MODULE_INFO) != nullptr, c.module_info);
        EXPECT_TRUE(StopVisDrawer());
        EXPECT_EQ(boxes(), std::string(c.box).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box});
        EXPECT_EQ(reinterpret_cast<WNDPROC>(twGetWindowLongPtr(host_, GWLP_WNDPROC)), host_procedure)
            << "the host window's procedure given back";
        // Only the Init failure is checked for one Quit: the module was initialized, so cleanup
        // still calls Quit.
        if (std::string(c.box).find("initializing") != std::string::npos) {
            EXPECT_EQ(count(QUITS), 1) << "cleanup quits";
        }
        boxes_.clear();
        // Drops the test's own handle before the next case opens a library again.
        if (fixture_) dlclose(fixture_);
        fixture_ = nullptr;
    }
    // The eighth of ten is kept.
    events.clear();
    // In the ten-module build, each index from 0 to 9 maps to the "no window" module, so index 7
    // still gets its info sent.
    ASSERT_TRUE(start(TONEWELL_FIXTURE_TEN_MODULES, 7));
    EXPECT_TRUE(pump_until([] { return find_event(VIS_EVT_MODULE_INFO) != nullptr; }));
}

// Module 2's Init succeeds but makes no window, so failure comes only after the window search.
// That is why this pump gets 15 s, not 10. WaveformNch 1 is that module's waveform channel count.
TEST_F(VisDrive, AModuleWithoutAWindowFailsAfterTheSearch) {
    ASSERT_TRUE(start(TONEWELL_FIXTURE_PLUGIN, 2));
    ASSERT_TRUE(pump_until([] { return find_event(VIS_EVT_WINDOW) != nullptr; }, 15));
    EXPECT_FALSE(find_event(VIS_EVT_WINDOW)->has_record);
    EXPECT_EQ(find_event(VIS_EVT_MODULE_INFO)->module_info.WaveformNch, 1u);
}

TEST_F(VisDrive, RequestsAndFramesAreAnsweredOnTheHostThread) {
    ASSERT_TRUE(start(TONEWELL_FIXTURE_PLUGIN, 0));
    ASSERT_TRUE(pump_until([] { return find_event(VIS_EVT_WINDOW) != nullptr; }));
    const Event &window = *find_event(VIS_EVT_WINDOW);
    ASSERT_TRUE(window.has_record);
    EXPECT_EQ(window.window_info.VisHandle, reinterpret_cast<HWND>(value(WINDOW)));
    EXPECT_EQ(window.window_info.ChildHandle, nullptr);
    EXPECT_EQ(window.window_info.ThreadId, VisDrawerThreadId());
    EXPECT_EQ(find_event(VIS_EVT_MODULE_INFO)->module_info.DelayMs, 25u);

    const struct {
        const char *request;
        intptr_t answer;
    } answers[] = {
        {"IPC_GETVERSION", 0x5010},
        {"IPC_GETLISTLENGTH", 1},
        {"IPC_GETLISTPOS", 0},
        {"IPC_GETINFO 0", 44100},
        {"IPC_GETINFO 1", 128},
        {"IPC_GETINFO 2", 2},
        {"IPC_GETINFO 3", 0},
        {"IPC_GETOUTPUTTIME 1: the length in s", 185},
        {"IPC_GETOUTPUTTIME 2", 0},
        {"IPC_GETPLAYLISTTITLE: its length", 17},
        {"an unknown request", 0},
        {"WM_COPYDATA 100: nothing is played", 0},
        {"WM_GETTEXT into 10 bytes", 9},
        {"... its NUL inside, the guard byte after kept", 1},
        {"WM_GETTEXT into none: 0, nothing written", 1},
    };
    // Answers are logged in the order ask_the_parent sends its requests, starting at ANSWERS.
    for (size_t i = 0; i < std::size(answers); ++i)
        EXPECT_EQ(value(ANSWERS + static_cast<int>(i)), answers[i].answer) << answers[i].request;

    ASSERT_TRUE(frame(10, 1234));
    EXPECT_EQ(value(SAMPLE_RATE), 48000);
    EXPECT_EQ(std::vector<intptr_t>({value(SPECTRUM_0), value(SPECTRUM_1), value(WAVEFORM_0), value(WAVEFORM_1)}),
              std::vector<intptr_t>({10, 11, 12, 13}))
        << "two spectrum rows, then two waveform rows";
    EXPECT_EQ(value(IS_PLAYING), 1);
    EXPECT_EQ(value(OUTPUT_TIME), 1234);
    ASSERT_TRUE(frame(20, 1300));
    EXPECT_EQ(value(OUTPUT_TIME), 1300) << "the output time moves";

    // The host stops the stream: the mode reaches the drawer before the next frame.
    field(vis_record::kPlayerMode, static_cast<uint32_t>(TPlayerMode::plmStopped));
    // The mode field is set in the record before the command is posted, so the drawer reads
    // plmStopped when it handles it.
    twPostThreadMessage(VisDrawerThreadId(), message_id, VIS_CMD_MODE, 4);
    ASSERT_TRUE(frame(30, 1400));
    EXPECT_EQ(value(IS_PLAYING), 0);
    // While stopped, IPC_GETOUTPUTTIME 0 answers -1 even though the frame carried 1400.
    EXPECT_EQ(value(OUTPUT_TIME), -1);

    const int renders = count(RENDERS);
    // The frame before has cleared Ready, so this render command must not reach the plug-in. The
    // 0.1 s pump only gives the drawer time to act.
    twPostThreadMessage(VisDrawerThreadId(), message_id, VIS_CMD_RENDER, 0);  // Ready is 0: nothing to render
    pump_until([] { return false; }, 0.1);
    EXPECT_EQ(count(RENDERS), renders);

    EXPECT_TRUE(StopVisDrawer());
    EXPECT_NE(find_event(VIS_EVT_CLOSED), nullptr) << "the window went with Quit";
    EXPECT_EQ(count(QUITS), 1);
}

TEST_F(VisDrive, ARenderThatAsksToStopEndsTheDrawer) {
    ASSERT_TRUE(start(TONEWELL_FIXTURE_PLUGIN, 3));
    ASSERT_TRUE(pump_until([] { return find_event(VIS_EVT_WINDOW) != nullptr; }));
    frame(1);
    // Module 3's Render answers 1. The drawer then ends by itself, and VisDrawerThreadId reads 0
    // once its thread is gone.
    EXPECT_TRUE(pump_until([] { return find_event(VIS_EVT_CLOSED) && VisDrawerThreadId() == 0; }));
    EXPECT_EQ(count(QUITS), 1) << "quit once, not again at unloading";
}

TEST_F(VisDrive, EmbeddedWindowsByFunctionAndByHostMessage) {
    // Module 6 calls the function that IPC_GET_EMBEDIF returns. Module 7 passes its request with
    // the message and gets the frame back directly.
    for (uint16_t module : {6, 7}) {
        SCOPED_TRACE(module == 6 ? "by function" : "by host message");
        events.clear();
        ASSERT_TRUE(start(TONEWELL_FIXTURE_PLUGIN, module));
        ASSERT_TRUE(pump_until([] { return find_event(VIS_EVT_WINDOW) != nullptr; }));
        const TVisDriveThreadInfo info = find_event(VIS_EVT_WINDOW)->window_info;
        const auto frame_window = reinterpret_cast<HWND>(value(FRAME));
        EXPECT_EQ(info.VisHandle, frame_window);
        EXPECT_EQ(info.ChildHandle, reinterpret_cast<HWND>(value(WINDOW)));
        EXPECT_EQ(info.WidthAdjust, 0);
        RECT frame_rect{}, host_rect{};
        twGetWindowRect(frame_window, &frame_rect);
        twGetWindowRect(host_, &host_rect);
        // The frame sits at the host window's right edge and is 200 wide, the width the fixture's
        // request asks for.
        EXPECT_EQ(frame_rect.left, host_rect.right) << "beside the host window";
        EXPECT_EQ(frame_rect.right - frame_rect.left, 200);
        ASSERT_TRUE(frame(5));
        EXPECT_EQ(count(RENDERS) > 0, true);
        if (module == 6) {
            // The child shares the frame's thread: closing only hides the frame.
            twPostMessage(frame_window, WM_SYSCOMMAND, SC_CLOSE, 0);
            EXPECT_TRUE(pump_until([&] { return !twIsWindowVisible(frame_window); }));
            EXPECT_TRUE(twIsWindow(frame_window));
        }
        EXPECT_TRUE(StopVisDrawer());
        // Quit announces the window gone during cleanup: the closed report still comes.
        EXPECT_NE(find_event(VIS_EVT_CLOSED), nullptr);
        EXPECT_FALSE(twIsWindow(frame_window)) << "no frame left";
        // The handle is closed each round, so the next start opens the library fresh.
        dlclose(fixture_);
        fixture_ = nullptr;
    }
}

TEST_F(VisDrive, AWindowOfThePluginsOwnThreadIsFound) {
    ASSERT_TRUE(start(TONEWELL_FIXTURE_OWN_THREAD, 0));
    ASSERT_TRUE(pump_until([] { return find_event(VIS_EVT_WINDOW) != nullptr; }));
    ASSERT_TRUE(find_event(VIS_EVT_WINDOW)->has_record);
    EXPECT_EQ(find_event(VIS_EVT_WINDOW)->window_info.VisHandle, reinterpret_cast<HWND>(value(WINDOW)));
}

// Module 5's Quit returns early, leaving its window and registered class behind. The driver must
// remove both, which is why unregistering again fails with TW_ERROR_NO_CLASS.
TEST_F(VisDrive, WindowsAndClassesAPluginLeavesAreRemovedBeforeItsCodeGoes) {
    ASSERT_TRUE(start(TONEWELL_FIXTURE_PLUGIN, 5));
    ASSERT_TRUE(pump_until([] { return find_event(VIS_EVT_WINDOW) != nullptr; }));
    const auto left = reinterpret_cast<HWND>(value(WINDOW));
    EXPECT_TRUE(StopVisDrawer());
    EXPECT_FALSE(twIsWindow(left));
    EXPECT_EQ(twFindWindow("FixtureWindow", nullptr), nullptr);
    EXPECT_TRUE(twUnregisterClass("FixtureWindow", nullptr) == 0 && twGetLastError() == TW_ERROR_NO_CLASS);
}

// Last: an abandoned plug-in keeps the driver refusing for the process's life.
TEST_F(VisDrive, ZARenderThatNeverReturnsIsAbandonedAndNothingStartsAgain) {
    // Module 4's Render spins until fixture_release, which nothing here calls. Stopping therefore
    // has to give up on the thread, here within 2.5 s.
    ASSERT_TRUE(start(TONEWELL_FIXTURE_PLUGIN, 4));
    ASSERT_TRUE(pump_until([] { return find_event(VIS_EVT_WINDOW) != nullptr; }));
    const auto window = reinterpret_cast<HWND>(value(WINDOW));
    std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t *>(record_ + vis_record::kReady)).store(1);
    twPostThreadMessage(VisDrawerThreadId(), message_id, VIS_CMD_RENDER, 0);
    ASSERT_TRUE(pump_until([&] { return count(RENDERS) > 0; }));
    const auto stopping = Clock::now();
    EXPECT_FALSE(StopVisDrawer());
    EXPECT_LT(Clock::now() - stopping, std::chrono::milliseconds(2500));
    EXPECT_FALSE(twIsWindow(window)) << "its window removed";
    EXPECT_TRUE(pump_until([] { return find_event(VIS_EVT_CLOSED) != nullptr; })) << "and the host told so";
    // Compared with host_window itself: the procedure the driver put in place is gone.
    EXPECT_EQ(reinterpret_cast<WNDPROC>(twGetWindowLongPtr(host_, GWLP_WNDPROC)), &host_window)
        << "the host window's own procedure given back";
    EXPECT_TRUE(VisDrawerAbandoned());
    EXPECT_FALSE(start(TONEWELL_FIXTURE_PLUGIN, 0));
    // Cleared so TearDown doesn't dlclose a library whose Render is still running on the abandoned
    // thread.
    fixture_ = nullptr;  // the stuck thread still runs its code
}

}  // namespace
