// Measures the player for bench/player.sh. Each mode prints one number:
//   open-to-sound FILE     milliseconds from the file list's double-click
//                          handler to the first sound at the sink's monitor
//                          (median of five opens)
//   play FILE SECONDS [all|frame|novis] [noplugin]
//                          CPU seconds the whole program used while FILE
//                          played for SECONDS (opened by the same handler);
//                          with "all", every effect on and tempo at +20 %;
//                          with "frame", the display showing the spectrum;
//                          with "novis", that too but the visualizers'
//                          timer stopped; with "noplugin", the plug-in
//                          panel never started
//   plugin-to-picture FILE milliseconds from the double-click handler to the
//                          plug-in's first picture painted in its panel
//   radio-to-sound URL     milliseconds from the tuner's Play to the first
//                          sound of the station at the sink (median of three)
//   radio-play URL SECONDS CPU seconds the whole program used while the
//                          tuner played the station for SECONDS
//   command-to-sound CMD.. milliseconds from starting a command to the first
//                          sound it makes at the sink (the reference player)
//   slider-to-heard FILE   milliseconds from moving the low-pass filter's
//                          cut-off from the top to 200 Hz until the 1375 Hz
//                          tone of the benchmark media is heard halved
//                          (median of five moves)
#include <QApplication>
#include <string_view>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QFileInfo>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "Unitasli.h"
#include "plugin_visualization.h"
#include "window_bridge.h"
#include "effect_tables.h"
#include "bench_support.h"
#include "file_browser.h"
#include "program.h"
#include "program_folder.h"
#include "radio/Formnetplay.h"
#include "skin_controls.h"
#include "transport.h"
#include "sound_check.h"

namespace {

constexpr double kProbeHz = 1375;  // a tone of the benchmark media (bench/media.sh)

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

// Every effect of the rack on, the equalizer with it, and tempo at +20 %.
void switch_everything_on(const MainWindowControls &ui) {
    for (const EffectControls &effect : ui.effects)
        if (effect.check_box) effect.check_box->set_checked(true);
    ui.tempo.tracktp->setValue(20);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) return 2;
    QApplication app(argc, argv);
    const auto program = start_program();
    ProgramWindows &windows = *program;
    if (!windows.main) return 1;
    const QString mode = argv[1], file = QFileInfo(argv[2]).absoluteFilePath();

    auto tune_in = [&](const QString &url) {
        windows.main->ui().btnnetplay->click();
        windows.netplay->editurl->setText(url);
        windows.netplay->btnplay->click();
    };
    if (mode == "radio-to-sound") {
        MonitorCapture capture;
        if (!capture.ok()) return 1;
        std::vector<double> times;
        for (int run = 0; run < 3; ++run) {
            windows.netplay->close();
            capture.wait(1.0);
            const size_t from = capture.frames();
            QElapsedTimer clock;
            clock.start();
            tune_in(argv[2]);
            while (!sound_in(capture.samples(), from) && clock.elapsed() < 5000) QTest::qWait(1);
            times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        }
        std::sort(times.begin(), times.end());
        std::printf("%.1f\n", times[1]);
        return 0;
    }
    if (mode == "radio-play" && argc > 3) {
        tune_in(argv[2]);
        QTest::qWait(1000);
        const double before = cpu_seconds();
        QTest::qWait(static_cast<int>(std::atof(argv[3]) * 1000));
        std::printf("%.3f\n", cpu_seconds() - before);
        return 0;
    }
    if (mode == "command-to-sound") {
        MonitorCapture capture;
        if (!capture.ok()) return 1;
        capture.wait(0.5);
        const size_t from = capture.frames();
        QStringList arguments;
        for (int i = 3; i < argc; ++i) arguments << argv[i];
        QProcess command;
        QElapsedTimer clock;
        clock.start();
        command.start(argv[2], arguments);
        while (!sound_in(capture.samples(), from) && clock.elapsed() < 5000) QTest::qWait(1);
        std::printf("%.1f\n", static_cast<double>(clock.nsecsElapsed()) / 1e6);
        command.kill();
        command.waitForFinished();
        return 0;
    }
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
        const std::string_view variant = argc > 4 ? argv[4] : "";
        if (variant == "all") switch_everything_on(windows.main->ui());
        if (variant == "frame" || variant == "novis")
            windows.main->ui().pagesimage->setCurrentWidget(windows.main->ui().paimage2);
        if (variant == "novis") windows.main->TimerRender().set_enabled(false);
        if (argc > 5 && std::string_view(argv[5]) == "noplugin") windows.main->player().VisStarted = true;
        double_click(*windows.main, file);
        const double before = cpu_seconds();
        QTest::qWait(static_cast<int>(std::atof(argv[3]) * 1000));
        std::printf("%.3f\n", cpu_seconds() - before);
    } else if (mode == "plugin-to-picture") {
        PluginVisualization &plugin = windows.main->plugin_visualization();
        QElapsedTimer clock;
        clock.start();
        double_click(*windows.main, file);
        // The first picture: the widget in the panel shows something other than its black background.
        auto painted = [&] {
            QWidget *picture = windows.main->window_bridge().widget_of(plugin.ChildHandle());
            if (!picture || picture->parentWidget() != windows.main->ui().VisPanel || !picture->isVisible()) return false;
            const QImage image = picture->grab().toImage().convertToFormat(QImage::Format_RGB32);
            for (int y = 0; y < image.height(); ++y) {
                const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
                for (int x = 0; x < image.width(); ++x)
                    if (qRed(row[x]) | qGreen(row[x]) | qBlue(row[x])) return true;
            }
            return false;
        };
        while (!painted() && clock.elapsed() < 5000) QTest::qWait(1);
        if (!painted()) return 1;
        std::printf("%.1f\n", static_cast<double>(clock.nsecsElapsed()) / 1e6);
    } else if (mode == "slider-to-heard") {
        MonitorCapture capture;
        if (!capture.ok()) return 1;
        const MainWindowControls &ui = windows.main->ui();
        const EffectControls &lpf = *std::find_if(ui.effects.begin(), ui.effects.end(), [](const EffectControls &e) {
            return std::string_view(e.row->effect) == "Low-pass filter";
        });
        SkinSlider *cutoff = lpf.sliders[2].slider;
        cutoff->setValue(cutoff->maximum());
        lpf.check_box->set_checked(true);
        double_click(*windows.main, file);
        capture.wait(1.0);
        std::vector<double> times;
        for (int run = 0; run < 5; ++run) {
            const auto before = capture.samples();
            const double level = tone_amplitude(before.data() + before.size() - 4410 * 2, 4410, 2, 0, kProbeHz, 44100);
            const size_t from = capture.frames();
            cutoff->setValue(cutoff->minimum());
            capture.wait(0.5);
            const auto after = capture.samples();
            for (size_t at = from; (at + 220) * 2 <= after.size(); at += 220)
                if (tone_amplitude(after.data() + at * 2, 220, 2, 0, kProbeHz, 44100) < level / 2) {
                    times.push_back(static_cast<double>(at - from) * 1000 / 44100);
                    break;
                }
            cutoff->setValue(cutoff->maximum());
            capture.wait(0.5);
        }
        if (times.size() < 5) return 1;
        std::sort(times.begin(), times.end());
        std::printf("%.1f\n", times[2]);
    } else {
        return 2;
    }
    return 0;
}
