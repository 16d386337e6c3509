#include "picture_transform.h"

#include <algorithm>

PictureTransform::PictureTransform(QSizeF window, QSize frame, int par_n, int par_d, QRectF output, bool letter_box)
    : frame_(frame) {
    const QRectF area(output.left() * window.width(), output.top() * window.height(), output.width() * window.width(),
                      output.height() * window.height());
    if (frame.isEmpty() || area.width() <= 0 || area.height() <= 0 || par_n <= 0 || par_d <= 0) return;
    if (!letter_box) {
        target_ = area;
        return;
    }
    // The picture's shape on a square-pixel screen.
    const double shown_aspect = frame.width() * static_cast<double>(par_n) / par_d / frame.height();
    QSizeF size = area.size();
    if (size.width() / size.height() > shown_aspect)
        size.setWidth(size.height() * shown_aspect);
    else
        size.setHeight(size.width() / shown_aspect);
    target_ = QRectF(area.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

std::optional<QPointF> PictureTransform::to_frame(QPointF window_point) const {
    if (target_.isEmpty() || !target_.contains(window_point)) return std::nullopt;
    const double x = (window_point.x() - target_.left()) * frame_.width() / target_.width();
    const double y = (window_point.y() - target_.top()) * frame_.height() / target_.height();
    return QPointF(std::min(x, frame_.width() - 1e-9), std::min(y, frame_.height() - 1e-9));
}

QPointF PictureTransform::to_window(QPointF frame_pixel) const {
    return QPointF(target_.left() + (frame_pixel.x() + 0.5) * target_.width() / frame_.width(),
                   target_.top() + (frame_pixel.y() + 0.5) * target_.height() / frame_.height());
}
