// The layer's windows on the Qt side, on the GUI thread.
//
// The GUI thread's layer queue wakes Qt through its eventfd (a socket
// notifier, so modal dialogs serve it too); each wake serves the queue and
// applies the window changes of every thread. Widgets of the program stand
// for layer windows of their own (`attach`), which follow their geometry and
// which plug-ins can neither destroy nor re-parent. Every other layer window
// becomes a LayerWidget: top-level with its title when it has no parent,
// else inside its parent's widget. Nothing here waits for another thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <unordered_map>

#include "twwin_host.h"

class QSocketNotifier;
class LayerWidget;

class WindowBridge : public QObject {
public:
    explicit WindowBridge(QObject *parent = nullptr);
    ~WindowBridge() override;

    // A layer window for `widget`, a child of `parent` (or top-level), answering its messages with
    // `procedure` (DefWindowProc's when null, except that WM_CLOSE closes the widget).
    HWND attach(QWidget *widget, const char *title, HWND parent = nullptr, WNDPROC procedure = nullptr);
    HWND window_of(const QWidget *widget) const;
    // The widget showing a layer window, or the program's widget it stands for.
    QWidget *widget_of(HWND hwnd) const;

    // Serves the GUI thread's queue and applies pending window changes.
    void pump();

    // Thread messages (no window) taken from the GUI thread's queue.
    std::function<void(const MSG &)> on_thread_message;

    // How long the last pump took, for the benchmark.
    qint64 last_pump_ns() const { return last_pump_ns_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow(QWidget *widget);
    void apply_changes();
    void apply_state(HWND hwnd);

    QSocketNotifier *notifier_ = nullptr;
    int event_fd_ = -1;
    std::unordered_map<HWND, QPointer<QWidget>> attached_;
    std::unordered_map<HWND, QPointer<LayerWidget>> shown_;
    bool applying_ = false;
    qint64 last_pump_ns_ = 0;
};
