// Where a video frame is painted in its window, and the way back from a
// point of the window to a pixel of the frame (for DVD menus): the output
// rectangle (normalised to the window, so the picture shrinks toward the
// top-left corner when it is smaller than the whole), the frame's pixel
// aspect ratio, the part of the frame shown (digital zoom), and the aspect
// mode: stretched to the output, letter-boxed (the picture keeps its shape,
// centred) or cropped (it keeps its shape and fills the output, the
// overflow cut off). No window needed.
#pragma once

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <optional>

enum class AspectMode { Stretched = 0, LetterBox = 1, Crop = 2 };

class PictureTransform {
public:
    // window: the window's size; frame: the frame's size in pixels, par_n:par_d its pixel aspect ratio; output: left,
    // top, right, bottom as fractions of the window; source: the part of the frame shown (empty: all of it).
    PictureTransform(QSizeF window, QSize frame, int par_n, int par_d, QRectF output, AspectMode mode,
                     QRect source = {});
    PictureTransform(QSizeF window, QSize frame, int par_n, int par_d, QRectF output, bool letter_box)
        : PictureTransform(window, frame, par_n, par_d, output,
                           letter_box ? AspectMode::LetterBox : AspectMode::Stretched) {}

    // The rectangle the shown part of the frame is painted into, in window coordinates (empty when nothing can be
    // shown). In crop mode it overflows the visible area.
    QRectF target() const { return target_; }
    // What of the window the picture covers: the target, cut to the output area.
    QRectF visible() const { return visible_; }
    // The part of the frame shown, in frame pixels.
    QRect source() const { return source_; }
    // The frame pixel under a window point, or nothing off the visible picture.
    std::optional<QPointF> to_frame(QPointF window_point) const;
    // The window point at the centre of a frame pixel.
    QPointF to_window(QPointF frame_pixel) const;

    // The part of a frame of `frame` pixels shown at digital zoom `zoom` (0..99): a centred crop that keeps the frame's
    // proportions, each edge truncated to whole pixels.
    static QRect zoomed_source(QSize frame, int zoom);

private:
    QRect source_;
    QRectF target_, visible_;
};
