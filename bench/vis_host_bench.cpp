// Times one Tick of the visualization plug-in host for bench/vis_host.sh:
//   vis_host_bench ENGINE MEDIA TICKS
// plays MEDIA (32-bit float, as the player opens files) on the engine's
// "no sound" device and, taking turns on the same stream, times a Tick of a
// module that wants two spectrum and two waveform rows, and the data
// requests of one built-in visualizer tick (vis/visualizers.cpp's
// TimerRenderTimer with the spectrum showing: the channel's state, its info,
// 512 frames of samples as floats and a 1024-value FFT). A millisecond passes
// between turns, as between real ticks. Prints the median and 99th
// percentile microseconds of the Tick and of the built-in requests, then the
// heap allocations a Tick makes on this thread.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "BASSVISPlayer.h"
#include "allocation_counter.h"
#include "dynamic_bass.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Timing {
    double median_us, p99_us;
};

Timing timing(std::vector<double> us) {
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[us.size() * 99 / 100]};
}

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

}  // namespace

int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s ENGINE MEDIA TICKS\n", argv[0]);
        return 2;
    }
    const int ticks = std::max(100, std::atoi(argv[3]));
    if (!LoadAudioLibrary(argv[1]) || !bass::BASS_Init(0, 44100, 0, nullptr, nullptr)) {
        std::fprintf(stderr, "no engine\n");
        return 1;
    }
    const DWORD stream = bass::BASS_StreamCreateFile(FALSE, argv[2], 0, 0, BASS_SAMPLE_FLOAT);
    BASS_CHANNELINFO info{};
    if (!stream || !bass::BASS_ChannelGetInfo(stream, &info) || !bass::BASS_ChannelPlay(stream, FALSE)) {
        std::fprintf(stderr, "cannot play %s\n", argv[2]);
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    TVisDataThread data("/TonewellVisHostBench." + std::to_string(getpid()), nullptr, nullptr);
    if (!data.IsReady()) return 1;
    data.SetChannel(stream, info.freq, info.chans);
    data.SetModuleInfo({0, 25, 2, 2});
    data.SetAmplification(10);
    data.SetDrawerThreadId(twGetCurrentThreadId());
    auto *ready = reinterpret_cast<uint32_t *>(data.Record() + vis_record::kReady);

    std::array<float, 4096> heard{};
    std::array<float, 513> spectrum{};
    std::vector<double> tick_us, builtin_us;
    tick_us.reserve(ticks);
    builtin_us.reserve(ticks);
    size_t written = 0;
    constexpr int kWarmUp = 20;
    for (int i = -kWarmUp; i < ticks; ++i) {
        allocation_counter::counting = i >= 0;
        auto start = Clock::now();
        written += data.Tick() && i >= 0;
        const auto tick = Clock::now() - start;
        allocation_counter::counting = false;
        // Untimed, what the drawer does: the frame taken.
        std::atomic_ref<uint32_t>(*ready).store(0);
        MSG msg;
        while (twPeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }

        start = Clock::now();
        if (bass::BASS_ChannelIsActive(stream) == BASS_ACTIVE_PLAYING) {
            BASS_CHANNELINFO now{};
            if (bass::BASS_ChannelGetInfo(stream, &now) && now.chans > 0) {
                const DWORD frames = std::min<DWORD>(512, heard.size() / now.chans);
                bass::BASS_ChannelGetData(stream, heard.data(), (frames * now.chans * sizeof(float)) | BASS_DATA_FLOAT);
            }
            bass::BASS_ChannelGetData(stream, spectrum.data(), BASS_DATA_FFT1024);
        }
        const auto builtin = Clock::now() - start;
        if (i >= 0) {
            tick_us.push_back(micros(tick));
            builtin_us.push_back(micros(builtin));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (written < static_cast<size_t>(ticks)) {
        std::fprintf(stderr, "only %zu of %d ticks wrote a frame\n", written, ticks);
        return 1;
    }
    const Timing tick = timing(tick_us), builtin = timing(builtin_us);
    std::printf("%.2f %.2f %.2f %.2f %.3f\n", tick.median_us, tick.p99_us, builtin.median_us, builtin.p99_us,
                static_cast<double>(allocation_counter::allocations) / ticks);
    bass::BASS_StreamFree(stream);
    UnloadAudioLibrary();
    return 0;
}
