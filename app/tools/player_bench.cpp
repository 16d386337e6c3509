// Measures the player for bench/player.sh. Each mode prints one number:
//   open-to-sound FILE     milliseconds from the file list's double-click
//                          handler to the first sound at the sink's monitor
//                          (median of five opens)
//   play FILE SECONDS      CPU seconds the whole program used while FILE
//                          played for SECONDS (opened by the same handler)
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Unitasli.h"
#include "bench_support.h"
#include "file_browser.h"
#include "program.h"
#include "program_folder.h"
#include "transport.h"
#include "sound_check.h"

namespace {

// Opens `file` the way a double click in the file list does.
void double_click(TFormasli &main, const QString &file) {
    FileBrowser &browser = main.browser();
    browser.set_folder(QFileInfo(file).absolutePath());
    for (int row = 0; row < browser.row_count(); ++row)
        if (browser.path_of_row(row) == QFileInfo(file).absoluteFilePath()) browser.select_row(row);
    browser.FileListView1DblClick();
}

bool sound_in(const std::vector<float> &samples, size_t from) {
    for (size_t i = from * 2; i < samples.size(); ++i)
        if (std::fabs(samples[i]) > 0.01f) return true;
    return false;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) return 2;
    QApplication app(argc, argv);
    const auto program = start_program();
    ProgramWindows &windows = *program;
    if (!windows.main) return 1;
    const QString mode = argv[1], file = QFileInfo(argv[2]).absoluteFilePath();

    if (mode == "open-to-sound") {
        MonitorCapture capture;
        if (!capture.ok()) return 1;
        std::vector<double> times;
        for (int run = 0; run < 5; ++run) {
            windows.main->transport().ReleaseCurrentChannel();
            capture.wait(1.0);  // silence before each open: the output has gone idle
            const size_t from = capture.frames();
            QElapsedTimer clock;
            clock.start();
            double_click(*windows.main, file);
            while (!sound_in(capture.samples(), from) && clock.elapsed() < 3000) QTest::qWait(1);
            times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        }
        std::sort(times.begin(), times.end());
        std::printf("%.1f\n", times[2]);
    } else if (mode == "play" && argc > 3) {
        double_click(*windows.main, file);
        const double before = cpu_seconds();
        QTest::qWait(static_cast<int>(std::atof(argv[3]) * 1000));
        std::printf("%.3f\n", cpu_seconds() - before);
    } else {
        return 2;
    }
    return 0;
}
