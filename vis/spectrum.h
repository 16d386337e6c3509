// A spectrum analyser: 129 values of an FFT as one-pixel lines or as bars
// with peak caps. Bars jump up at once and sink BarFall pixels a frame; the
// caps sink PeakFall pixels a frame. Both persist from frame to frame.
#pragma once

#include <QImage>
#include <array>

#include "sample_pairs.h"

class TSpectrum {
public:
    static constexpr int kBands = 129;

    TSpectrum(int width, int height);

    void SetBackground(bool use, const QImage &picture);
    // Composes a frame from kSpectrumValues magnitudes, the first bar at
    // x = a and the base line at y = height + b, and copies it onto `target`
    // at (0, 0).
    void Draw(QImage &target, const float *buffer, int a, int b);

    QImage DrawBitmap;
    QImage BackBitmap;
    QRgb BackColor;
    int MaxHeight = 100;
    QRgb PenColor;
    QRgb PeakColor;
    int DrawMode = 0;  // 0 one-pixel lines, 1 bars
    int Step = 1;
    bool ClearBack = true;
    bool UseBackImage = false;
    int PeakFall = 1;
    int BarFall = 3;
    int BarWidth = 5;  // bars are BarWidth + 1 apart
    bool DrawPeaks = true;
    std::array<int, kBands> Peaks{};
    std::array<int, kBands> Bars{};

private:
    std::array<float, vis::kSpectrumValues> values_{};
};
