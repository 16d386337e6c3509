// Times vis_Quillmere's Render for bench/vis_plugin.sh:
//   vis_plugin_bench PLUGIN FRAMES WIDTHxHEIGHT...
// For each size, module 0 in its own window resized to that size renders
// FRAMES frames of a varying synthetic frame; then, as the reference, the same
// window's surface is filled with one colour and presented as often. Prints a
// line per size: width, height, the median and 99th percentile milliseconds of
// Render and of the fill, then the heap allocations per Render and per fill
// (counted by the allocation counter on this thread, after a warm-up):
// what Render allocates beyond the fill's is the plug-in's.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "allocation_counter.h"
#include "twwin_host.h"
#include "window_lists.h"
#include "vis_plugin.h"

using allocation_counter::allocations;
using allocation_counter::counting;

namespace {

constexpr int kWarmUp = 20;
constexpr int kBins = 576;

struct Timing {
    double median_ms, p99_ms, allocations;
};

template <typename Step>
Timing run(int frames, Step step) {
    std::vector<double> ms;
    ms.reserve(frames);
    allocations = 0;
    for (int frame = -kWarmUp; frame < frames; ++frame) {
        const auto start = std::chrono::steady_clock::now();
        counting = frame >= 0;
        step(frame);
        counting = false;
        const auto end = std::chrono::steady_clock::now();
        if (frame >= 0) ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[ms.size() * 99 / 100], static_cast<double>(allocations) / frames};
}

// Music-like frames, made before timing: a falling spectrum with a wandering peak and noise, and two
// sines of drifting pitch and loudness.
struct Frame {
    unsigned char spectrum[2][kBins];
    unsigned char waveform[2][kBins];
};

std::vector<Frame> make_frames(int count) {
    std::vector<Frame> frames(count);
    unsigned seed = 12345;
    auto noise = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % 24);
    };
    for (int f = 0; f < count; ++f) {
        const int peak = 20 + (f * 7) % 400;
        const double loudness = 0.3 + 0.7 * std::fabs(std::sin(f * 0.05));
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < kBins; ++k) {
                const double fall = 200.0 / (1.0 + k * 0.05) + (std::abs(k - peak) < 3 ? 120 : 0);
                frames[f].spectrum[c][k] = static_cast<unsigned char>(std::min(255.0, loudness * fall + noise()));
                frames[f].waveform[c][k] = static_cast<unsigned char>(static_cast<signed char>(
                    std::lround(127 * loudness * std::sin(k * (0.02 + 0.01 * c + f * 0.0003)))));
            }
    }
    return frames;
}

LRESULT quiet_host(HWND, UINT, WPARAM, LPARAM) { return 0; }

}  // namespace

int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s PLUGIN FRAMES WIDTHxHEIGHT...\n", argv[0]);
        return 2;
    }
    const int frames = std::max(100, std::atoi(argv[2]));
    void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    auto get_header = reinterpret_cast<winampVisGetHeaderType>(dlsym(library, "winampVisGetHeader"));
    winampVisModule *module = get_header ? get_header()->getModule(0) : nullptr;
    if (!module) return 1;

    WNDCLASS wc{};
    wc.lpfnWndProc = quiet_host;
    wc.lpszClassName = "VisBenchHost";
    twRegisterClass(&wc);
    HWND host = twCreateWindowEx(0, "VisBenchHost", "host", WS_OVERLAPPEDWINDOW, 0, 0, 275, 116, nullptr, nullptr,
                                 nullptr, nullptr);
    const std::vector<Frame> data = make_frames(256);

    for (int i = 3; i < argc; ++i) {
        int width = 0, height = 0;
        if (std::sscanf(argv[i], "%dx%d", &width, &height) != 2) return 2;
        module->hwndParent = host;
        module->hDllInstance = library;
        module->sRate = 44100;
        module->nCh = 2;
        const std::vector<HWND> before = top_level_windows();
        if (module->Init(module) != 0) return 1;
        HWND window = nullptr;
        for (HWND w : top_level_windows())
            if (std::find(before.begin(), before.end(), w) == before.end()) window = w;
        if (!window || !twMoveWindow(window, 0, 0, width, height, 1)) return 1;

        const Timing render = run(frames, [&](int frame) {
            const Frame &f = data[(frame + kWarmUp) % data.size()];
            std::memcpy(module->spectrumData, f.spectrum, sizeof f.spectrum);
            std::memcpy(module->waveformData, f.waveform, sizeof f.waveform);
            module->Render(module);
        });
        const Timing fill = run(frames, [&](int frame) {
            TWSURFACE s;
            if (!twLockSurface(window, &s)) return;
            const uint32_t colour = 0x010101u * static_cast<uint32_t>(frame & 0xFF);
            for (int y = 0; y < s.height; ++y)
                std::fill_n(reinterpret_cast<uint32_t *>(static_cast<char *>(s.pixels) + y * s.stride), s.width,
                            colour);
            twPresentSurface(window);
        });
        TWSURFACE s;
        const bool sized = twLockSurface(window, &s) && s.width == width && s.height == height;
        twPresentSurface(window);
        module->Quit(module);
        if (!sized) {
            std::fprintf(stderr, "the window is not %dx%d\n", width, height);
            return 1;
        }
        std::printf("%d %d %.4f %.4f %.4f %.4f %.3f %.3f\n", width, height, render.median_ms, render.p99_ms,
                    fill.median_ms, fill.p99_ms, render.allocations, fill.allocations);
    }
    twDestroyWindow(host);
    dlclose(library);
    return 0;
}
