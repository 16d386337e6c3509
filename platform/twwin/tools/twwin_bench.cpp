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
constexpr int kBlocks = 10;  // the three kinds measured in turns, so the machine's drift falls on all alike
constexpr int kRounds = 2000;

struct Figures {
    double median, p99;
};

template <class F>
void measure(F round_trip, std::vector<double> &us) {
    for (int i = 0; i < 200; ++i) round_trip();  // warm up
    for (int i = 0; i < kRounds; ++i) {
        const auto start = Clock::now();
        round_trip();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
}

Figures figures(std::vector<double> us) {
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[us.size() * 99 / 100]};
}

// A bare mutex and condition variable: the other thread answers each turn.
class PingPong {
public:
    PingPong() {
        other_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            for (;;) {
                changed_.wait(lock, [&] { return turn_ != 0; });
                if (turn_ < 0) return;
                turn_ = 0;
                changed_.notify_all();
            }
        });
    }
    ~PingPong() {
        {
            std::lock_guard lock(mutex_);
            turn_ = -1;
        }
        changed_.notify_all();
        other_.join();
    }
    void round_trip() {
        std::unique_lock lock(mutex_);
        turn_ = 1;
        changed_.notify_all();
        changed_.wait(lock, [&] { return turn_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int turn_ = 0;  // 1: the other thread's, 0: ours; -1: end
    std::thread other_;
};

LRESULT answer(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_USER + 1) twPostThreadMessage(static_cast<uint32_t>(wParam), WM_USER + 2, 0, 0);
    return msg == WM_USER ? 1 : 0;
}

}  // namespace

int main() {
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
    PingPong ping_pong;
    std::vector<double> reference, post, send;
    for (int block = 0; block < kBlocks; ++block) {
        measure([&] { ping_pong.round_trip(); }, reference);
        measure(
            [&] {
                twPostMessage(hwnd, WM_USER + 1, me, 0);
                MSG msg;
                twGetMessage(&msg, nullptr, 0, 0);
            },
            post);
        measure([&] { twSendMessage(hwnd, WM_USER, 0, 0); }, send);
    }
    twPostThreadMessage(twGetWindowThreadProcessId(hwnd, nullptr), WM_QUIT, 0, 0);
    other.join();
    const Figures r = figures(reference), p = figures(post), s = figures(send);
    std::printf("%.2f %.2f %.2f %.2f %.2f %.2f\n", r.median, r.p99, p.median, p.p99, s.median, s.p99);
}
