// Measures the waveform gauge for bench/gauge.sh. Each mode prints one line:
//   scan FILE               CPU seconds of the scan loop over FILE on this
//                           thread (the gauge's 395 columns)
//   while-playing FILE MAX  FILE opened as the player opens it, its scan
//                           running beside playback: seconds until the scan
//                           ended (or MAX) and the columns it wrote
//   draw FILE TICKS         milliseconds of the 500 ms tick's gauge work
//                           (waveform, played part, time, repaint), median
//                           and 99th percentile over TICKS ticks
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "Unitasli.h"
#include "bench_support.h"
#include "dynamic_bass.h"
#include "media_opener.h"
#include "paint_box.h"
#include "program.h"
#include "program_folder.h"
#include "waveform_gauge.h"
#include "waveform_scan.h"

namespace {

void open(TFormasli &main, const QString &file) {
    main.player().CurrentFile = file;
    main.opener().btndetectmodeClick();
}

bool wait_for_scan(TFormasli &main, double seconds) {
    QElapsedTimer clock;
    clock.start();
    while (main.gauge().running_scans() > 0 && clock.elapsed() < seconds * 1000) QTest::qWait(20);
    return main.gauge().running_scans() == 0;
}

int columns_written(const GaugePeaks &peaks) {
    int written = 0;
    for (int i = 1; i < peaks.columns(); ++i) written += peaks.left(i) != 0 || peaks.right(i) != 0;
    return written;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) return 2;
    QApplication app(argc, argv);
    const auto windows = start_program();
    if (!windows->main) return 1;
    TFormasli &main = *windows->main;
    const QString mode = argv[1], file = QFileInfo(argv[2]).absoluteFilePath();
    const QByteArray path = file.toLocal8Bit();

    if (mode == "scan") {
        const DWORD channel = bass::BASS_StreamCreateFile(FALSE, path.constData(), 0, 0,
                                                          BASS_STREAM_DECODE | main.player().FloatFlag);
        if (!channel) return 1;
        GaugePeaks peaks(main.ui().PB->width());
        peaks.ColumnBytes = static_cast<uint32_t>(std::max<QWORD>(
            bass::BASS_ChannelGetLength(channel) / peaks.columns(), bass::BASS_ChannelSeconds2Bytes(channel, 0.02)));
        const double start = cpu_seconds(RUSAGE_THREAD);
        ScanPeaks(channel, peaks);
        std::printf("%.3f\n", cpu_seconds(RUSAGE_THREAD) - start);
        return 0;
    }
    if (mode == "while-playing" && argc > 3) {
        QElapsedTimer clock;
        clock.start();
        open(main, file);
        const bool ended = wait_for_scan(main, atof(argv[3]));
        std::printf("%.3f %d\n", ended ? clock.elapsed() / 1000.0 : -1.0, columns_written(main.gauge().peaks()));
        return 0;
    }
    if (mode == "draw" && argc > 3) {
        open(main, file);
        if (!wait_for_scan(main, 60)) return 1;
        const DWORD stream = main.player().CurrentChannel;
        std::vector<double> ms;
        for (int tick = 0; tick < atoi(argv[3]); ++tick) {
            QElapsedTimer clock;
            clock.start();
            main.gauge().DrawGauge(bass::BASS_ChannelGetPosition(stream));
            ms.push_back(clock.nsecsElapsed() / 1e6);
        }
        std::sort(ms.begin(), ms.end());
        std::printf("%.4f %.4f\n", ms[ms.size() / 2], ms[ms.size() * 99 / 100]);
        return 0;
    }
    return 2;
}
