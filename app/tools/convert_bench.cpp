// Converts FILE to OUT (WAV or FLAC by its extension) as "Convert" does, for
// bench/convert.sh; prints the wall-clock and CPU seconds of the conversion.
//
//   tonewell-convert-bench FILE OUT
#include <QCoreApplication>
#include <QElapsedTimer>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "bench_support.h"
#include "dynamic_bass.h"
#include "file_converter.h"
#include "media_kinds.h"

int main(int argc, char **argv) {
    // Fewer than two arguments gives exit code 2; failing to load the library or start the engine
    // gives 1.
    if (argc < 3) return 2;
    QCoreApplication app(argc, argv);
    const QString folder = program_folder_of(QCoreApplication::applicationFilePath());
    // Device 0 starts BASS without a sound device, which is enough for decoding.
    if (!LoadAudioLibrary((folder + "libbass.so").toStdString()) || !bass::BASS_Init(0, 44100, 0, nullptr, nullptr))
        return 1;
    const QString source = argv[1], target = argv[2];
    // Only a .FLAC extension, as ExtensionOf returns it, selects FLAC; any other target is written
    // as WAV.
    const ConvertFormat format = ExtensionOf(target) == ".FLAC" ? ConvertFormat::Flac : ConvertFormat::Wav;
    const double cpu_before = cpu_seconds();
    QElapsedTimer clock;
    clock.start();
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false, ok = false;
    FileConverter converter(source, target.toStdString(), format, false);
    // The callback may run on another thread; done and ok are written under the mutex that the
    // main thread waits on.
    converter.start([&](const ConvertResult &result) {
        std::lock_guard lock(mutex);
        done = true;
        ok = result.outcome == ConvertResult::Done;
        ended.notify_one();
    });
    std::unique_lock lock(mutex);
    // The predicate also covers a callback that ran before this wait started.
    ended.wait(lock, [&] { return done; });
    std::printf("%.3f %.3f\n", clock.nsecsElapsed() / 1e9, cpu_seconds() - cpu_before);
    bass::BASS_Free();
    // The exit code is 0 only when the conversion reports Done.
    return ok ? 0 : 1;
}
