// A round scope: a circle whose radius follows the sound, drawn as an
// outline, as spokes from the centre or as dots.
#pragma once

#include <QImage>
#include <array>

#include "sample_pairs.h"

class TCircleScope {
public:
    TCircleScope(int width, int height);

    // Uses (or not) `picture`, drawn from (0, 0), as the cleared frame.
    void SetBackground(bool use, const QImage &picture);
    // Composes a frame from kSampleElements pairs about the centre (a, b) and
    // copies it onto `target` at (0, 0).
    void Draw(QImage &target, const uint32_t *buffer, int a, int b);

    QImage DrawBitmap;
    QImage BackBitmap;
    QRgb BackColor;
    int Radius = 30;  // pixels, for silence
    int Amplitude = 30;
    QRgb PenColor;
    int DrawMode = 0;  // 0 outline, 1 spokes, 2 dots
    int Step = 2;      // stride through the buffer
    bool ClearBack = true;
    bool UseBackImage = false;

private:
    int radius_at(long k) const;
    std::array<uint32_t, vis::kSampleElements> samples_{};
};
