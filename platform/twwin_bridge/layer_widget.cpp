/*
 * Shows one window of the layer as a Qt widget and sends the user's input back to that window's
 * thread as posted messages. The constructor opens a surface reader on the handle; paintEvent
 * reads the newest image through it and draws it, filling the rest with black; the destructor
 * closes the reader. Keys pass through virtual_key and post_key into twPostKeyMessage, while mouse
 * and wheel input pass through mouse_state and point into twPostMessage. A close request becomes
 * WM_SYSCOMMAND with SC_CLOSE, and window-system moves and resizes of a top-level widget are
 * written back with twMoveWindow.
 */
#include "layer_widget.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QWheelEvent>

LayerWidget::LayerWidget(HWND hwnd) : hwnd_(hwnd), reader_(twOpenSurfaceReader(hwnd)) {
    // paintEvent covers every pixel with the image or with black, so Qt need not clear the widget
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    // Without tracking, Qt delivers moves only while a button is held, so WM_MOUSEMOVE is posted
    // only during a drag.
    setMouseTracking(false);
}

LayerWidget::~LayerWidget() { twCloseSurfaceReader(reader_); }

void LayerWidget::paintEvent(QPaintEvent *) {
    QElapsedTimer timer;
    timer.start();
    QPainter painter(this);
    TWIMAGE image{};
    // A missing reader, or a read that yields nothing, leaves pixels null through the zeroed
    // image.
    if (reader_) twReadSurface(reader_, &image);
    if (image.pixels) {
        // The image stays unchanged until the next read, which only this widget makes.
        const QImage frame(static_cast<const uchar *>(image.pixels), image.width, image.height, image.stride,
                           QImage::Format_RGB32);
        painter.drawImage(0, 0, frame);
    }
    // Outside the image (none yet, or a resize not yet drawn): black, as a plug-in's background.
    const QRegion rest = QRegion(rect()) - QRegion(0, 0, image.pixels ? image.width : 0, image.pixels ? image.height : 0);
    for (const QRect &r : rest) painter.fillRect(r, Qt::black);
    last_paint_ns_ = timer.nsecsElapsed();
}

WPARAM virtual_key(int key) {
    // The Qt codes of digits and letters equal their ASCII codes, which are the virtual keys
    // themselves, so they pass through unchanged.
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z)) return key;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Tab:
        return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Shift:
        return VK_SHIFT;
    case Qt::Key_Control:
        return VK_CONTROL;
    case Qt::Key_Alt:
        return VK_MENU;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    case Qt::Key_End:
        return VK_END;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_Delete:
        return VK_DELETE;
    default:
        return 0;
    }
}

bool LayerWidget::post_key(QKeyEvent *event, UINT message) {
    const WPARAM key = virtual_key(event->key());
    // With no virtual key, false hands the event to QWidget.
    if (!key) return false;
    // lParam as the original platform has it: repeat count, scan code, previous state, transition.
    LPARAM bits = 1 | (static_cast<LPARAM>(event->nativeScanCode() & 0xFF) << 16);
    if (event->isAutoRepeat()) bits |= LPARAM{1} << 30;
    if (message == WM_KEYUP) bits |= (LPARAM{1} << 30) | (LPARAM{1} << 31);
    const QString text = event->text();
    // Only a printable first character is passed; otherwise 0.
    const uint32_t character = !text.isEmpty() && text[0].isPrint() ? text.toUcs4().value(0) : 0;
    twPostKeyMessage(hwnd_, message, key, bits, character);
    return true;
}

void LayerWidget::keyPressEvent(QKeyEvent *event) {
    if (!post_key(event, WM_KEYDOWN)) QWidget::keyPressEvent(event);
}

void LayerWidget::keyReleaseEvent(QKeyEvent *event) {
    if (!post_key(event, WM_KEYUP)) QWidget::keyReleaseEvent(event);
}

// The user moved or sized a top-level window: its thread hears of it (posted, never waited for).
void LayerWidget::moveEvent(QMoveEvent *event) {
    // A spontaneous event comes from the window system; moves made by program calls on the widget
    // are not written back.
    if (isWindow() && event->spontaneous()) twMoveWindow(hwnd_, x(), y(), width(), height(), 0);
}

void LayerWidget::resizeEvent(QResizeEvent *event) {
    if (isWindow() && event->spontaneous()) twMoveWindow(hwnd_, x(), y(), width(), height(), 0);
}

namespace {

WPARAM mouse_state(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    WPARAM state = 0;
    if (buttons & Qt::LeftButton) state |= MK_LBUTTON;
    if (buttons & Qt::RightButton) state |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) state |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier) state |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier) state |= MK_CONTROL;
    return state;
}

LPARAM point(QPointF position) {
    const QPoint p = position.toPoint();
    // Rounds the position to whole pixels and packs x into the low word and y into the high word.
    return MAKELPARAM(p.x(), p.y());
}

}  // namespace

void LayerWidget::post_mouse(QMouseEvent *event, UINT message) {
    twPostMessage(hwnd_, message, mouse_state(event->buttons(), event->modifiers()), point(event->position()));
}

void LayerWidget::mousePressEvent(QMouseEvent *event) {
    switch (event->button()) {
    case Qt::LeftButton:
        return post_mouse(event, WM_LBUTTONDOWN);
    case Qt::RightButton:
        return post_mouse(event, WM_RBUTTONDOWN);
    case Qt::MiddleButton:
        return post_mouse(event, WM_MBUTTONDOWN);
    default:
        return;
    }
}

void LayerWidget::mouseReleaseEvent(QMouseEvent *event) {
    switch (event->button()) {
    case Qt::LeftButton:
        return post_mouse(event, WM_LBUTTONUP);
    case Qt::RightButton:
        return post_mouse(event, WM_RBUTTONUP);
    case Qt::MiddleButton:
        return post_mouse(event, WM_MBUTTONUP);
    default:
        return;
    }
}

void LayerWidget::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) post_mouse(event, WM_LBUTTONDBLCLK);
}

void LayerWidget::mouseMoveEvent(QMouseEvent *event) { post_mouse(event, WM_MOUSEMOVE); }

void LayerWidget::wheelEvent(QWheelEvent *event) {
    const WPARAM state = mouse_state(event->buttons(), event->modifiers());
    // The vertical wheel delta goes into the high word as a signed 16-bit value, with the button
    // and modifier state in the low word.
    const auto delta = static_cast<int16_t>(event->angleDelta().y());
    twPostMessage(hwnd_, WM_MOUSEWHEEL, MAKEWPARAM(state, delta), point(event->position()));
}

// The window's thread decides: the request goes as the frame's close button would send it.
void LayerWidget::closeEvent(QCloseEvent *event) {
    // Ignored so that Qt keeps the widget open.
    event->ignore();
    twPostMessage(hwnd_, WM_SYSCOMMAND, SC_CLOSE, 0);
}
