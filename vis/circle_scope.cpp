/*
 * Builds each frame in DrawBitmap: an optional clear to BackColor and the stored background, then
 * a closed figure of points around (a, b) whose radius comes from the copied samples, then a copy
 * onto the target. SetBackground draws the picture into BackBitmap at once, so later changes to
 * that picture are not seen.
 */
#include "circle_scope.h"

#include <algorithm>

#include "canvas.h"

TCircleScope::TCircleScope(int width, int height)
    : DrawBitmap(vis::make_frame({width, height})),
      BackBitmap(vis::make_frame({width, height})),
      BackColor(qRgb(0, 0, 0)),
      PenColor(qRgb(255, 255, 255)) {}

void TCircleScope::SetBackground(bool use, const QImage &picture) {
    UseBackImage = use;
    vis::Canvas(BackBitmap).draw_picture(picture);
}

int TCircleScope::radius_at(long k) const { return vis::deflection(vis::element_at(samples_, k), Amplitude) + Radius; }

void TCircleScope::Draw(QImage &target, const uint32_t *buffer, int a, int b) {
    // buffer must hold at least kSampleElements values.
    std::copy_n(buffer, samples_.size(), samples_.begin());
    vis::Canvas canvas(DrawBitmap);
    if (ClearBack) {
        canvas.fill_rect(0, 0, DrawBitmap.width(), DrawBitmap.height(), BackColor);
        if (UseBackImage) canvas.draw_picture(BackBitmap);
    }
    canvas.set_pen(PenColor);
    const int start = radius_at(0);
    canvas.move_to(a, b + start);
    for (int i = 1; i <= 254; ++i) {
        // 6.28 rather than 2 pi, in single precision: the circle stops a
        // hair short and the closing line bridges the gap.
        const float angle = static_cast<float>(i / 256.0 * 6.28);
        const int r = radius_at(static_cast<long>(i) * Step);
        const int x = a + static_cast<int>(std::sin(static_cast<double>(angle)) * r);
        const int y = b + static_cast<int>(std::cos(static_cast<double>(angle)) * r);
        canvas.trace_to(DrawMode, x, y, a, b);  // spokes from the centre
    }
    // In dot mode the current position is still the start, so this draws nothing; in spoke mode it
    // joins the last spoke's end to the start.
    canvas.line_to(a, b + start);
    vis::copy_frame(DrawBitmap, target);
}
