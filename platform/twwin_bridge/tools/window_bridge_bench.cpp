// GUI-thread time from a plug-in thread's present to the painted widget
// (the bridge's pump plus the widget's paint), at the plug-in panel's size,
// against painting the same image from a QImage the GUI owns. Prints, in ms:
//   bridge_median bridge_p99 reference_median reference_p99
#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <future>
#include <thread>
#include <vector>

#include "layer_widget.h"
#include "window_bridge.h"

namespace {

// Each run presents and times kFrames frames, plus 50 warm-up frames that both loops below drop;
// the size is the plug-in panel's.
constexpr int kWidth = 222, kHeight = 258, kFrames = 1000;

// The plug-in window's procedure leaves every message to the default, so the measured work is the
// bridge's and the paint's alone.
LRESULT plain(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) { return twDefWindowProc(hwnd, msg, wParam, lParam); }

// The reference case: a GUI-owned image of the same size, where only the drawImage call is timed.
class ImageWidget : public QWidget {
public:
    QImage image{kWidth, kHeight, QImage::Format_RGB32};
    qint64 paint_ns = 0;
    // Counts paints so the reference loop can see that the paint for its update has happened.
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override {
        QElapsedTimer timer;
        timer.start();
        QPainter(this).drawImage(0, 0, image);
        paint_ns = timer.nsecsElapsed();
        ++paints;
    }
};

// Takes the samples by value and sorts that copy; with 1000 samples the median is element 500 and
// the p99 element 990.
std::pair<double, double> median_p99(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[ms.size() * 99 / 100]};
}

}  // namespace

int main(int argc, char **argv) {
    // Without a chosen platform the run goes offscreen, so it needs no display; a value already
    // set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    WindowBridge bridge;

    // The GUI raises wanted to ask for the next frame; the plug-in thread presents one frame each
    // time wanted differs from its own count, and stops once end is set.
    std::atomic<int> wanted{0};
    std::atomic<bool> end{false};
    std::promise<HWND> made;
    std::thread plugin([&] {
        WNDCLASS c{};
        c.lpfnWndProc = plain;
        c.lpszClassName = "BenchPlugin";
        twRegisterClass(&c);
        const HWND hwnd = twCreateWindowEx(0, "BenchPlugin", "Bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, kWidth,
                                           kHeight, nullptr, nullptr, nullptr, nullptr);
        made.set_value(hwnd);
        // Spins with yields instead of blocking, so no wake-up latency of the plug-in thread's own
        // is added to the measured GUI time.
        for (int done = 0; !end;) {
            if (wanted.load() == done) {
                std::this_thread::yield();
                continue;
            }
            TWSURFACE s;
            if (twLockSurface(hwnd, &s)) {
                // Fills row by row through stride, since a row may be longer in memory than width
                // pixels.
                for (int y = 0; y < s.height; ++y)
                    std::fill_n(reinterpret_cast<uint32_t *>(static_cast<char *>(s.pixels) + y * s.stride), s.width,
                                static_cast<uint32_t>(done * 0x010203));
                twPresentSurface(hwnd);
            }
            // Counts the frame even when the lock fails, so a failed lock skips that frame instead
            // of retrying it.
            ++done;
        }
        twDestroyWindow(hwnd);
    });
    const HWND hwnd = made.get_future().get();
    LayerWidget *widget = nullptr;
    // Waits until the bridge has made a LayerWidget for the window and shown it, pumping events 10
    // ms at a time.
    while (!(widget = dynamic_cast<LayerWidget *>(bridge.widget_of(hwnd))) || !widget->isVisible())
        app.processEvents(QEventLoop::AllEvents, 10);

    std::vector<double> bridged;
    for (int i = 1; i <= kFrames + 50; ++i) {
        const qint64 painted_before = widget->last_paint_ns();
        wanted = i;
        // The present wakes the pump; the paint follows as Qt's update request.
        QElapsedTimer guard;
        guard.start();
        while (guard.elapsed() < 2000) {
            app.processEvents(QEventLoop::AllEvents, 5);
            if (widget->last_paint_ns() != painted_before) break;
        }
        // Adds the pump's time and the paint's, both in ns, and converts to ms.
        if (i > 50) bridged.push_back((bridge.last_pump_ns() + widget->last_paint_ns()) / 1e6);
    }
    end = true;
    plugin.join();

    ImageWidget reference;
    reference.resize(kWidth, kHeight);
    reference.show();
    std::vector<double> painted;
    for (int i = 1; i <= kFrames + 50; ++i) {
        reference.image.fill(static_cast<uint32_t>(i * 0x010203));
        const int before = reference.paints;
        reference.update();
        while (reference.paints == before) app.processEvents(QEventLoop::AllEvents, 5);
        if (i > 50) painted.push_back(reference.paint_ns / 1e6);
    }
    const auto [bridge_median, bridge_p99] = median_p99(bridged);
    const auto [reference_median, reference_p99] = median_p99(painted);
    std::printf("%.4f %.4f %.4f %.4f\n", bridge_median, bridge_p99, reference_median, reference_p99);
}
