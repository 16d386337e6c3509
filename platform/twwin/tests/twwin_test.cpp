// The window-message layer on plain threads: queues, sends across threads,
// dead handles and limits, subclassing under a running dispatch, placement
// of a stuck thread's window, destruction order and surfaces.
#include <gtest/gtest.h>

#include <atomic>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "twwin_host.h"

namespace {

// The class procedure of "Plain" leaves everything to the default handling, which is what the
// close test relies on.
LRESULT answer_default(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return twDefWindowProc(hwnd, msg, wParam, lParam);
}

// The messages a window of class "Recorder" received, on any thread.
struct Received {
    // Guards `messages`, because "Recorder" procedures run on several threads.
    std::mutex mutex;
    std::vector<std::pair<HWND, UINT>> messages;
    void add(HWND hwnd, UINT msg) {
        std::lock_guard lock(mutex);
        messages.emplace_back(hwnd, msg);
    }
    size_t size() {
        std::lock_guard lock(mutex);
        return messages.size();
    }
    // Precondition: `from` is at most the current size.
    std::vector<std::pair<HWND, UINT>> since(size_t from) {
        std::lock_guard lock(mutex);
        return {messages.begin() + static_cast<std::ptrdiff_t>(from), messages.end()};
    }
    std::vector<UINT> of(HWND hwnd) {
        std::lock_guard lock(mutex);
        std::vector<UINT> out;
        for (auto &[h, m] : messages)
            if (h == hwnd) out.push_back(m);
        return out;
    }
};
// Shared by every test and never cleared, so each test reads entries by handle or after a size it
// recorded.
Received received;

// Answers WM_USER + n with n + 1 and sends WM_USER + n - 1 to the window in
// GWLP_USERDATA first (a ping-pong across threads).
LRESULT record(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    received.add(hwnd, msg);
    if (msg >= WM_USER && msg < WM_USER + 100) {
        const UINT n = msg - WM_USER;
        // The chain stops at WM_USER itself, which answers 1. Each level above adds 1 to what the
        // next window answered.
        if (n > 0)
            if (HWND other = reinterpret_cast<HWND>(twGetWindowLongPtr(hwnd, GWLP_USERDATA)))
                return twSendMessage(other, msg - 1, 0, 0) + 1;
        return 1;
    }
    return twDefWindowProc(hwnd, msg, wParam, lParam);
}

class Layer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        WNDCLASS c{};
        c.lpfnWndProc = record;
        c.lpszClassName = "Recorder";
        // Each window of both classes gets 16 extra bytes.
        c.cbWndExtra = 16;
        ASSERT_NE(twRegisterClass(&c), 0);
        c.lpfnWndProc = answer_default;
        c.lpszClassName = "Plain";
        ASSERT_NE(twRegisterClass(&c), 0);
    }
    // Adds WS_CHILD whenever a parent is given; every window is 100 x 50 at the origin.
    static HWND make(const char *cls = "Recorder", HWND parent = nullptr, uint32_t style = WS_VISIBLE,
                     uint32_t ex = 0) {
        return twCreateWindowEx(ex, cls, "w", style | (parent ? WS_CHILD : 0), 0, 0, 100, 50, parent, nullptr,
                                nullptr, nullptr);
    }
};

