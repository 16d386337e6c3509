/*
 * Places a frame in a window once, in the constructor, then converts points both ways with the
 * same linear mapping; zoomed_source picks the centred part of the frame that the constructor
 * takes as its source.
 */
#include "picture_transform.h"

#include <algorithm>

PictureTransform::PictureTransform(QSizeF window, QSize frame, int par_n, int par_d, QRectF output, AspectMode mode,
                                   QRect source)
    : source_(source.isEmpty() ? QRect(QPoint(0, 0), frame) : source & QRect(QPoint(0, 0), frame)) {
    const QRectF area(output.left() * window.width(), output.top() * window.height(), output.width() * window.width(),
                      output.height() * window.height());
    // A degenerate input leaves target and visible empty, so to_frame finds nothing.
    if (source_.isEmpty() || area.width() <= 0 || area.height() <= 0 || par_n <= 0 || par_d <= 0) return;
    if (mode == AspectMode::Stretched) {
        target_ = visible_ = area;
        return;
    }
    // The shown part's shape on a square-pixel screen.
    const double shown_aspect = source_.width() * static_cast<double>(par_n) / par_d / source_.height();
    QSizeF size = area.size();
    // Example: 320 x 240 at 1:1 has an aspect of 1.333 and a 400 x 200 area has 2.0, so the area
    // is wider; letter box makes the picture 266.7 x 200 at x 66.7, while crop makes it 400 x 300
    // at y -50.
    const bool wider_area = size.width() / size.height() > shown_aspect;
    // Letter box fits the picture inside the area; crop fills the area and lets the picture overflow it.
    if (wider_area == (mode == AspectMode::LetterBox))
        size.setWidth(size.height() * shown_aspect);
    else
        size.setHeight(size.width() / shown_aspect);
    target_ = QRectF(area.center() - QPointF(size.width() / 2, size.height() / 2), size);
    visible_ = target_ & area;
}

QRect PictureTransform::zoomed_source(QSize frame, int zoom) {
    const int w = frame.width(), h = frame.height();
    if (w <= 0 || h <= 0) return {};
    zoom = std::clamp(zoom, 0, 99);
    // Each of width, height, left and top is worked out exactly, then truncated.
    const int shown_w = static_cast<int>(w - zoom * w / 100.0);
    const int shown_h = static_cast<int>(static_cast<double>(shown_w) * h / w);
    return QRect(static_cast<int>((w - shown_w) / 2.0), static_cast<int>((h - shown_h) / 2.0), shown_w, shown_h);
}

std::optional<QPointF> PictureTransform::to_frame(QPointF window_point) const {
    if (visible_.isEmpty() || !visible_.contains(window_point)) return std::nullopt;
    const double x = source_.left() + (window_point.x() - target_.left()) * source_.width() / target_.width();
    const double y = source_.top() + (window_point.y() - target_.top()) * source_.height() / target_.height();
    // The cap keeps a point on the target's far edge just below the source's exclusive edge
    // (right() + 1), so truncating it still names a pixel inside the source.
    return QPointF(std::min(x, source_.right() + 1 - 1e-9), std::min(y, source_.bottom() + 1 - 1e-9));
}

QPointF PictureTransform::to_window(QPointF frame_pixel) const {
    // The half pixel aims at the pixel's centre, which to_frame maps back into that same pixel.
    return QPointF(target_.left() + (frame_pixel.x() - source_.left() + 0.5) * target_.width() / source_.width(),
                   target_.top() + (frame_pixel.y() - source_.top() + 0.5) * target_.height() / source_.height());
}
