// Checks of sound shared by every test: generated fixtures, tone levels
// (Goertzel), the ffmpeg tool's decoding, and a recorder of what the test
// sound server's null sink really played.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Path of a test media file in TONEWELL_FIXTURES. Throws when the file is
// missing, unreadable or empty, so no test passes by testing nothing; the
// names the bad-file tests want absent or empty are the exception.
std::string fixture(const std::string &name);

// The file decoded by the ffmpeg command-line tool, as interleaved floats.
std::vector<float> ffmpeg_decode(const std::string &path);

// Amplitude of `freq` in one channel of interleaved samples (Goertzel).
double tone_amplitude(const float *samples, size_t frames, unsigned channels, unsigned channel, double freq,
                      double rate);

double decibels(double ratio);

// Records the monitor of the test sound server's null sink ("what was heard"),
// stereo float at 44100 Hz.
class MonitorCapture {
public:
    static constexpr unsigned kRate = 44100;
    MonitorCapture();
    ~MonitorCapture();
    bool ok() const { return ok_; }
    size_t frames() const;
    std::vector<float> samples() const;
    // Waits until `seconds` more have been captured.
    void wait(double seconds) const;

private:
    void run();
    void *connection_ = nullptr;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<float> samples_;
    std::thread thread_;
};

// First frame from `from` on where the amplitude of `freq` (over 5 ms
// windows, both channels) exceeds `threshold`; -1 if none.
long first_frame_above(const std::vector<float> &stereo, size_t from, double freq, double threshold);