// A thread that makes a window, then does what it is told until told to end.
class WindowThread {
public:
    // The constructor waits for `ready_`, so `hwnd_` and `id_` are set before anyone reads them.
    // With `pump` false, the thread never takes a message, which is how the tests build a stuck
    // thread.
    explicit WindowThread(bool pump = true) : pump_(pump) {
        thread_ = std::thread([this] {
            hwnd_ = twCreateWindowEx(0, "Recorder", "t", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
            id_ = twGetCurrentThreadId();
            ready_.set_value();
            // Each turn drains the queue and waits up to 5 ms, then runs at most one job; `end_`
            // is checked between turns.
            while (!end_) {
                if (pump_) {
                    MSG msg;
                    while (twPeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) twDispatchMessage(&msg);
                    twWaitMessage(5);
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                if (auto job = take_job()) job();
            }
        });
        ready_.get_future().wait();
    }
    ~WindowThread() { stop(); }
    void stop() {
        end_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // There is a single job slot: a job not yet taken is replaced.
    void run(std::function<void()> job) {
        std::lock_guard lock(mutex_);
        job_ = std::move(job);
    }
    HWND hwnd() const { return hwnd_; }
    uint32_t id() const { return id_; }

private:
    std::function<void()> take_job() {
        std::lock_guard lock(mutex_);
        return std::exchange(job_, nullptr);
    }
    bool pump_;
    std::atomic<bool> end_{false};
    std::promise<void> ready_;
    HWND hwnd_ = nullptr;
    uint32_t id_ = 0;
    std::mutex mutex_;
    std::function<void()> job_;
    std::thread thread_;
};

TEST_F(Layer, PostedMessagesComeInOrderThenQuit) {
    const HWND w = make();
    ASSERT_TRUE(twPostMessage(w, WM_USER + 1, 10, 0));
    ASSERT_TRUE(twPostThreadMessage(twGetCurrentThreadId(), WM_USER + 2, 20, 0));
    ASSERT_TRUE(twPostMessage(w, WM_USER + 3, 30, 0));
    twPostQuitMessage(7);
    MSG msg;
    // PM_NOREMOVE leaves the message in place, so the gets below still see all three in post
    // order.
    ASSERT_TRUE(twPeekMessage(&msg, nullptr, WM_USER + 3, WM_USER + 3, PM_NOREMOVE));  // a filter looks past others
    EXPECT_EQ(msg.wParam, 30u);
    for (const auto &[hwnd, message] : {std::pair{w, WM_USER + 1}, {nullptr, WM_USER + 2}, {w, WM_USER + 3}}) {
        ASSERT_GT(twGetMessage(&msg, nullptr, 0, 0), 0);
        EXPECT_EQ(msg.hwnd, hwnd);
        EXPECT_EQ(msg.message, message);
    }
    EXPECT_EQ(twGetMessage(&msg, nullptr, 0, 0), 0) << "WM_QUIT once the posts are taken";
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_FALSE(twPeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    // The earlier quit was consumed, so this one comes from a WM_QUIT posted as a thread message.
    ASSERT_TRUE(twPostThreadMessage(twGetCurrentThreadId(), WM_QUIT, 3, 0));
    EXPECT_EQ(twGetMessage(&msg, nullptr, 0, 0), 0) << "a posted WM_QUIT ends a loop too";
    twDestroyWindow(w);
}

TEST_F(Layer, SendsAcrossThreads) {
    // Own window: a direct call on this thread.
    const HWND mine = make();
    // The own-thread send returns `record`'s answer for n = 0.
    EXPECT_EQ(twSendMessage(mine, WM_USER, 0, 0), 1);
    EXPECT_EQ(received.of(mine).back(), static_cast<UINT>(WM_USER));

    // Ping-pong: each side's window sends to the other's while the other waits in its own send.
    WindowThread other;
    twSetWindowLongPtr(mine, GWLP_USERDATA, reinterpret_cast<intptr_t>(other.hwnd()));
    twSetWindowLongPtr(other.hwnd(), GWLP_USERDATA, reinterpret_cast<intptr_t>(mine));
    // WM_USER + 9 starts at the other window, which sends WM_USER + 8 back here while this thread
    // waits. The two sides alternate down to WM_USER, which answers 1, and the nine additions on
    // the way back give 10.
    EXPECT_EQ(twSendMessage(other.hwnd(), WM_USER + 9, 0, 0), 10) << "nine hops and the last answer";

    // Towards a thread that never takes a message: the time-out, and the send withdrawn.
    WindowThread stuck(false);
    LRESULT result = 99;
    // The target thread never takes messages, so the 50 ms runs out. `result` comes back 0 rather
    // than keeping 99.
    EXPECT_FALSE(twSendMessageTimeout(stuck.hwnd(), WM_USER, 0, 0, SMTO_NORMAL, 50, &result));
    EXPECT_EQ(twGetLastError(), static_cast<uint32_t>(TW_ERROR_TIMEOUT));
    EXPECT_EQ(result, 0);

    // The window destroyed, or its thread ended, while the send waits: 0 at once.
    for (bool end_thread : {false, true}) {
        SCOPED_TRACE(end_thread ? "thread ended" : "window destroyed");
        auto target = std::make_unique<WindowThread>(false);
        const HWND hwnd = target->hwnd();
        auto sent = std::async(std::launch::async, [hwnd] {
            LRESULT r = 5;
            const LRESULT ok = twSendMessageTimeout(hwnd, WM_USER, 0, 0, SMTO_NORMAL, 60000, &r);
            return std::pair{ok, r};
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // most likely waiting by now; either way 0
        // Stopping joins the thread, so its exit runs the queue teardown that answers waiting
        // sends with 0. The other case destroys the window on its own thread through the job slot.
        if (end_thread)
            target->stop();
        else
            target->run([hwnd] { twDestroyWindow(hwnd); });
        // The 30 s bound only keeps the test from hanging; the 60 s send time-out must not be what
        // ends the wait.
        EXPECT_EQ(sent.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_EQ(sent.get(), (std::pair<LRESULT, LRESULT>{0, 0}));
        EXPECT_FALSE(twIsWindow(hwnd));
    }
    twDestroyWindow(mine);
}

TEST_F(Layer, DeadHandlesUnknownThreadsAndTheQueueLimit) {
    WindowThread other;
    const HWND dead = other.hwnd();
    other.run([dead] { twDestroyWindow(dead); });
    while (twIsWindow(dead)) std::this_thread::yield();
    RECT rect;
    TWSURFACE surface;
    // The calls run in order as the array is initialized. The last-error check below therefore
    // sees the error of the final call.
    const struct {
        const char *call;
        intptr_t answer;
    } calls[] = {
        {"PostMessage", twPostMessage(dead, WM_USER, 0, 0)},
        {"SendMessage", twSendMessage(dead, WM_USER, 0, 0)},
        {"ShowWindow", twShowWindow(dead, SW_SHOW)},
        {"MoveWindow", twMoveWindow(dead, 0, 0, 5, 5, 1)},
        {"SetParent", reinterpret_cast<intptr_t>(twSetParent(dead, nullptr))},
        {"GetWindowRect", twGetWindowRect(dead, &rect)},
        {"SetWindowLongPtr", twSetWindowLongPtr(dead, GWLP_WNDPROC, reinterpret_cast<intptr_t>(record))},
        {"LockSurface", twLockSurface(dead, &surface)},
        {"DestroyWindow", twDestroyWindow(dead)},
        {"GetWindowThreadProcessId", twGetWindowThreadProcessId(dead, nullptr)},
    };
    for (const auto &c : calls) EXPECT_EQ(c.answer, 0) << c.call;
    EXPECT_EQ(twGetLastError(), static_cast<uint32_t>(TW_ERROR_INVALID_WINDOW));

    // No thread was given an id this large.
    EXPECT_FALSE(twPostThreadMessage(0xFFFFFFF0u, WM_USER, 0, 0));
    EXPECT_EQ(twGetLastError(), static_cast<uint32_t>(TW_ERROR_INVALID_THREAD));
    const uint32_t gone = other.id();
    // Stopping the thread removes its queue from the registry, so its id becomes unknown.
    other.stop();
    EXPECT_FALSE(twPostThreadMessage(gone, WM_USER, 0, 0)) << "an ended thread has no queue";

    const uint32_t me = twGetCurrentThreadId();
    // Fills this thread's queue exactly to the limit; one more post must fail.
    for (int i = 0; i < TW_MAX_POSTED; ++i) ASSERT_TRUE(twPostThreadMessage(me, WM_USER, i, 0));
    EXPECT_FALSE(twPostThreadMessage(me, WM_USER, 0, 0));
    EXPECT_EQ(twGetLastError(), static_cast<uint32_t>(TW_ERROR_QUEUE_FULL));
    MSG msg;
    // Drains the queue so later tests on this thread start empty.
    while (twPeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

TEST_F(Layer, HandlesAreNeverReused) {
    std::set<HWND> seen;
    for (int i = 0; i < 100000; ++i) {
        const HWND hwnd = make("Plain", nullptr, 0);
        // `insert(...).second` is false for a handle seen before, even though every earlier window
        // was destroyed.
        ASSERT_TRUE(seen.insert(hwnd).second);
        ASSERT_TRUE(twDestroyWindow(hwnd));
    }
}

std::atomic<int> base_calls{0};
std::atomic<int> chain_calls{0};
// `chain[N]` holds the procedure that was current when link N was installed; only the first 16
// slots are used.
std::atomic<WNDPROC> chain[64];

LRESULT counted_base(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_USER) ++base_calls;
    return 0;
}

// Each link counts and forwards to the procedure it replaced. Whichever link a dispatch starts
// from, every message ends at `counted_base` exactly once.
template <int N>
LRESULT link(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_USER) ++chain_calls;
    return twCallWindowProc(chain[N].load(), hwnd, msg, wParam, lParam);
}

template <int... N>
constexpr WNDPROC links[] = {link<N>...};

TEST_F(Layer, SubclassingWhileAnotherThreadDispatches) {
    WNDCLASS c{};
    c.lpfnWndProc = counted_base;
    c.lpszClassName = "Counted";
    ASSERT_NE(twRegisterClass(&c), 0);
    std::promise<HWND> made;
    std::atomic<bool> end{false};
    std::thread dispatcher([&] {
        const HWND hwnd = make("Counted", nullptr, 0);
        made.set_value(hwnd);
        MSG msg;
        while (!end)
            while (twPeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) twDispatchMessage(&msg);
        while (twPeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) twDispatchMessage(&msg);
        twDestroyWindow(hwnd);
    });
    const HWND hwnd = made.get_future().get();
    constexpr auto &procs = links<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15>;
    int posted = 0;
    // Each round stores the current procedure, posts 200 messages while the dispatcher runs, then
    // installs the next link. The previous procedure returned by the install must match what was
    // stored.
    for (size_t i = 0; i < std::size(procs); ++i) {
        // A link learns its successor before it is installed, as a plug-in's code does.
        chain[i] = reinterpret_cast<WNDPROC>(twGetWindowLongPtr(hwnd, GWLP_WNDPROC));
        // Only successful posts are counted, so a post refused by a full queue does not skew the
        // total.
        for (int n = 0; n < 200; ++n) posted += twPostMessage(hwnd, WM_USER, 0, 0);
        EXPECT_EQ(reinterpret_cast<WNDPROC>(twSetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<intptr_t>(procs[i]))),
                  chain[i].load());
    }
    // After `end`, the dispatcher drains what is left before destroying its window, so every
    // counted post is dispatched.
    end = true;
    dispatcher.join();
    EXPECT_EQ(base_calls, posted) << "every message reached the class procedure once";
    EXPECT_GT(chain_calls, 0);
    EXPECT_TRUE(twUnregisterClass("Counted", nullptr));
}

TEST_F(Layer, AStuckThreadsWindowIsPlacedAtOnce) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<HWND> made;
    std::thread stuck([&] {
        const HWND hwnd = make("Recorder", nullptr, WS_VISIBLE);
        made.set_value(hwnd);
        // This thread takes no messages until released, so every change below must take effect
        // without it.
        released.wait();  // blocked until the test ends
        MSG msg;
        while (twPeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) twDispatchMessage(&msg);
        twDestroyWindow(hwnd);
    });
    const HWND hwnd = made.get_future().get();
    const HWND panel = make();
    ASSERT_TRUE(twMoveWindow(hwnd, 2, 3, 40, 30, 1));
    EXPECT_TRUE(twShowWindow(hwnd, SW_HIDE));
    // The window was top-level, so the previous parent returned is null.
    EXPECT_EQ(twSetParent(hwnd, panel), nullptr);
    RECT rect;
    ASSERT_TRUE(twGetClientRect(hwnd, &rect));
    EXPECT_EQ(rect.right, 40);
    EXPECT_FALSE(twIsWindowVisible(hwnd));
    EXPECT_EQ(twGetParent(hwnd), panel);
    EXPECT_EQ(twGetWindow(panel, GW_CHILD), hwnd);

    // Extreme rectangles are clamped, never overflowed.
    ASSERT_TRUE(twMoveWindow(hwnd, INT_MIN, INT_MIN, INT_MAX, INT_MAX, 1));
    ASSERT_TRUE(twGetWindowRect(hwnd, &rect));
    EXPECT_EQ(static_cast<long long>(rect.right) - rect.left, TW_MAX_SIZE);
    // Negative and INT_MIN sizes become an empty client rectangle.
    ASSERT_TRUE(twMoveWindow(hwnd, INT_MAX, INT_MAX, -5, INT_MIN, 1));
    ASSERT_TRUE(twGetClientRect(hwnd, &rect));
    EXPECT_EQ(rect.right, 0);
    EXPECT_EQ(rect.bottom, 0);

    // Released, the stuck thread dispatches what was posted to it, which puts the notifications
    // into `received`.
    release.set_value();
    stuck.join();
    const std::vector<UINT> heard = received.of(hwnd);
    for (UINT m : {WM_MOVE, WM_SIZE, WM_SHOWWINDOW})
        EXPECT_NE(std::find(heard.begin(), heard.end(), m), heard.end()) << m << " reached its own thread";
    MSG msg;
    while (twPeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {  // the panel's WM_PARENTNOTIFY
    }
    twDestroyWindow(panel);
}

TEST_F(Layer, DestroyingTakesChildrenFirstAndTellsTheParent) {
    const HWND parent = make();
    const HWND child = make("Recorder", parent);
    const HWND grandchild = make("Recorder", child);
    const HWND other_child = make("Recorder", parent);
    // Destroying a child tells its parent, so WM_PARENTNOTIFY is the parent's latest message.
    ASSERT_TRUE(twDestroyWindow(other_child));
    EXPECT_EQ(received.of(parent).back(), static_cast<UINT>(WM_PARENTNOTIFY));

    // Only messages from this point on are examined.
    const size_t from = received.size();
    ASSERT_TRUE(twDestroyWindow(parent));
    std::vector<HWND> destroyed;
    for (const auto &[hwnd, msg] : received.since(from))
        if (msg == WM_DESTROY) destroyed.push_back(hwnd);
    // The deepest window gets WM_DESTROY first, and the window asked for gets it last.
    EXPECT_EQ(destroyed, (std::vector<HWND>{grandchild, child, parent}));
    for (HWND h : {parent, child, grandchild}) EXPECT_FALSE(twIsWindow(h));
}

TEST_F(Layer, CloseRequestsAndTheProgramsOwnWindows) {
    const HWND w = make("Plain");
    // Relies on "Plain"'s default handling: SC_CLOSE leads to WM_CLOSE, and that leads to
    // destruction.
    EXPECT_EQ(twSendMessage(w, WM_SYSCOMMAND, SC_CLOSE, 0), 0);
    EXPECT_FALSE(twIsWindow(w)) << "SC_CLOSE, WM_CLOSE, destroyed";

    // TW_WS_EX_HOST marks a window that the plain calls must refuse to destroy or reparent.
    const HWND host = make("Plain", nullptr, WS_VISIBLE, TW_WS_EX_HOST);
    const HWND other = make("Plain");
    EXPECT_FALSE(twDestroyWindow(host));
    EXPECT_EQ(twGetLastError(), static_cast<uint32_t>(TW_ERROR_ACCESS_DENIED));
    EXPECT_EQ(twSetParent(host, other), nullptr);
    EXPECT_EQ(twGetLastError(), static_cast<uint32_t>(TW_ERROR_ACCESS_DENIED));
    // Only the host-specific call destroys it.
    EXPECT_TRUE(twDestroyHostWindow(host));
    twDestroyWindow(other);
}

TEST_F(Layer, KeysTranslateToTheCharactersTheyTyped) {
    const HWND w = make();
    // Queued together, each key message keeps its own character.
    const struct {
        uint32_t typed;
        WPARAM expected;  // 0: no WM_CHAR
    } keys[] = {{'A', 'A'}, {'a', 'a'}, {0, 0}};
    for (const auto &k : keys) ASSERT_TRUE(twPostKeyMessage(w, WM_KEYDOWN, 'A', 1, k.typed));
    for (const auto &k : keys) {
        MSG msg;
        ASSERT_GT(twGetMessage(&msg, nullptr, 0, 0), 0);
        ASSERT_EQ(msg.message, static_cast<UINT>(WM_KEYDOWN));
        // Translation succeeds only when a character was typed.
        EXPECT_EQ(twTranslateMessage(&msg) != 0, k.expected != 0);
        if (!k.expected) continue;
        // The filter picks out the WM_CHAR that translation produced from the queue.
        ASSERT_TRUE(twPeekMessage(&msg, nullptr, WM_CHAR, WM_CHAR, PM_REMOVE));
        EXPECT_EQ(msg.wParam, k.expected);
    }
    twDestroyWindow(w);
}

// The display thread's eventfd: readable for a post, and for window changes
// made before it was asked for.
TEST_F(Layer, TheEventFdWakesForPostsAndWindowChanges) {
    // A fresh thread gets its own queue, so it becomes the display thread without touching the
    // test thread's queue.
    std::thread([] {
        twWatchWindows();
        const HWND w = make("Plain");
        const int fd = twGetQueueEventFd();
        ASSERT_GE(fd, 0);
        uint64_t count = 0;
        // The creation's change was recorded before the fd was asked for, yet the fd is already
        // readable.
        EXPECT_EQ(read(fd, &count, sizeof count), static_cast<ssize_t>(sizeof count)) << "the window's creation";
        TWWINDOWCHANGE changes[4];
        // One entry, because each window has at most one.
        EXPECT_EQ(twTakeWindowChanges(changes, 4), 1u);
        // A failed read means the counter is back to zero; the fd does not block.
        EXPECT_LT(read(fd, &count, sizeof count), 0) << "nothing more";
        // A post from another thread goes through `Queue::wake`, which writes to the eventfd.
        std::thread([w] { twPostMessage(w, WM_USER, 0, 0); }).join();
        EXPECT_EQ(read(fd, &count, sizeof count), static_cast<ssize_t>(sizeof count));
        twStopWatchingWindows();
        twDestroyWindow(w);
    }).join();
}

// A filter that leaves a message in the queue does not turn the wait into a spin.
TEST_F(Layer, AFilteredGetSleepsUntilItsMessageComes) {
    std::promise<HWND> made;
    std::promise<double> cpu_seconds;
    std::thread waiter([&] {
        const HWND w = make("Plain");
        // This thread message does not match the window filter below, so it stays queued for the
        // whole wait.
        twPostThreadMessage(twGetCurrentThreadId(), WM_USER, 0, 0);  // not for the filter
        made.set_value(w);
        timespec start{}, end{};
        // Counts only this thread's CPU time, so a spinning wait would show up even when the
        // machine is idle.
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        MSG msg;
        EXPECT_GT(twGetMessage(&msg, w, 0, 0), 0);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
        cpu_seconds.set_value(static_cast<double>(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9);
        twDestroyWindow(w);
    });
    const HWND w = made.get_future().get();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(twPostMessage(w, WM_USER + 1, 0, 0));
    // A sleeping wait uses far less than 0.1 s of the 300 ms.
    EXPECT_LT(cpu_seconds.get_future().get(), 0.1) << "of the 300 ms the wait lasted";
    waiter.join();
}

// A thread ends while another thread's child sits in its window: the child
// is let go at once and destroyed at its own thread's next take.
TEST_F(Layer, AnEndingThreadLetsGoOfOtherThreadsChildren) {
    auto owner = std::make_unique<WindowThread>();
    // The child belongs to the test thread but sits in the owner thread's window.
    const HWND child = make("Plain", owner->hwnd());
    ASSERT_TRUE(child);
    // Stopping runs the owner thread's teardown. That releases the child at once and queues it as
    // an orphan on the test thread.
    owner->stop();
    EXPECT_FALSE(twGetWindowLongPtr(child, GWL_STYLE) & WS_CHILD);
    EXPECT_EQ(twGetParent(child), nullptr);
    EXPECT_FALSE(twIsWindowVisible(child));
    MSG msg;
    // Even a non-removing peek is a take, and the take destroys the orphan.
    twPeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
    EXPECT_FALSE(twIsWindow(child));
}

TEST_F(Layer, EmptySurfacesAndPresentsFromTheWrongThread) {
    const HWND w = make("Plain");
    TWSURFACEREADER reader = twOpenSurfaceReader(w);
    // Any zero dimension gives null pixels to both writer and reader.
    for (const auto &[width, height] : {std::pair{0, 0}, {5, 0}, {0, 5}}) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        ASSERT_TRUE(twMoveWindow(w, 0, 0, width, height, 0));
        TWSURFACE s;
        ASSERT_TRUE(twLockSurface(w, &s));
        EXPECT_EQ(s.pixels, nullptr);
        ASSERT_TRUE(twPresentSurface(w));
        TWIMAGE image;
        ASSERT_TRUE(twReadSurface(reader, &image));
        EXPECT_EQ(image.pixels, nullptr);
    }
    TWSURFACE s;
    ASSERT_TRUE(twLockSurface(w, &s));
    // The lock is recorded per thread, so another thread cannot present it. The surface's own
    // writer flag makes that thread's lock fail.
    std::thread([w] {
        EXPECT_FALSE(twPresentSurface(w));
        EXPECT_EQ(twGetLastError(), static_cast<uint32_t>(TW_ERROR_WRONG_THREAD));
        TWSURFACE other;
        EXPECT_FALSE(twLockSurface(w, &other)) << "one writer at a time";
    }).join();
    // The locking thread can still present after the other thread's attempts.
    ASSERT_TRUE(twPresentSurface(w));
    twCloseSurfaceReader(reader);
    twDestroyWindow(w);
}

// A writer presenting about 1000 frames a second, each one frame number in
// every pixel, and a reader holding each image for 100 ms.
TEST_F(Layer, SurfacesHandOverWholeNewestImagesWithoutWaiting) {
    const HWND w = make("Plain");
    TWSURFACEREADER reader = twOpenSurfaceReader(w);
    ASSERT_NE(reader, nullptr);
    std::atomic<uint64_t> presented{0};
    std::atomic<bool> end{false};
    std::thread writer([&] {
        for (uint32_t frame = 1; !end; ++frame) {
            TWSURFACE s;
            // A failed lock skips the frame.
            if (!twLockSurface(w, &s)) continue;
            for (int y = 0; y < s.height; ++y) {
                auto *row = reinterpret_cast<uint32_t *>(static_cast<char *>(s.pixels) + y * s.stride);
                std::fill(row, row + s.width, frame);
            }
            twPresentSurface(w);
            presented = frame;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    uint64_t last = 0;
    for (int held = 0; held < 8; ++held) {
        TWIMAGE image;
        ASSERT_TRUE(twReadSurface(reader, &image));
        // Before the first present the reader sees width 0 and null pixels; it retries without
        // counting the turn.
        if (!image.pixels) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            --held;
            continue;
        }
        EXPECT_GE(image.serial, last) << "never an older image";
        last = image.serial;
        const uint64_t before = presented;
        const auto *first = static_cast<const uint32_t *>(image.pixels);
        // During the 100 ms hold the writer presents many frames. They go only into the back and
        // newest slots, never the held front.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (int y = 0; y < image.height; ++y) {
            const auto *row = reinterpret_cast<const uint32_t *>(static_cast<const char *>(image.pixels) + y * image.stride);
            for (int x = 0; x < image.width; ++x) ASSERT_EQ(row[x], *first) << "a whole image, unchanged while held";
        }
        EXPECT_GT(presented.load(), before) << "the writer went on while the image was held";
        // `serial` is the present count stamped by `Surface::present`, and the writer filled that
        // buffer with the same frame number.
        EXPECT_EQ(image.serial, *first) << "the image presented as that serial";
    }
    end = true;
    writer.join();
    twCloseSurfaceReader(reader);
    twDestroyWindow(w);
}

}  // namespace
