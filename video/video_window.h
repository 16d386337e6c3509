// The picture of a page of the video window: paints the newest frame of its
// graph into the output rectangle, stretched, letter-boxed or cropped, zoomed
// into its centre if asked, black around it and black when nothing is
// loaded. A slow paint drops frames: only the newest is taken. Mouse moves
// and releases over the picture are reported in frame pixels (DVD menus).
// Full screen moves it into a borderless window covering the monitor that
// holds it; Escape or a double click brings it back to its place.
#pragma once

#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "filter_graph.h"
#include "picture_transform.h"

class VideoWindow final : public QWidget {
    Q_OBJECT
public:
    explicit VideoWindow(QWidget *parent = nullptr);

    // The graph whose frames this shows (not owned; null: none).
    void set_graph(video::TFilterGraph *graph);
    // Left, top, right, bottom as fractions of the window: the picture shrinks toward the top-left corner.
    void set_output_rect(const QRectF &output);
    QRectF output_rect() const { return output_; }
    void set_letter_box(bool on) { set_aspect_mode(on ? AspectMode::LetterBox : AspectMode::Stretched); }
    bool letter_box() const { return mode_ == AspectMode::LetterBox; }
    void set_aspect_mode(AspectMode mode);
    AspectMode aspect_mode() const { return mode_; }
    // 0..99: the centre of the frame shown, (100 - zoom) % of its width.
    void set_digital_zoom(int zoom);
    int digital_zoom() const { return zoom_; }
    // The cursor over the picture hides after `ms` without a mouse move (0: never).
    void set_auto_hide_cursor(int ms);
    // Where the current frame is painted now (for tests and the mouse).
    PictureTransform transform() const;
    // The frame on screen now, if any.
    std::shared_ptr<const video::VideoFrame> frame() const { return frame_; }

    bool FullScreen() const { return !place_.isNull(); }
    void SetFullScreen(bool on);

signals:
    void doubleClicked();
    void spacePressed();
    void mouseMovedAt(QPointF frame_pixel);
    void mouseReleasedAt(QPointF frame_pixel);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void take_frame();

    video::TFilterGraph *graph_ = nullptr;
    QMetaObject::Connection frames_, emptied_;
    std::shared_ptr<const video::VideoFrame> frame_;
    QRectF output_{0, 0, 1, 1};
    AspectMode mode_ = AspectMode::LetterBox;
    int zoom_ = 0;
    QTimer hide_cursor_;
    // While full screen: the parent and geometry to return to.
    QPointer<QWidget> place_;
    QRect place_geometry_;
};
