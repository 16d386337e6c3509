// The picture of the file page: paints the newest frame of its graph into the
// output rectangle, letter-boxed or stretched, black around it and black when
// nothing is loaded. A slow paint drops frames: only the newest is taken.
// Full screen moves it into a borderless window covering the monitor that
// holds it; Escape or a double click brings it back to its place.
#pragma once

#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <memory>

#include "filter_graph.h"

class VideoWindow final : public QWidget {
    Q_OBJECT
public:
    explicit VideoWindow(QWidget *parent = nullptr);

    // The graph whose frames this shows (not owned; null: none).
    void set_graph(video::TFilterGraph *graph);
    // Left, top, right, bottom as fractions of the window: the picture shrinks toward the top-left corner.
    void set_output_rect(const QRectF &output);
    QRectF output_rect() const { return output_; }
    void set_letter_box(bool on);
    bool letter_box() const { return letter_box_; }
    // The frame on screen now, if any.
    std::shared_ptr<const video::VideoFrame> frame() const { return frame_; }

    bool FullScreen() const { return !place_.isNull(); }
    void SetFullScreen(bool on);

signals:
    void doubleClicked();
    void spacePressed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void take_frame();

    video::TFilterGraph *graph_ = nullptr;
    QMetaObject::Connection frames_, emptied_;
    std::shared_ptr<const video::VideoFrame> frame_;
    QRectF output_{0, 0, 1, 1};
    bool letter_box_ = true;
    // While full screen: the parent and geometry to return to.
    QPointer<QWidget> place_;
    QRect place_geometry_;
};
