// The drawers on plain images with synthetic buffers: the geometry of each
// trace, the clearing, the bars' fall, and the copy to the target.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

#include "circle_scope.h"
#include "oscillo_scope.h"
#include "spectrum.h"

namespace {

constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kYellow = 0xFFFFFF00;

std::vector<uint32_t> pairs(int16_t left, int16_t right) {
    return std::vector<uint32_t>(vis::kSampleElements, vis::sample_pair(left, right));
}

std::vector<QPoint> lit(const QImage &image, QRgb background = kBlack) {
    std::vector<QPoint> points;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background) points.emplace_back(x, y);
    return points;
}

// The nearest and farthest lit pixel from (cx, cy).
std::pair<double, double> reach(const std::vector<QPoint> &points, int cx, int cy) {
    double nearest = 1e9, farthest = 0;
    for (const QPoint &p : points) {
        const double d = std::hypot(p.x() - cx, p.y() - cy);
        nearest = std::min(nearest, d);
        farthest = std::max(farthest, d);
    }
    return {nearest, farthest};
}

// The main window's scope: 155 x 155, radius 50, amplitude 50, step 2.
TCircleScope window_scope(int mode) {
    TCircleScope scope(155, 155);
    scope.Radius = 50;
    scope.Amplitude = 50;
    scope.Step = 2;
    scope.DrawMode = mode;
    return scope;
}

TSpectrum window_spectrum() {
    TSpectrum spectrum(339, 62);
    spectrum.DrawMode = 1;
    spectrum.BarWidth = 2;
    spectrum.MaxHeight = 50;
    spectrum.Step = 2;
    return spectrum;
}

}  // namespace

TEST(CircleScope, ConstructorValues) {
    TCircleScope scope(155, 150);
    EXPECT_EQ(scope.DrawBitmap.size(), QSize(155, 150));
    EXPECT_EQ(scope.BackBitmap.size(), QSize(155, 150));
    EXPECT_EQ(scope.Radius, 30);
    EXPECT_EQ(scope.Amplitude, 30);
    EXPECT_EQ(scope.PenColor, kWhite);
    EXPECT_EQ(scope.BackColor, kBlack);
    EXPECT_EQ(scope.Step, 2);
    EXPECT_TRUE(scope.ClearBack);
    EXPECT_FALSE(scope.UseBackImage);
}

// The radius is trunc((left + right) / 131070 x 50) + 50; the trace is
// within two pixels inside it (sines and cosines are truncated) and the lines
// between the points stay within half a pixel outside.
TEST(CircleScope, RadiusFollowsTheSamples) {
    struct Case {
        int16_t sample;
        int mode;
        double radius;
    } cases[] = {{0, 0, 50}, {32767, 0, 74}, {-32768, 0, 25}, {0, 2, 50}, {32767, 2, 74}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "sample " << c.sample << " mode " << c.mode);
        TCircleScope scope = window_scope(c.mode);
        QImage target(155, 155, QImage::Format_RGB32);
        scope.Draw(target, pairs(c.sample, c.sample).data(), 77, 77);
        const auto points = lit(target);
        const auto [nearest, farthest] = reach(points, 77, 77);
        EXPECT_GE(nearest, c.radius - 2);
        EXPECT_LE(farthest, c.radius + 0.5);
        if (c.mode == 0) {
            EXPECT_EQ(target.pixel(77, 77 + static_cast<int>(c.radius)), kWhite) << "the start point";
            EXPECT_GT(points.size(), 5 * c.radius) << "a closed outline";
        } else {
            EXPECT_LE(points.size(), 254u) << "one dot per point";
            EXPECT_GT(points.size(), 200u);
        }
    }
}

TEST(CircleScope, SpokesFillTheDiscAndOtherModesDrawOnlyTheClosingLine) {
    TCircleScope spokes = window_scope(1);
    QImage target(155, 155, QImage::Format_RGB32);
    spokes.Draw(target, pairs(0, 0).data(), 77, 77);
    EXPECT_EQ(target.pixel(77, 77), kWhite);
    EXPECT_EQ(target.pixel(77 + 30, 77), kWhite);

    // Mode 3 moves nowhere: the closing line runs from the start to itself.
    TCircleScope none = window_scope(3);
    none.Draw(target, pairs(0, 0).data(), 77, 77);
    EXPECT_TRUE(lit(target).empty());
}

