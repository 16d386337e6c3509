#include "window_bridge.h"

#include <unistd.h>

#include <QElapsedTimer>
#include <QEvent>
#include <QSocketNotifier>
#include <vector>

#include "layer_widget.h"

namespace {

constexpr const char *kHostClass = "TonewellHost";

// The program's widgets behind their layer windows; GUI thread only, where
// the windows' procedures run.
std::unordered_map<HWND, QPointer<QWidget>> &host_widgets() {
    static std::unordered_map<HWND, QPointer<QWidget>> widgets;
    return widgets;
}

LRESULT host_procedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CLOSE) {
        // A window's own close, once this message is answered; a panel is no window to close.
        const auto it = host_widgets().find(hwnd);
        if (it != host_widgets().end() && it->second && it->second->isWindow())
            QMetaObject::invokeMethod(it->second, &QWidget::close, Qt::QueuedConnection);
        return 0;
    }
    return twDefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace

WindowBridge::WindowBridge(QObject *parent) : QObject(parent) {
    WNDCLASS host{};
    host.lpfnWndProc = host_procedure;
    host.lpszClassName = kHostClass;
    twRegisterClass(&host);  // once a process; a second bridge finds it there
    event_fd_ = twGetQueueEventFd();
    twWatchWindows();
    notifier_ = new QSocketNotifier(event_fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &WindowBridge::pump);
    pump();
}

WindowBridge::~WindowBridge() {
    for (auto &[hwnd, widget] : shown_) delete widget.data();
    for (auto &[hwnd, widget] : attached_) {
        if (widget) widget->removeEventFilter(this);
        host_widgets().erase(hwnd);
        twDestroyHostWindow(hwnd);
    }
    twStopWatchingWindows();
}

HWND WindowBridge::attach(QWidget *widget, const char *title, HWND parent, WNDPROC procedure) {
    const HWND hwnd = twCreateWindowEx(TW_WS_EX_HOST, kHostClass, title, parent ? WS_CHILD : WS_OVERLAPPED, 0, 0, 0,
                                       0, parent, nullptr, nullptr, nullptr);
    if (!hwnd) return nullptr;
    if (procedure) twSetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<intptr_t>(procedure));
    attached_[hwnd] = widget;
    host_widgets()[hwnd] = widget;
    widget->installEventFilter(this);
    connect(widget, &QObject::destroyed, this, [this, hwnd] {
        attached_.erase(hwnd);
        host_widgets().erase(hwnd);
        twDestroyHostWindow(hwnd);
    });
    follow(widget);
    return hwnd;
}

HWND WindowBridge::window_of(const QWidget *widget) const {
    for (const auto &[hwnd, w] : attached_)
        if (w == widget) return hwnd;
    for (const auto &[hwnd, w] : shown_)
        if (w == widget) return hwnd;
    return nullptr;
}

QWidget *WindowBridge::widget_of(HWND hwnd) const {
    if (const auto it = attached_.find(hwnd); it != attached_.end()) return it->second;
    if (const auto it = shown_.find(hwnd); it != shown_.end()) return it->second;
    return nullptr;
}

// The layer window of a program widget keeps the widget's place: a
// top-level one in screen coordinates, a child within its parent's.
void WindowBridge::follow(QWidget *widget) {
    const HWND hwnd = window_of(widget);
    if (!hwnd) return;
    QPoint at = widget->isWindow() ? widget->geometry().topLeft() : widget->pos();
    if (QWidget *parent = widget_of(twGetParent(hwnd)); parent && parent->isAncestorOf(widget))
        at = widget->mapTo(parent, QPoint());
    twMoveWindow(hwnd, at.x(), at.y(), widget->width(), widget->height(), 0);
    twShowWindow(hwnd, widget->isVisible() ? SW_SHOWNA : SW_HIDE);
}

bool WindowBridge::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        follow(static_cast<QWidget *>(watched));
        break;
    default:
        break;
    }
    return false;
}

void WindowBridge::pump() {
    QElapsedTimer timer;
    timer.start();
    uint64_t count = 0;
    [[maybe_unused]] ssize_t n = read(event_fd_, &count, sizeof count);
    MSG msg;
    while (twPeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (!msg.hwnd) {
            if (on_thread_message) on_thread_message(msg);
            continue;
        }
        twTranslateMessage(&msg);
        twDispatchMessage(&msg);
    }
    apply_changes();
    last_pump_ns_ = timer.nsecsElapsed();
}

void WindowBridge::apply_changes() {
    if (applying_) return;  // a procedure's nested pump: the outer one goes on
    applying_ = true;
    TWWINDOWCHANGE changes[64];
    for (size_t n; (n = twTakeWindowChanges(changes, std::size(changes))) > 0;) {
        std::vector<HWND> update;
        for (size_t i = 0; i < n; ++i) {
            const auto [hwnd, what] = changes[i];
            if (const auto it = attached_.find(hwnd); it != attached_.end()) {
                // Placed by another thread: the program's widget decides where its window is.
                if (it->second && (what & (TW_CHANGED_GEOMETRY | TW_CHANGED_VISIBILITY))) follow(it->second);
                continue;
            }
            if (what & TW_CHANGED_DESTROYED) {
                if (const auto it = shown_.find(hwnd); it != shown_.end()) {
                    delete it->second.data();
                    shown_.erase(it);
                }
                continue;
            }
            const QPointer<LayerWidget> &widget = shown_[hwnd];
            if (widget && what == TW_CHANGED_PRESENTED)
                widget->update();  // repaints coalesce in Qt
            else
                update.push_back(hwnd);
        }
        for (HWND hwnd : update) apply_state(hwnd);
    }
    applying_ = false;
}

void WindowBridge::apply_state(HWND hwnd) {
    if (!twIsWindow(hwnd) || attached_.contains(hwnd)) return;  // destroyed since: its change comes next
    const auto style = static_cast<uint32_t>(twGetWindowLongPtr(hwnd, GWL_STYLE));
    const HWND parent_window = (style & WS_CHILD) ? twGetParent(hwnd) : nullptr;
    QWidget *parent = widget_of(parent_window);
    if (parent_window && !parent) {  // a parent whose change comes later in this batch, or comes not at all
        apply_state(parent_window);
        parent = widget_of(parent_window);
    }
    RECT rect{}, size{}, parent_rect{};
    twGetWindowRect(hwnd, &rect);
    twGetClientRect(hwnd, &size);
    QPointer<LayerWidget> &widget = shown_[hwnd];
    // Between top-level and child the widget is made anew: not every
    // windowing system can turn a window into a child and back.
    if (widget && widget->isWindow() == (parent != nullptr)) delete widget.data();
    const bool made = !widget;
    if (made) widget = new LayerWidget(hwnd);
    if (parent) {
        if (widget->parentWidget() != parent) widget->setParent(parent);
        twGetWindowRect(parent_window, &parent_rect);
        widget->setGeometry(rect.left - parent_rect.left, rect.top - parent_rect.top, size.right, size.bottom);
        widget->raise();
    } else {
        char title[512];
        twGetWindowText(hwnd, title, sizeof title);
        widget->setWindowTitle(QString::fromUtf8(title));
        widget->setGeometry(rect.left, rect.top, size.right, size.bottom);
    }
    widget->setVisible(style & WS_VISIBLE);
    widget->update();
    // A new widget has no children yet: those of the old one went with it.
    if (made)
        for (HWND child = twGetWindow(hwnd, GW_CHILD); child; child = twGetWindow(child, GW_HWNDNEXT))
            apply_state(child);
}
