// The plug-in host end to end, for bench/vis_feed.sh: the engine plays MEDIA
// (32-bit float, looped) on its "no sound" device, this thread owns a host
// window and a TBASSVISPlayer and pumps its layer queue as the GUI thread
// does, and the real driver runs the plug-in on its drawer thread.
//
//   vis_feed_bench cadence ENGINE MEDIA FIXTURE SECONDS
// Runs module 0 of the tests' fixture plug-in (delayMs 25), which stamps
// each Render, for SECONDS; beside it a thread keeps a 35 ms timer the way
// a GUI timer does (the built-in visualizers' pace), stamped. Prints the
// median, 99th percentile and largest |interval - period| in ms of the
// Renders, the same of the timer, then the Renders and those more than half
// a period late.
//
//   vis_feed_bench start ENGINE MEDIA PLUGIN RUNS
// RUNS times, with a new player: RunPlugin of PLUGIN's module 0 until its
// window first presents (its first Render), some frames, StopPlugin; then
// the same again on that player. Prints the median and largest ms of the
// first starts, of the second starts, and of all the stops.
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BASSVISPlayer.h"
#include "dynamic_bass.h"
#include "twwin_host.h"
#include "window_lists.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kPeriod = 25ms;       // the fixture's and vis_Quillmere's delayMs
constexpr auto kTimerPeriod = 35ms;  // the built-in visualizers' timer

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Spread {
    double median, p99, worst;
};

Spread spread(std::vector<double> values) {
    if (values.empty()) return {NAN, NAN, NAN};
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values[std::min(values.size() - 1, values.size() * 99 / 100)], values.back()};
}

// |interval - period| in ms between consecutive stamps (ns); `late` counts intervals over 1.5 periods.
std::vector<double> deviations(const std::vector<long long> &stamps_ns, double period_ms, int *late) {
    std::vector<double> out;
    for (size_t i = 1; i < stamps_ns.size(); ++i) {
        const double interval = (stamps_ns[i] - stamps_ns[i - 1]) / 1e6;
        out.push_back(std::fabs(interval - period_ms));
        if (late && interval > 1.5 * period_ms) ++*late;
    }
    return out;
}

long long monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

LRESULT host_procedure(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    return twDefWindowProc(hwnd, msg, wparam, lparam);
}

void report_box(const std::string &text, const std::string &caption) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

// The GUI thread's side: the engine playing, the host window, the player.
class Host {
public:
    bool Open(const char *engine, const char *media) {
        if (!LoadAudioLibrary(engine) || !bass::BASS_Init(0, 44100, 0, nullptr, nullptr)) {
            std::fprintf(stderr, "no engine\n");
            return false;
        }
        stream_ = bass::BASS_StreamCreateFile(FALSE, media, 0, 0, BASS_SAMPLE_FLOAT | BASS_SAMPLE_LOOP);
        if (!stream_ || !bass::BASS_ChannelGetInfo(stream_, &info_) || !bass::BASS_ChannelPlay(stream_, FALSE)) {
            std::fprintf(stderr, "cannot play %s\n", media);
            return false;
        }
        WNDCLASS c{};
        c.lpfnWndProc = host_procedure;
        c.lpszClassName = "VisFeedBenchHost";
        twRegisterClass(&c);
        window_ = twCreateWindowEx(TW_WS_EX_HOST, "VisFeedBenchHost", "Tonewell", WS_VISIBLE, 100, 50, 400, 300,
                                   nullptr, nullptr, nullptr, nullptr);
        twWatchWindows();
        queue_fd_ = twGetQueueEventFd();
        SetVisErrorSink(report_box);
        if (!window_ || queue_fd_ < 0) {
            std::fprintf(stderr, "no host window\n");
            return false;
        }
        return NewPlayer();
    }

    // A player as the program makes one (a new data thread and timer), handed the stream.
    bool NewPlayer() {
        player_.reset();
        TBASSVISPlayerSetup setup;
        setup.share_name = "/TonewellVisFeedBench." + std::to_string(getpid());
        setup.errors = report_box;
        player_ = std::make_unique<TBASSVISPlayer>(window_, std::move(setup));
        if (!player_->DataThread().IsReady()) {
            std::fprintf(stderr, "no player\n");
            return false;
        }
        player_->SetStream(stream_, info_.freq, info_.chans);
        return true;
    }

    ~Host() {
        player_.reset();
        if (window_) twDestroyHostWindow(window_);
        UnloadAudioLibrary();
    }

    bool Run(const char *plugin) {
        TChannelAttrb attributes;
        attributes.Title = "Bench";
        attributes.SampleRate = info_.freq;
        attributes.Channels = static_cast<uint16_t>(info_.chans);
        return player_->RunPlugin(plugin, 0, attributes);
    }
    void Stop() { player_->StopPlugin(); }

