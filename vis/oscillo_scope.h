// An oscilloscope: 257 points of the sound across the frame, drawn as a
// line, as strokes from the centre line or as dots.
#pragma once

#include <QImage>
#include <array>

#include "sample_pairs.h"

class TOcilloScope {
public:
    TOcilloScope(int width, int height);

    void SetBackground(bool use, const QImage &picture);
    // Composes a frame from kSampleElements pairs, the first point at x = a
    // and the centre line at y = b, and copies it onto `target` at (0, 0).
    void Draw(QImage &target, const uint32_t *buffer, int a, int b);

    QImage DrawBitmap;
    QImage BackBitmap;
    QRgb BackColor;
    int Amplitude = 50;
    QRgb PenColor;
    int DrawMode = 0;  // 0 line, 1 strokes from the centre line, 2 dots
    int Step = 1;
    bool ClearBack = true;
    bool UseBackImage = false;

private:
    int deflection_at(long k) const;
    std::array<uint32_t, vis::kSampleElements> samples_{};
};
