// Round trips between two threads through the window-message layer (a post
// answered by a post, and a send), against the same round trip with a bare
// mutex and condition variable. Prints, in microseconds:
//   reference_median reference_p99 post_median post_p99 send_median send_p99
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "twwin.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 20000;

struct Figures {
    double median, p99;
};

template <class F>
Figures measure(F round_trip) {
    std::vector<double> us(kRounds);
    for (int i = 0; i < 500; ++i) round_trip();  // warm up
    for (double &u : us) {
        const auto start = Clock::now();
        round_trip();
        u = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    }
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[us.size() * 99 / 100]};
}

Figures condition_variable_ping_pong() {
    std::mutex mutex;
    std::condition_variable changed;
    int turn = 0;  // 1: the other thread's, 0: ours; -1: end
    std::thread other([&] {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return turn != 0; });
            if (turn < 0) return;
            turn = 0;
            changed.notify_all();
        }
    });
    const Figures f = measure([&] {
        std::unique_lock lock(mutex);
        turn = 1;
        changed.notify_all();
        changed.wait(lock, [&] { return turn == 0; });
    });
    {
        std::lock_guard lock(mutex);
        turn = -1;
    }
    changed.notify_all();
    other.join();
    return f;
}

LRESULT answer(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_USER + 1) twPostThreadMessage(static_cast<uint32_t>(wParam), WM_USER + 2, 0, 0);
    return msg == WM_USER ? 1 : 0;
}

}  // namespace

int main() {
    const Figures reference = condition_variable_ping_pong();

    WNDCLASS c{};
    c.lpfnWndProc = answer;
    c.lpszClassName = "BenchAnswer";
    twRegisterClass(&c);
    std::promise<HWND> made;
    std::thread other([&] {
        made.set_value(twCreateWindowEx(0, "BenchAnswer", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr));
        MSG msg;
        while (twGetMessage(&msg, nullptr, 0, 0) > 0) twDispatchMessage(&msg);
    });
    const HWND hwnd = made.get_future().get();
    const uint32_t me = twGetCurrentThreadId();
    const Figures post = measure([&] {
        twPostMessage(hwnd, WM_USER + 1, me, 0);
        MSG msg;
        twGetMessage(&msg, nullptr, 0, 0);
    });
    const Figures send = measure([&] { twSendMessage(hwnd, WM_USER, 0, 0); });
    twPostThreadMessage(twGetWindowThreadProcessId(hwnd, nullptr), WM_QUIT, 0, 0);
    other.join();
    std::printf("%.2f %.2f %.2f %.2f %.2f %.2f\n", reference.median, reference.p99, post.median, post.p99, send.median,
                send.p99);
}