TEST(OcilloScope, SilenceAndFullScale) {
    struct Case {
        int16_t sample;
        int mode;
        std::vector<QPoint> expected;
    };
    auto row = [](int from, int to, int y) {
        std::vector<QPoint> points;
        for (int x = from; x <= to; ++x) points.emplace_back(x, y);
        return points;
    };
    std::vector<QPoint> strokes;  // full scale, mode 1: rows 31 .. 54 under x = 2 .. 257
    for (int x = 2; x <= 257; ++x)
        for (int y = 31; y < 55; ++y) strokes.emplace_back(x, y);
    std::sort(strokes.begin(), strokes.end(),
              [](QPoint a, QPoint b) { return std::pair(a.y(), a.x()) < std::pair(b.y(), b.x()); });
    const Case cases[] = {
        {0, 1, {}},                   // every stroke has zero length
        {0, 0, row(1, 256, 31)},      // a flat line; its end pixel left out
        {0, 2, row(2, 257, 31)},      // one dot per point
        {32767, 0, row(1, 256, 55)},  // 31 + trunc(65534 / 131070 x 50)
        {32767, 1, strokes},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "sample " << c.sample << " mode " << c.mode);
        TOcilloScope scope(339, 62);
        EXPECT_EQ(scope.Amplitude, 50);
        EXPECT_EQ(scope.Step, 1);
        scope.Step = 2;
        scope.DrawMode = c.mode;
        QImage target(339, 62, QImage::Format_RGB32);
        scope.Draw(target, pairs(c.sample, c.sample).data(), 1, 31);
        EXPECT_EQ(lit(target), c.expected);
    }
}

TEST(Spectrum, BarsJumpUpAndFallWithTheirCaps) {
    TSpectrum spectrum = window_spectrum();
    EXPECT_EQ(TSpectrum(10, 10).PeakColor, kYellow);
    QImage target(339, 62, QImage::Format_RGB32);
    std::vector<float> loud(vis::kSpectrumValues, 0.1f), silent(vis::kSpectrumValues, 0.0f);

    spectrum.Draw(target, loud.data(), 1, -1);
    EXPECT_EQ(spectrum.Bars[0], 50);
    EXPECT_EQ(spectrum.Peaks[128], 50);
    // Bar 0 covers columns 1 and 2, rows 11 .. 60: the rectangle leaves out
    // its right edge and the base line (row 61).
    EXPECT_EQ(target.pixel(1, 11), kWhite);
    EXPECT_EQ(target.pixel(2, 60), kWhite);
    EXPECT_EQ(target.pixel(3, 30), kBlack);
    EXPECT_EQ(target.pixel(1, 10), kBlack);
    EXPECT_EQ(target.pixel(1, 61), kBlack);

    for (int frame = 1; frame <= 60; ++frame) {
        spectrum.Draw(target, silent.data(), 1, -1);
        const int bar = std::max(0, 50 - 3 * frame), peak = std::max(0, 50 - frame);
        ASSERT_EQ(spectrum.Bars[7], bar) << "frame " << frame;
        ASSERT_EQ(spectrum.Peaks[7], peak) << "frame " << frame;
        const int left = 1 + 7 * 3;
        ASSERT_EQ(target.pixel(left, 61 - peak), peak > bar ? kYellow : bar > 0 ? kWhite : kYellow);
        ASSERT_EQ(target.pixel(left + 1, 61 - peak), target.pixel(left, 61 - peak));
        if (bar > 0) {
            ASSERT_EQ(target.pixel(left, 61 - bar), kWhite);
        }
    }
}

