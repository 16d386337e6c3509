// The bridge offscreen: a plug-in-like thread's window shown as a widget,
// moved into a panel, its pixels, keys and close requests; the GUI thread's
// queue served during a modal dialog; the program's window closed by
// WM_CLOSE.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "layer_widget.h"
#include "window_bridge.h"

namespace {

template <class F>
bool wait_until(F done, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QTest::qWait(5);
    }
    return true;
}

std::mutex heard_mutex;
std::vector<std::pair<UINT, WPARAM>> heard;

LRESULT plugin_procedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_KEYDOWN || msg == WM_CHAR || msg == WM_SYSCOMMAND) {
        std::lock_guard lock(heard_mutex);
        heard.emplace_back(msg, wParam);
    }
    return twDefWindowProc(hwnd, msg, wParam, lParam);
}

// A window on a thread of its own, as a plug-in has it: painted red, its
// messages taken, translated and dispatched.
class PluginThread {
public:
    PluginThread() {
        thread_ = std::thread([this] {
            WNDCLASS c{};
            c.lpfnWndProc = plugin_procedure;
            c.lpszClassName = "BridgeTestPlugin";
            twRegisterClass(&c);
            const HWND hwnd = twCreateWindowEx(0, "BridgeTestPlugin", "Plug", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 30, 40,
                                               120, 80, nullptr, nullptr, nullptr, nullptr);
            TWSURFACE s;
            if (twLockSurface(hwnd, &s)) {
                for (int y = 0; y < s.height; ++y)
                    std::fill_n(reinterpret_cast<uint32_t *>(static_cast<char *>(s.pixels) + y * s.stride), s.width,
                                0xFF0000u);
                twPresentSurface(hwnd);
            }
            made_.set_value(hwnd);
            MSG msg;
            while (!end_) {
                while (twPeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
                    twTranslateMessage(&msg);
                    twDispatchMessage(&msg);
                }
                twWaitMessage(10);
            }
            twDestroyWindow(hwnd);
        });
        hwnd_ = made_.get_future().get();
    }
    ~PluginThread() {
        end_ = true;
        thread_.join();
    }
    HWND hwnd() const { return hwnd_; }

private:
    std::promise<HWND> made_;
    std::atomic<bool> end_{false};
    HWND hwnd_ = nullptr;
    std::thread thread_;
};

struct Host {
    QWidget window;
    QWidget *panel = new QWidget(&window);
    QWidget *back_image = new QWidget(panel);
    Host() {
        window.resize(400, 300);
        panel->setGeometry(150, 20, 226, 262);
        back_image->setGeometry(4, 4, 218, 254);
        window.show();
    }
};