    // Serves the queue until `until`, or until a window outside `known` presents (when known is given): answers
    // when it presented, or Clock::time_point{}. The queue's eventfd wakes this thread for a message, a send
    // waiting and a window change alike.
    Clock::time_point Pump(Clock::time_point until, const std::set<HWND> *known = nullptr) {
        for (;;) {
            uint64_t count;
            [[maybe_unused]] const ssize_t got = read(queue_fd_, &count, sizeof count);
            MSG msg;
            while (twPeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
                twTranslateMessage(&msg);
                twDispatchMessage(&msg);
            }
            TWWINDOWCHANGE changes[64];
            bool presented = false;
            for (size_t n; (n = twTakeWindowChanges(changes, std::size(changes))) > 0;)
                for (size_t i = 0; i < n; ++i)
                    presented |=
                        known && (changes[i].changes & TW_CHANGED_PRESENTED) && !known->contains(changes[i].hwnd);
            if (presented) return Clock::now();
            const auto now = Clock::now();
            if (now >= until) return {};
            pollfd p{queue_fd_, POLLIN, 0};
            poll(&p, 1, static_cast<int>(std::ceil(ms(until - now))));
        }
    }

private:
    DWORD stream_ = 0;
    BASS_CHANNELINFO info_{};
    HWND window_ = nullptr;
    int queue_fd_ = -1;
    std::unique_ptr<TBASSVISPlayer> player_;
};

int cadence(Host &host, const char *fixture, int seconds) {
    // Held, so the stamps outlive the driver's unloading.
    void *library = dlopen(fixture, RTLD_NOW | RTLD_LOCAL);
    const auto stamps_of =
        library ? reinterpret_cast<int (*)(long long *, int)>(dlsym(library, "fixture_stamps")) : nullptr;
    if (!stamps_of) {
        std::fprintf(stderr, "no stamps in %s\n", fixture);
        return 1;
    }
    // A GUI timer: the next deadline one period after the last, or after now when that one was missed.
    std::atomic<bool> end{false};
    std::vector<long long> timer_stamps;
    timer_stamps.reserve(static_cast<size_t>(seconds) * 1000 / 35 + 64);
    std::thread timer([&] {
        auto deadline = Clock::now() + kTimerPeriod;
        while (!end.load(std::memory_order_relaxed)) {
            std::this_thread::sleep_until(deadline);
            timer_stamps.push_back(monotonic_ns());
            deadline += kTimerPeriod;
            if (const auto now = Clock::now(); deadline < now) deadline = now + kTimerPeriod;
        }
    });
    const bool started = host.Run(fixture);
    if (started) host.Pump(Clock::now() + std::chrono::seconds(seconds));
    end = true;
    timer.join();
    host.Stop();
    if (!started) return 1;
    std::vector<long long> render_stamps(8192);
    render_stamps.resize(stamps_of(render_stamps.data(), static_cast<int>(render_stamps.size())));
    dlclose(library);

    int late = 0;
    const Spread renders = spread(deviations(render_stamps, ms(kPeriod), &late));
    const Spread timer_spread = spread(deviations(timer_stamps, ms(kTimerPeriod), nullptr));
    std::printf("%.3f %.3f %.3f %.3f %.3f %.3f %zu %d\n", renders.median, renders.p99, renders.worst,
                timer_spread.median, timer_spread.p99, timer_spread.worst, render_stamps.size(), late);
    return 0;
}

// RunPlugin until the plug-in's window first presents, some frames, then StopPlugin: false when no picture came.
bool start_and_stop(Host &host, const char *plugin, std::vector<double> &first_render, std::vector<double> &stop) {
    host.Pump(Clock::now() + 300ms);  // the last run's reports served
    const std::set<HWND> before = all_windows();
    const auto asked = Clock::now();
    if (!host.Run(plugin)) return false;
    const auto presented = host.Pump(asked + 5s, &before);
    if (presented == Clock::time_point{}) {
        std::fprintf(stderr, "no picture within 5 s\n");
        return false;
    }
    first_render.push_back(ms(presented - asked));
    host.Pump(Clock::now() + 200ms);
    const auto stopping = Clock::now();
    host.Stop();
    stop.push_back(ms(Clock::now() - stopping));
    if (all_windows() != before) {
        std::fprintf(stderr, "windows of the plug-in left\n");
        return false;
    }
    return true;
}

// Each run: a new player's first start, then a start of the same player again. The data thread's timer runs on
// while the feed is paused, so only the first start waits for the first expiry.
int starts(Host &host, const char *plugin, int runs) {
    std::vector<double> first_start, restart, stop;
    for (int run = 0; run < runs; ++run) {
        if (!host.NewPlayer() || !start_and_stop(host, plugin, first_start, stop) ||
            !start_and_stop(host, plugin, restart, stop))
            return 1;
    }
    const Spread first = spread(first_start), again = spread(restart), stopped = spread(stop);
    std::printf("%.3f %.3f %.3f %.3f %.3f %.3f\n", first.median, first.worst, again.median, again.worst, stopped.median,
                stopped.worst);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    const bool is_cadence = argc == 6 && std::strcmp(argv[1], "cadence") == 0;
    const bool is_start = argc == 6 && std::strcmp(argv[1], "start") == 0;
    if (!is_cadence && !is_start) {
        std::fprintf(stderr,
                     "usage: %s cadence ENGINE MEDIA FIXTURE SECONDS\n"
                     "       %s start ENGINE MEDIA PLUGIN RUNS\n",
                     argv[0], argv[0]);
        return 2;
    }
    Host host;
    if (!host.Open(argv[2], argv[3])) return 1;
    const int count = std::max(1, std::atoi(argv[5]));
    return is_cadence ? cadence(host, argv[4], count) : starts(host, argv[4], count);
}
