// The skinned frame of a window without a system frame: a caption bar with
// the system menu, minimize, roll-up and close buttons. Dragging the bar
// moves the window, which snaps to the screen edges within 10 pixels;
// roll-up shrinks the window to its caption bar and back.
#pragma once

#include <QLabel>
#include <QWidget>

class QToolButton;

class SkinFrame final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSnap = 10;
    static constexpr int kCaptionHeight = 26;

    // window: the top-level window this frame draws the caption of.
    SkinFrame(QWidget *window, const QString &caption);

    bool rolled_up() const { return rolled_up_; }
    // The caption bar's close button (its hint names the window's key for it).
    QToolButton *close_button() const { return close_button_; }
    void set_rolled_up(bool rolled_up);
    // Where a window dragged to `wanted` ends up, given the snap distance.
    static QPoint snapped(const QPoint &wanted, const QSize &size, const QRect &screen);

signals:
    // The roll-up state changed; true when the window is now rolled up.
    void rollUpStateChanged(bool rolled_up);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QToolButton *caption_button(const char *name, const QString &hint, const QString &glyph);
    QWidget *window_;
    QLabel *caption_;
    QToolButton *close_button_;
    bool rolled_up_ = false;
    int full_height_ = 0;
    QPoint drag_offset_;
    bool dragging_ = false;
};
