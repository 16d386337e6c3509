/*
 * Draws straight into the pixel rows of an RGB32 image through a cached row pointer and stride,
 * and copies whole frames onto other images: a row-copy path when both sides are RGB32, a QPainter
 * otherwise.
 */
#include "canvas.h"

#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vis {

// The pointer, stride and size are read once here, so the image must not be resized or reassigned
// while the canvas lives.
Canvas::Canvas(QImage &image)
    : bits_(image.bits()), stride_(image.bytesPerLine()), width_(image.width()), height_(image.height()) {
    Q_ASSERT(image.format() == QImage::Format_RGB32);
}

// Bresenham's walk along the longer axis, painting every pixel but the last.
void Canvas::line_to(int x, int y) {
    const int dx = std::abs(x - x_), dy = -std::abs(y - y_);
    const int sx = x_ < x ? 1 : -1, sy = y_ < y ? 1 : -1;
    // From (0,0) to (3,1): dx 3, dy -1, error starts at 2, and the pixels painted are (0,0), (1,0)
    // and (2,1); equal ends paint nothing.
    int px = x_, py = y_, error = dx + dy;
    while (px != x || py != y) {
        set_pixel(px, py, pen_);
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            px += sx;
        }
        if (twice <= dx) {
            error += dx;
            py += sy;
        }
    }
    x_ = x;
    y_ = y;
}

void Canvas::fill_rect(int left, int top, int right, int bottom, QRgb color) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, width_);
    bottom = std::min(bottom, height_);
    // Left -5 and right 3 on a 10-wide image clip to columns 0 to 2; nothing left to fill returns
    // here.
    if (left >= right || top >= bottom) return;
    for (int y = top; y < bottom; ++y) std::fill(row(y) + left, row(y) + right, color);
}

void Canvas::draw_picture(const QImage &picture) {
    if (picture.format() == QImage::Format_RGB32) {
        const int columns = std::min(width_, picture.width()), rows = std::min(height_, picture.height());
        for (int y = 0; y < rows; ++y) std::memcpy(row(y), picture.constScanLine(y), columns * sizeof(QRgb));
        return;
    }
    // This QImage wraps bits_ without copying, so the painter converts and clips straight into
    // this canvas's pixels.
    QImage view(bits_, width_, height_, stride_, QImage::Format_RGB32);
    QPainter painter(&view);
    painter.drawImage(0, 0, picture);
}

QImage make_frame(QSize size) {
    QImage frame(size, QImage::Format_RGB32);
    frame.fill(Qt::black);
    return frame;
}

void copy_frame(const QImage &frame, QImage &target) {
    if (target.format() == QImage::Format_RGB32) {
        Canvas(target).draw_picture(frame);
        return;
    }
    QPainter painter(&target);
    painter.drawImage(0, 0, frame);
}

}  // namespace vis
