/*
 * Composes each oscilloscope frame in DrawBitmap and then copies it onto the caller's image.
 * SetBackground paints the picture into BackBitmap once, and Draw blits that bitmap, or fills
 * BackColor, only while ClearBack is set, so with it off the earlier traces stay under the new
 * one.
 */
#include "oscillo_scope.h"

#include <algorithm>

#include "canvas.h"

TOcilloScope::TOcilloScope(int width, int height)
    : DrawBitmap(vis::make_frame({width, height})),
      BackBitmap(vis::make_frame({width, height})),
      BackColor(qRgb(0, 0, 0)),
      PenColor(qRgb(255, 255, 255)) {}

void TOcilloScope::SetBackground(bool use, const QImage &picture) {
    UseBackImage = use;
    vis::Canvas(BackBitmap).draw_picture(picture);
}

int TOcilloScope::deflection_at(long k) const { return vis::deflection(vis::element_at(samples_, k), Amplitude); }

void TOcilloScope::Draw(QImage &target, const uint32_t *buffer, int a, int b) {
    // buffer must hold at least samples_.size() values; exactly that many are copied each frame.
    std::copy_n(buffer, samples_.size(), samples_.begin());
    vis::Canvas canvas(DrawBitmap);
    if (ClearBack) {
        if (UseBackImage)
            canvas.draw_picture(BackBitmap);
        else
            canvas.fill_rect(0, 0, DrawBitmap.width(), DrawBitmap.height(), BackColor);
    }
    canvas.set_pen(PenColor);
    canvas.move_to(a, b + deflection_at(0));
    for (int i = 1; i <= 256; ++i) {
        const int x = a + i, y = b + deflection_at(static_cast<long>(i) * Step);
        canvas.trace_to(DrawMode, x, y, x, b);  // strokes from the centre line
    }
    vis::copy_frame(DrawBitmap, target);
}
