#include "spectrum.h"

#include <algorithm>
#include <cmath>

#include "canvas.h"

namespace {

// A height that jumps up to `h` at once and otherwise sinks by `fall`.
void follow(int &current, int h, int fall) {
    current = h >= current ? h : current - fall;
    if (current < 0) current = 0;
}

}  // namespace

TSpectrum::TSpectrum(int width, int height)
    : DrawBitmap(vis::make_frame({width, height})),
      BackBitmap(vis::make_frame({width, height})),
      BackColor(qRgb(0, 0, 0)),
      PenColor(qRgb(255, 255, 255)),
      PeakColor(qRgb(255, 255, 0)) {}

void TSpectrum::SetBackground(bool use, const QImage &picture) {
    UseBackImage = use;
    vis::Canvas(BackBitmap).draw_picture(picture);
}

void TSpectrum::Draw(QImage &target, const float *buffer, int a, int b) {
    std::copy_n(buffer, values_.size(), values_.begin());
    vis::Canvas canvas(DrawBitmap);
    if (ClearBack) {
        canvas.fill_rect(0, 0, DrawBitmap.width(), DrawBitmap.height(), BackColor);
        if (UseBackImage) canvas.draw_picture(BackBitmap);
    }
    canvas.set_pen(PenColor);
    const int base = DrawBitmap.height() + b;
    for (int i = 0; i < kBands; ++i) {
        // The first five values (the lowest bins) are never shown.
        const float m = std::fabs(vis::element_at(values_, 5 + static_cast<long>(i) * Step));
        // trunc(m x 500), at most MaxHeight; a value that is not a number is silence.
        const double scaled = static_cast<double>(m) * 500.0;  // exact, so the truncation is too
        const int h = scaled >= MaxHeight ? MaxHeight : scaled > 0 ? static_cast<int>(scaled) : 0;
        follow(Peaks[i], h, PeakFall);
        follow(Bars[i], h, BarFall);
        if (DrawMode == 0) {
            canvas.move_to(a + i, base);
            canvas.line_to(a + i, base - Bars[i]);
            if (DrawPeaks) canvas.set_pixel(a + i, base - Peaks[i], PenColor);
        } else if (DrawMode == 1) {
            const int left = a + i * (BarWidth + 1);
            if (DrawPeaks) {
                canvas.set_pen(PeakColor);
                canvas.move_to(left, base - Peaks[i]);
                canvas.line_to(left + BarWidth, base - Peaks[i]);
            }
            canvas.set_pen(PenColor);
            canvas.fill_rect(left, base - Bars[i], left + BarWidth, base, PenColor);
        }
    }
    vis::copy_frame(DrawBitmap, target);
}
