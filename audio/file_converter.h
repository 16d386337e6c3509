// Decodes a file through the engine to a WAV or FLAC file, on a worker
// thread of its own. The output grows in a temporary file beside the
// target, which replaces the target only when complete: a cancel, a full
// disk or a read error leave no partial file.
#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "bass.h"

enum class ConvertFormat { Wav, Flac };

struct ConvertResult {
    enum Outcome { Done, Cancelled, Failed } outcome = Failed;
    std::string message;  // what went wrong, for Failed
};

// A decoding channel for any kind the player plays (streams, modules, CD
// tracks, WMA, AC3), with `flags` (BASS_STREAM_DECODE is added); 0 when the
// engine cannot decode the file. Converting wants BASS_STREAM_PRESCAN: an
// exact length, and a module that stops at its end.
DWORD create_decoding_channel(const QString &path, DWORD flags);

// Frees a channel of create_decoding_channel, stream or module.
void free_decoding_channel(DWORD channel);

// Whether `path` holds floating-point samples (a float WAV or AIFF).
bool has_float_samples(const QString &path);

class FileConverter {
public:
    // Decodes `source` (opened on the worker: opening may read the whole
    // file) to `target`; float output is for WAV only.
    FileConverter(QString source, std::string target, ConvertFormat format, bool float_output);
    // Cancels work still running and waits for it.
    ~FileConverter();
    FileConverter(const FileConverter &) = delete;
    FileConverter &operator=(const FileConverter &) = delete;

    // `finished` runs once, on the worker thread, as the work ends.
    void start(std::function<void(const ConvertResult &)> finished);
    void cancel() { cancel_ = true; }
    // The share of the source decoded so far, 0 .. 1 (0 when its length is unknown).
    double progress() const { return progress_.load(std::memory_order_relaxed); }

private:
    ConvertResult run();
    ConvertResult convert(DWORD channel);

    const QString source_;
    const std::string target_;
    const ConvertFormat format_;
    const bool float_output_;
    std::atomic<bool> cancel_{false};
    std::atomic<double> progress_{0};
    std::thread worker_;
};
