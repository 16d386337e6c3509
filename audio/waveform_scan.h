// The waveform gauge's data and the scan that fills it: a thread per opened
// file reads levels from a decoding channel on the same file, from start to
// end, and keeps the loudest left and right level of each pixel column.
//
// Threads: the GUI thread owns GaugePeaks and reads the cells while scan
// threads write them; there is no lock. Each cell is one atomic 16-bit
// value, so a reader sees the old or the new level, never half of one.
// ColumnBytes is written by the GUI thread and read by the scans; ScanAbort
// is only ever raised.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "bass.h"

class GaugePeaks {
public:
    // One cell per pixel column of the gauge, all 0.
    explicit GaugePeaks(int columns);

    int columns() const { return columns_; }
    int16_t left(int column) const { return left_[column].load(std::memory_order_relaxed); }
    int16_t right(int column) const { return right_[column].load(std::memory_order_relaxed); }
    // Stores two levels as the engine gives them (0 to 32768, or 0xFFFF from
    // a failed reading). A full-scale 32768 does not fit a signed cell and
    // is kept as 32767; 0xFFFF becomes -1, which draws nothing.
    void store(int column, uint16_t left, uint16_t right);

    // Bytes of the playing stream's decoded output one column stands for;
    // 0: no gauge (nothing drawn, painted or seeked, and a scan ends).
    std::atomic<uint32_t> ColumnBytes{0};
    // Raised at shutdown: every scan ends at its next pass.
    std::atomic<bool> ScanAbort{false};

private:
    const int columns_;
    std::unique_ptr<std::atomic<int16_t>[]> left_, right_;
};

// The scan of `channel` on the calling thread: writes cells from 1 on, one
// for each advance of the channel's position by a column, until the data
// ends, the gauge's right edge is reached, the channel is freed (a newer
// file) or the scan is aborted; then frees the channel.
void ScanPeaks(DWORD channel, GaugePeaks &peaks);

// One scan on a thread of its own at the lowest scheduling priority, so it
// takes only time the processor has spare. Created running; destroying it
// waits for the scan to end (raise ScanAbort first to make that prompt).
class TScanThread {
public:
    TScanThread(DWORD channel, std::shared_ptr<GaugePeaks> peaks);
    ~TScanThread();
    TScanThread(const TScanThread &) = delete;
    TScanThread &operator=(const TScanThread &) = delete;

    bool finished() const { return finished_.load(std::memory_order_acquire); }

    // The name scan threads carry (seen in /proc and debuggers).
    static constexpr char kThreadName[] = "tonewell-scan";

private:
    const DWORD channel_;
    std::atomic<bool> finished_{false};
    std::thread thread_;
};
