/*
 * Draws a fire animation. A byte heat field at half the widget's size is fed random heat along its
 * bottom rows and averaged upward with cooling. Each cell is then coloured into an image, which
 * paintEvent stretches over the widget. Each timer tick runs step(), and a resize reallocates and
 * clears the field and the image.
 */
#include "flame_widget.h"

#include <QPainter>

namespace {

constexpr int kFrameMs = 20;
constexpr int kBottomRange = 10;  // rows fed with fresh heat

// Heat × 3 fills red first, then green, then blue, so the colour climbs from black through red and
// yellow to white. Alpha grows with heat, so cold cells are transparent; heat 50 gives (150, 0, 0)
// at alpha 200.
QRgb fire_colour(int heat) {
    // Black through red to yellow and white.
    const int r = std::min(255, heat * 3), g = std::clamp(heat * 3 - 255, 0, 255), b = std::clamp(heat * 3 - 510, 0, 255);
    return qRgba(r, g, b, std::min(255, heat * 4));
}

}  // namespace

FlameWidget::FlameWidget(QWidget *parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_.setInterval(kFrameMs);
    connect(&timer_, &QTimer::timeout, this, &FlameWidget::step);
}

void FlameWidget::set_enabled(bool enabled) {
    if (enabled)
        timer_.start();
    else
        timer_.stop();
}

void FlameWidget::resizeEvent(QResizeEvent *) {
    width_ = std::max(1, width() / 2);
    height_ = std::max(1, height() / 2);
    heat_.assign(static_cast<size_t>(width_ * height_), 0);
    frame_ = QImage(width_, height_, QImage::Format_ARGB32_Premultiplied);
    frame_.fill(Qt::transparent);
}

void FlameWidget::step() {
    if (heat_.empty()) return;
    std::uniform_int_distribution<int> spark(0, 255);
    for (int y = height_ - kBottomRange / 2; y < height_; ++y)
        for (int x = 0; x < width_; ++x) heat_[static_cast<size_t>(y * width_ + x)] = static_cast<uint8_t>(spark(random_));
    for (int y = 0; y < height_ - 1; ++y)
        for (int x = 0; x < width_; ++x) {
            auto at = [&](int xx, int yy) {
                return heat_[static_cast<size_t>(std::clamp(yy, 0, height_ - 1) * width_ + std::clamp(xx, 0, width_ - 1))];
            };
            // The mean of the three cells below and the one two rows below, minus 2 for cooling:
            // 200, 180, 220 and 160 give 760 / 4 − 2 = 188. Rows run top to bottom, so each reads
            // rows not yet rewritten in this pass, and the last row keeps its sparks.
            const int sum = at(x - 1, y + 1) + at(x, y + 1) + at(x + 1, y + 1) + at(x, y + 2);
            heat_[static_cast<size_t>(y * width_ + x)] = static_cast<uint8_t>(std::max(0, sum / 4 - 2));
        }
    for (int y = 0; y < height_; ++y) {
        auto *line = reinterpret_cast<QRgb *>(frame_.scanLine(y));
        for (int x = 0; x < width_; ++x) line[x] = fire_colour(heat_[static_cast<size_t>(y * width_ + x)]);
    }
    update();
}

void FlameWidget::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.drawImage(rect(), frame_);
}
