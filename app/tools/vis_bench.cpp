// Measures the visualizers' render tick for bench/vis.sh:
//   tick FILE TICKS   while FILE plays, TICKS ticks with the spectrum and
//                     TICKS with the oscilloscope in the frame; prints the
//                     median and 99th percentile milliseconds of each, then
//                     the heap allocations per tick after the first ten
//                     (counted by the malloc wrappers below, on the GUI
//                     thread only): of the whole tick, and of the drawing
//                     and data requests alone (the boxes' repaint requests,
//                     Qt's own, switched off).
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "allocation_counter.h"
#include "Unitasli.h"
#include "bench_support.h"
#include "media_opener.h"
#include "paint_box.h"
#include "skin_controls.h"
#include "visualizers.h"

using allocation_counter::allocations;
using allocation_counter::counting;

namespace {

struct Ticks {
    double median_ms, p99_ms, allocations;
};

// `ticks` ticks; allocations counted after the first ten.
Ticks run_ticks(Visualizers &vis, int ticks) {
    std::vector<double> ms;
    ms.reserve(ticks);
    allocations = 0;
    for (int tick = 0; tick < ticks; ++tick) {
        QTest::qWait(2);  // the boxes repaint between ticks, as in the program
        counting = tick >= 10;
        QElapsedTimer clock;
        clock.start();
        vis.TimerRenderTimer();
        const double elapsed = clock.nsecsElapsed() / 1e6;
        counting = false;
        ms.push_back(elapsed);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[ms.size() * 99 / 100], static_cast<double>(allocations) / (ticks - 10)};
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 4 || std::string_view(argv[1]) != "tick") return 2;
    QApplication app(argc, argv);
    const auto program = start_program();
    if (!program->main) return 1;
    TFormasli &main = *program->main;
    main.TimerRender().set_enabled(false);
    main.player().CurrentFile = QFileInfo(argv[2]).absoluteFilePath();
    main.opener().btndetectmodeClick();
    QTest::qWait(500);
    const int ticks = std::max(20, atoi(argv[3]));
    Visualizers &vis = main.visualizers();
    const VisualizerControls &boxes = main.ui().vis;
    boxes.RadioDraw->set_item_index(0);
    const Ticks spectrum = run_ticks(vis, ticks);
    boxes.RadioDraw->set_item_index(1);
    const Ticks oscilloscope = run_ticks(vis, ticks);
    double drawing = 0;
    for (PaintBox *box : {boxes.PaintFramel, boxes.PaintFramer, boxes.PaintFrame}) box->setUpdatesEnabled(false);
    for (int frame : {0, 1}) {
        boxes.RadioDraw->set_item_index(frame);
        drawing += run_ticks(vis, ticks).allocations / 2;
    }
    std::printf("%.4f %.4f %.4f %.4f %.3f %.3f\n", spectrum.median_ms, spectrum.p99_ms, oscilloscope.median_ms,
                oscilloscope.p99_ms, (spectrum.allocations + oscilloscope.allocations) / 2, drawing);
    return 0;
}
