/*
 * Builds the caption bar that stands in for a system frame: a system-menu button, the caption
 * label, and minimize, roll-up and close buttons, each acting on the top-level window the frame
 * was made for. Mouse handling on the bar drags that window and snaps it to the available area of
 * the screen under the pointer, except on Wayland, where the compositor moves it. set_rolled_up
 * saves the window's height before pinning it to the caption height and restores that saved height
 * when unrolling.
 */
#include "skin_frame.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QToolButton>
#include <QWindow>

SkinFrame::SkinFrame(QWidget *window, const QString &caption) : QWidget(window), window_(window) {
    setObjectName("bsBusinessSkinForm1");
    setFixedHeight(kCaptionHeight);
    setAttribute(Qt::WA_StyledBackground);
    // Must exist before the first caption_button call, which adds each button through
    // this->layout().
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(2);

    QToolButton *menu_button = caption_button("SystemMenu", "Menu", QStringLiteral("\u25C9"));
    auto *menu = new QMenu(this);
    menu->addAction("Minimize", window_, &QWidget::showMinimized);
    menu->addAction("Roll Up / Down", this, [this] { set_rolled_up(!rolled_up_); });
    menu->addSeparator();
    menu->addAction("Close", window_, &QWidget::close);
    connect(menu_button, &QToolButton::clicked, this, [this, menu, menu_button] {
        menu->popup(menu_button->mapToGlobal(QPoint(0, menu_button->height())));
    });
    layout->addWidget(menu_button);

    caption_ = new QLabel(caption, this);
    caption_->setObjectName("Caption");
    // Lets presses on the caption text fall through to this bar's mouse handlers, so the bar can
    // be dragged and double-clicked over the text too.
    caption_->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(caption_, 1, Qt::AlignCenter);

    connect(caption_button("MinimizeButton", "Minimize", QStringLiteral("\u2013")), &QToolButton::clicked, window_,
            &QWidget::showMinimized);
    connect(caption_button("RollUpButton", "Roll Up", QStringLiteral("\u25B4")), &QToolButton::clicked, this,
            [this] { set_rolled_up(!rolled_up_); });
    close_button_ = caption_button("CloseButton", "Close", QStringLiteral("\u2715"));
    connect(close_button_, &QToolButton::clicked, window_, &QWidget::close);
}

QToolButton *SkinFrame::caption_button(const char *name, const QString &hint, const QString &glyph) {
    auto *button = new QToolButton(this);
    button->setObjectName(name);
    button->setToolTip(hint);
    button->setText(glyph);
    // 26 - 6 gives 20-pixel square buttons, inside the bar's fixed height less its 2-pixel top and
    // bottom margins.
    button->setFixedSize(kCaptionHeight - 6, kCaptionHeight - 6);
    button->setFocusPolicy(Qt::NoFocus);
    if (auto *layout = this->layout()) layout->addWidget(button);
    return button;
}

void SkinFrame::set_rolled_up(bool rolled_up) {
    // Returning early on no change keeps a second roll-up from overwriting full_height_ with the
    // caption height.
    if (rolled_up == rolled_up_) return;
    rolled_up_ = rolled_up;
    if (rolled_up) {
        // full_height_ is only read after a roll-up has saved it here.
        full_height_ = window_->height();
        window_->setFixedHeight(kCaptionHeight);
    } else {
        window_->setFixedHeight(full_height_);
    }
    emit rollUpStateChanged(rolled_up);
}

// Each edge is tested on its own; right() and bottom() are a rect's last pixel, hence the -1 and
// +1. Example: a 1920-wide screen (right 1919), width 400, wanted x 1525: 1525 + 399 = 1924, 5
// away, so x becomes 1520. When both horizontal tests hit, the right edge wins because it is
// applied second.
QPoint SkinFrame::snapped(const QPoint &wanted, const QSize &size, const QRect &screen) {
    QPoint at = wanted;
    if (std::abs(at.x() - screen.left()) <= kSnap) at.setX(screen.left());
    if (std::abs(at.x() + size.width() - 1 - screen.right()) <= kSnap) at.setX(screen.right() - size.width() + 1);
    if (std::abs(at.y() - screen.top()) <= kSnap) at.setY(screen.top());
    if (std::abs(at.y() + size.height() - 1 - screen.bottom()) <= kSnap) at.setY(screen.bottom() - size.height() + 1);
    return at;
}

void SkinFrame::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return;
    // Wayland lets no window place itself: the compositor moves it (without our snapping to the edges).
    if (QGuiApplication::platformName().startsWith("wayland") && window_->windowHandle() &&
        window_->windowHandle()->startSystemMove())
        return;
    dragging_ = true;
    // The pointer's offset from the frame's top-left, so the window keeps its place under the
    // cursor; move() positions the frame, hence frameGeometry.
    drag_offset_ = event->globalPosition().toPoint() - window_->frameGeometry().topLeft();
}

void SkinFrame::mouseMoveEvent(QMouseEvent *event) {
    if (!dragging_) return;
    const QPoint wanted = event->globalPosition().toPoint() - drag_offset_;
    // The screen under the pointer, not under the window; with none, the window moves unsnapped.
    QScreen *screen = QGuiApplication::screenAt(event->globalPosition().toPoint());
    window_->move(screen ? snapped(wanted, window_->frameGeometry().size(), screen->availableGeometry()) : wanted);
}

// A release of any button ends the drag.
void SkinFrame::mouseReleaseEvent(QMouseEvent *) { dragging_ = false; }

void SkinFrame::mouseDoubleClickEvent(QMouseEvent *) { set_rolled_up(!rolled_up_); }
