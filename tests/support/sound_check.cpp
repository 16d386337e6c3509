/*
 * Sound helpers for tests. fixture resolves media paths under TONEWELL_FIXTURES and throws on
 * missing or empty files. ffmpeg_decode reads raw floats from the ffmpeg tool through a pipe.
 * tone_amplitude runs a Goertzel filter on one channel. MonitorCapture records the null sink's
 * monitor through PulseAudio's simple API on its own thread, appending under a mutex, and
 * first_frame_above scans such a recording for a tone's onset.
 */
#include "sound_check.h"

#include <pulse/simple.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>

std::string fixture(const std::string &name) {
    // The bad-file tests want these absent or empty.
    static const std::set<std::string> unusable_on_purpose = {"does-not-exist.mp3", "no such.wma", "no such.cue",
                                                              "empty.mp3"};
    const char *dir = std::getenv("TONEWELL_FIXTURES");
    if (!dir) throw std::runtime_error("TONEWELL_FIXTURES is not set");
    const std::string path = std::string(dir) + "/" + name;
    // These names skip the size check, so the bad-file tests get a path even when the file is
    // absent.
    if (unusable_on_purpose.contains(name)) return path;
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error)
        throw std::runtime_error("fixture " + path + ": " + error.message() +
                                 " (the make_fixtures test makes the fixtures)");
    if (size == 0) throw std::runtime_error("fixture " + path + " is empty");
    return path;
}

std::vector<float> ffmpeg_decode(const std::string &path) {
    // The path goes to the shell inside single quotes. No -ac or -ar is given, so the floats keep
    // the file's own channel count and rate.
    std::string command = "ffmpeg -nostdin -loglevel error -i '" + path + "' -f f32le -";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run ffmpeg");
    std::vector<float> samples;
    float buffer[4096];
    size_t n;
    while ((n = fread(buffer, sizeof(float), 4096, pipe)) > 0) samples.insert(samples.end(), buffer, buffer + n);
    pclose(pipe);
    return samples;
}

double tone_amplitude(const float *samples, size_t frames, unsigned channels, unsigned channel, double freq,
                      double rate) {
    // w is the tone's angle per sample; for example, 1000 Hz at 44100 Hz gives w ≈ 0.1425 rad.
    const double w = 2 * M_PI * freq / rate;
    const double coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < frames; ++i) {
        double s = samples[i * channels + channel] + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    // power is the squared magnitude of the frequency bin, and 2·√power / frames turns it into the
    // sine's peak, so a full-scale sine centred on the bin gives about 1.0. The max keeps a
    // slightly negative rounding result away from sqrt.
    return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(frames);
}

// A ratio of 0.5 gives about -6.02 dB; a ratio of 0 gives minus infinity.
double decibels(double ratio) { return 20 * std::log10(ratio); }

MonitorCapture::MonitorCapture() {
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 2};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    // kRate / 200 is 220 frames, and at 8 bytes per stereo float frame that is 1760 bytes.
    attr.fragsize = kRate / 200 * 8;  // 5 ms
    int error = 0;
    connection_ = pa_simple_new(nullptr, "tonewell-tests", PA_STREAM_RECORD, "tonewell_null.monitor", "capture", &spec,
                                nullptr, &attr, &error);
    ok_ = connection_ != nullptr;
    // The recording thread starts only when the connection opened, so the destructor has a thread
    // to join only in that case.
    if (ok_) thread_ = std::thread([this] { run(); });
}

MonitorCapture::~MonitorCapture() {
    // stop_ is checked only between reads, so destruction can wait for the block being read.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (connection_) pa_simple_free(static_cast<pa_simple *>(connection_));
}

void MonitorCapture::run() {
    std::vector<float> block(kRate / 200 * 2);
    while (!stop_) {
        int error = 0;
        // A read error ends the recording; frames() stops growing, and wait() then returns at its
        // deadline.
        if (pa_simple_read(static_cast<pa_simple *>(connection_), block.data(), block.size() * 4, &error) < 0) break;
        std::lock_guard lock(mutex_);
        samples_.insert(samples_.end(), block.begin(), block.end());
    }
}

size_t MonitorCapture::frames() const {
    std::lock_guard lock(mutex_);
    return samples_.size() / 2;
}

std::vector<float> MonitorCapture::samples() const {
    std::lock_guard lock(mutex_);
    return samples_;
}

void MonitorCapture::wait(double seconds) const {
    const size_t target = frames() + static_cast<size_t>(seconds * kRate);
    // For example, wait(1.0) aims for 44100 more frames and gives up after 5 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds * 3 + 2);
    while (frames() < target && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

long first_frame_above(const std::vector<float> &stereo, size_t from, double freq, double threshold) {
    const size_t window = MonitorCapture::kRate / 200;
    const size_t frames = stereo.size() / 2;
    // Windows of 220 frames advance by 110. A final partial window is not examined, and a `from`
    // past the end returns -1.
    for (size_t at = from; at + window <= frames; at += window / 2) {
        // Only channel 0, the left one, is measured.
        double a = tone_amplitude(stereo.data() + at * 2, window, 2, 0, freq, MonitorCapture::kRate);
        if (a > threshold) return static_cast<long>(at);
    }
    return -1;
}

