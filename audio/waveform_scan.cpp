#include "waveform_scan.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>

#include "dynamic_bass.h"

GaugePeaks::GaugePeaks(int columns)
    : columns_(std::max(columns, 0)), left_(std::make_unique<std::atomic<int16_t>[]>(columns_)),
      right_(std::make_unique<std::atomic<int16_t>[]>(columns_)) {}  // value-initialized: all 0

void GaugePeaks::store(int column, uint16_t left, uint16_t right) {
    auto cell = [](uint16_t level) { return static_cast<int16_t>(level == 0x8000 ? 0x7FFF : level); };
    left_[column].store(cell(left), std::memory_order_relaxed);
    right_[column].store(cell(right), std::memory_order_relaxed);
}

void ScanPeaks(DWORD channel, GaugePeaks &peaks) {
    const uint32_t width = static_cast<uint32_t>(peaks.columns());
    uint32_t last = 0;
    int column = 0;
    uint16_t max_left = 0, max_right = 0;
    while (!peaks.ScanAbort.load(std::memory_order_relaxed)) {
        // Reading the level also moves the channel's decoding on.
        const DWORD level = bass::BASS_ChannelGetLevel(channel);
        max_left = std::max<uint16_t>(max_left, level & 0xFFFF);
        max_right = std::max<uint16_t>(max_right, level >> 16);
        uint32_t p;
        if (bass::BASS_ChannelIsActive(channel) != BASS_ACTIVE_PLAYING) {
            p = 0xFFFFFFFF;  // the data ended or the channel is gone
        } else {
            const uint32_t column_bytes = peaks.ColumnBytes.load(std::memory_order_relaxed);
            if (column_bytes == 0) break;  // the gauge is going away
            p = static_cast<uint32_t>(static_cast<int64_t>(bass::BASS_ChannelGetPosition(channel)) /
                                      static_cast<int64_t>(column_bytes));
        }
        if (p > last) {
            ++column;
            if (column <= peaks.columns() - 1) peaks.store(column, max_left, max_right);
            if (p >= width) break;
            last = p;
            max_left = max_right = 0;
        }
    }
    // A tracker module's channel is freed as music; each call fails for the other kind.
    bass::BASS_StreamFree(channel);
    bass::BASS_MusicFree(channel);
}

TScanThread::TScanThread(DWORD channel, std::shared_ptr<GaugePeaks> peaks) : channel_(channel) {
    thread_ = std::thread([this, peaks = std::move(peaks)] {
        pthread_setname_np(pthread_self(), kThreadName);
        // Linux honours SCHED_IDLE for any user; without it the scan still runs.
        sched_param param{};
        pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
        ScanPeaks(channel_, *peaks);
        finished_.store(true, std::memory_order_release);
    });
}

TScanThread::~TScanThread() {
    if (thread_.joinable()) thread_.join();
}