TEST(Spectrum, WhatIsShown) {
    struct Case {
        const char *what;
        std::vector<float> values;
        int bar0, bar1;
    };
    std::vector<float> low(vis::kSpectrumValues, 0.0f), loud(vis::kSpectrumValues, 3.0f), odd = low, nan = low;
    std::fill_n(low.begin(), 5, 1.0f);
    odd[5] = 0.0625f;    // bar 0 reads value 5: trunc(31.25)
    odd[6] = 1.0f;       // between bars with step 2: never read
    odd[7] = -0.03125f;  // bar 1 reads value 7, as a magnitude: trunc(15.625)
    nan[5] = NAN;
    const Case cases[] = {
        {"the first five values are never shown", low, 0, 0},
        {"anything above 0.1 is cut to MaxHeight", loud, 50, 50},
        {"every second value, magnitudes", odd, 31, 15},
        {"a value that is not a number is silence", nan, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TSpectrum spectrum = window_spectrum();
        QImage target(339, 62, QImage::Format_RGB32);
        spectrum.Draw(target, c.values.data(), 1, -1);
        EXPECT_EQ(spectrum.Bars[0], c.bar0);
        EXPECT_EQ(spectrum.Bars[1], c.bar1);
    }
}

// 129 bars three pixels apart span 387 pixels: the first 113 (left edges
// 1 .. 337) fall inside the 339-pixel frame.
TEST(Spectrum, OnlyTheFirst113BarsFitTheFrame) {
    TSpectrum spectrum = window_spectrum();
    spectrum.DrawPeaks = false;
    QImage target(339, 62, QImage::Format_RGB32);
    std::vector<float> loud(vis::kSpectrumValues, 0.1f);
    spectrum.Draw(target, loud.data(), 1, -1);
    int bar_columns = 0;
    for (int x = 0; x < 339; ++x) bar_columns += target.pixel(x, 40) == kWhite;
    EXPECT_EQ(bar_columns, 113 * 2);
    EXPECT_EQ(target.pixel(338, 40), kWhite);
}

TEST(Spectrum, LineMode) {
    TSpectrum spectrum = window_spectrum();
    spectrum.DrawMode = 0;
    QImage target(339, 62, QImage::Format_RGB32);
    std::vector<float> values(vis::kSpectrumValues, 0.0f);
    values[5] = 0.1f;
    spectrum.Draw(target, values.data(), 1, -1);
    // Column 1 from the base line up, its end pixel left out, and the peak
    // dot on top; silent columns show only their dot on the base line.
    EXPECT_EQ(target.pixel(1, 61), kWhite);
    EXPECT_EQ(target.pixel(1, 12), kWhite);
    EXPECT_EQ(target.pixel(1, 11), kWhite);
    EXPECT_EQ(target.pixel(1, 10), kBlack);
    EXPECT_EQ(target.pixel(2, 61), kWhite);
    EXPECT_EQ(target.pixel(2, 60), kBlack);
}

// The background picture under the trace, and a frame copied onto a larger
// target only where it fits.
TEST(Drawers, BackgroundPictureAndCopy) {
    QImage picture(339, 62, QImage::Format_ARGB32);
    picture.fill(qRgb(10, 20, 30));
    for (bool use : {false, true}) {
        SCOPED_TRACE(use ? "picture" : "colour");
        TOcilloScope scope(339, 62);
        scope.BackColor = qRgb(1, 2, 3);
        scope.SetBackground(use, picture);
        TSpectrum spectrum(339, 62);
        spectrum.SetBackground(use, picture);
        QImage target(400, 80, QImage::Format_RGB32);
        target.fill(kWhite);
        scope.Draw(target, pairs(0, 0).data(), 1, 31);
        EXPECT_EQ(target.pixel(300, 5), use ? qRgb(10, 20, 30) : qRgb(1, 2, 3));
        EXPECT_EQ(target.pixel(350, 5), kWhite);
        EXPECT_EQ(target.pixel(5, 70), kWhite);
        std::vector<float> silent(vis::kSpectrumValues, 0.0f);
        spectrum.Draw(target, silent.data(), 1, -1);
        EXPECT_EQ(target.pixel(300, 5), use ? qRgb(10, 20, 30) : kBlack);
    }
}

// A stride that runs off the end reads silence instead of past the buffer.
TEST(Drawers, LargeStepsStayInTheBuffer) {
    QImage target(155, 155, QImage::Format_RGB32);
    TCircleScope scope = window_scope(0);
    scope.Step = 1000;
    scope.Draw(target, pairs(32767, 32767).data(), 77, 77);
    EXPECT_FALSE(lit(target).empty());
    TSpectrum spectrum = window_spectrum();
    spectrum.Step = 1 << 20;
    std::vector<float> loud(vis::kSpectrumValues, 0.1f);
    spectrum.Draw(target, loud.data(), 1, -1);
    EXPECT_EQ(spectrum.Bars[1], 0);
}
