// Where a video frame is painted in its window, and the way back from a
// point of the window to a pixel of the frame (for DVD menus): the output
// rectangle (normalised to the window, so the picture shrinks toward the
// top-left corner when it is smaller than the whole), the frame's pixel
// aspect ratio, and letter box (the picture keeps its shape, centred in the
// output rectangle) or none (stretched to it). No window needed.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <optional>

class PictureTransform {
public:
    // window: the window's size; frame: the frame's size in pixels, par_n:par_d its pixel aspect ratio;
    // output: left, top, right, bottom as fractions of the window.
    PictureTransform(QSizeF window, QSize frame, int par_n, int par_d, QRectF output, bool letter_box);

    // The rectangle the frame is painted into, in window coordinates (empty when nothing can be shown).
    QRectF target() const { return target_; }
    // The frame pixel under a window point, or nothing outside the picture.
    std::optional<QPointF> to_frame(QPointF window_point) const;
    // The window point at the centre of a frame pixel.
    QPointF to_window(QPointF frame_pixel) const;

private:
    QSize frame_;
    QRectF target_;
};
