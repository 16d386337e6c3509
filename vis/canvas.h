// The drawing the visualizers need, straight on the pixels of an RGB32
// image: a one-pixel pen with a current position whose lines leave out
// their end pixel, single pixels, and filled rectangles that leave out their
// right and bottom edges. Everything clips to the image and allocates
// nothing, so a frame costs only the pixels it touches.
#pragma once

#include <QImage>

namespace vis {

class Canvas {
public:
    // `image` must be Format_RGB32 and outlive the canvas.
    explicit Canvas(QImage &image);

    void set_pen(QRgb color) { pen_ = color; }
    void move_to(int x, int y) {
        x_ = x;
        y_ = y;
    }
    // A line in the pen's colour from the current position to (x, y), which
    // becomes the current position; (x, y) itself is not painted.
    void line_to(int x, int y);
    void set_pixel(int x, int y, QRgb color) {
        if (x >= 0 && y >= 0 && x < width_ && y < height_) row(y)[x] = color;
    }
    // One point of a scope's trace in `style`: 0 joined to the last point,
    // 1 a stroke from (from_x, from_y), 2 a dot; others draw nothing.
    void trace_to(int style, int x, int y, int from_x, int from_y) {
        if (style == 0) {
            line_to(x, y);
        } else if (style == 1) {
            move_to(from_x, from_y);
            line_to(x, y);
        } else if (style == 2) {
            set_pixel(x, y, pen_);
        }
    }
    // Columns left .. right - 1 of rows top .. bottom - 1.
    void fill_rect(int left, int top, int right, int bottom, QRgb color);
    // `picture` (any format) over the whole image from (0, 0).
    void draw_picture(const QImage &picture);

private:
    QRgb *row(int y) { return reinterpret_cast<QRgb *>(bits_ + y * stride_); }

    uchar *bits_;
    qsizetype stride_;
    int width_, height_;
    QRgb pen_ = 0xFF000000;
    int x_ = 0, y_ = 0;
};

// A new frame of `size` (RGB32, black), made once per drawer.
QImage make_frame(QSize size);

// Copies `frame` onto `target` from (0, 0), as much as fits, in one block:
// row copies when both are RGB32, a painter otherwise.
void copy_frame(const QImage &frame, QImage &target);

}  // namespace vis