TEST(WindowBridge, APluginWindowShowsThenMovesIntoThePanel) {
    WindowBridge bridge;
    Host host;
    const HWND main_window = bridge.attach(&host.window, "Main");
    const HWND panel = bridge.attach(host.panel, "Panel", main_window);
    RECT rect;
    ASSERT_TRUE(twGetClientRect(panel, &rect));
    EXPECT_EQ(rect.right, 226) << "the panel's layer window follows it";

    PluginThread plugin;
    LayerWidget *widget = nullptr;
    ASSERT_TRUE(wait_until([&] {
        widget = dynamic_cast<LayerWidget *>(bridge.widget_of(plugin.hwnd()));
        return widget && widget->isVisible();
    }));
    EXPECT_TRUE(widget->isWindow());
    EXPECT_EQ(widget->windowTitle(), "Plug");
    EXPECT_EQ(widget->size(), QSize(120, 80));
    EXPECT_EQ(widget->grab().toImage().pixelColor(60, 40), QColor(Qt::red)) << "the presented pixels";

    // As the main window takes an embedded picture: re-parented and placed from the GUI thread.
    twSetParent(plugin.hwnd(), panel);
    twMoveWindow(plugin.hwnd(), 2, 2, 222, 258, 1);
    ASSERT_TRUE(wait_until([&] {
        widget = dynamic_cast<LayerWidget *>(bridge.widget_of(plugin.hwnd()));
        return widget && widget->parentWidget() == host.panel && widget->isVisible();
    }));
    EXPECT_EQ(widget->geometry(), QRect(2, 2, 222, 258));
    EXPECT_EQ(host.panel->childAt(100, 100), widget) << "above the background picture";

    // Keys go back as WM_KEYDOWN, then WM_CHAR from the plug-in's own translation.
    QTest::keyClick(widget, Qt::Key_A);
    auto heard_now = [] {
        std::lock_guard lock(heard_mutex);
        return heard;
    };
    ASSERT_TRUE(wait_until([&] { return heard_now().size() >= 2; }));
    EXPECT_EQ(heard_now()[0], (std::pair<UINT, WPARAM>{WM_KEYDOWN, 'A'}));
    EXPECT_EQ(heard_now()[1], (std::pair<UINT, WPARAM>{WM_CHAR, 'a'}));

    // Closing a top-level layer window asks its thread (SC_CLOSE); its default answer destroys it.
    twSetParent(plugin.hwnd(), nullptr);
    ASSERT_TRUE(wait_until([&] {
        widget = dynamic_cast<LayerWidget *>(bridge.widget_of(plugin.hwnd()));
        return widget && widget->isWindow() && widget->isVisible();
    }));
    QPointer<QWidget> gone = widget;
    widget->close();
    ASSERT_TRUE(wait_until([&] { return !twIsWindow(plugin.hwnd()) && !gone; }));
}

// A window whose first change comes before its parent's is still placed
// inside the parent's widget once both are shown.
TEST(WindowBridge, AChildChangedBeforeItsNewParentLandsInsideIt) {
    WindowBridge bridge;
    PluginThread plugin;  // created and presented: its change is first in the queue
    WNDCLASS c{};
    c.lpfnWndProc = twDefWindowProc;
    c.lpszClassName = "BridgeTestFrame";
    twRegisterClass(&c);
    const HWND frame = twCreateWindowEx(0, "BridgeTestFrame", "Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200,
                                        150, nullptr, nullptr, nullptr, nullptr);
    twSetParent(plugin.hwnd(), frame);
    twMoveWindow(plugin.hwnd(), 0, 0, 200, 150, 1);
    QWidget *child = nullptr;
    ASSERT_TRUE(wait_until([&] {
        child = bridge.widget_of(plugin.hwnd());
        return child && child->parentWidget() && child->isVisible();
    }));
    EXPECT_EQ(child->parentWidget(), bridge.widget_of(frame));
    twSetParent(plugin.hwnd(), nullptr);  // given back before its parent goes
    twDestroyWindow(frame);
}

QDialog *open_dialog = nullptr;

LRESULT ends_the_dialog(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_USER && open_dialog) open_dialog->done(42);
    return twDefWindowProc(hwnd, msg, wParam, lParam);
}

TEST(WindowBridge, TheQueueIsServedDuringAModalDialogAndWmCloseClosesTheWindow) {
    WindowBridge bridge;
    Host host;
    const HWND main_window = bridge.attach(&host.window, "Main");
    QWidget target;
    const HWND hwnd = bridge.attach(&target, "Target", nullptr, ends_the_dialog);
    QDialog dialog;
    open_dialog = &dialog;
    std::thread poster;
    QTimer::singleShot(0, [&] { poster = std::thread([hwnd] { twPostMessage(hwnd, WM_USER, 0, 0); }); });
    QTimer::singleShot(20000, &dialog, &QDialog::reject);  // a failure, not a hang
    EXPECT_EQ(dialog.exec(), 42);
    poster.join();
    open_dialog = nullptr;

    std::thread([main_window] { twPostMessage(main_window, WM_CLOSE, 0, 0); }).join();
    EXPECT_TRUE(wait_until([&] { return !host.window.isVisible(); })) << "the window's own close ran";
    EXPECT_TRUE(twIsWindow(main_window)) << "the program's window is only closed, not destroyed";
}

}  // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");  // listing tests too
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
