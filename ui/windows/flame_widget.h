// The about window's flames: the classic fire effect (a heat field cooled
// as it rises, fed with random heat along the bottom), red, a new frame
// every 20 ms while enabled.
#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <random>
#include <vector>

class FlameWidget final : public QWidget {
    Q_OBJECT
public:
    explicit FlameWidget(QWidget *parent = nullptr);
    void set_enabled(bool enabled);
    bool enabled() const { return timer_.isActive(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void step();
    QTimer timer_;
    int width_ = 0, height_ = 0;
    std::vector<uint8_t> heat_;
    QImage frame_;
    std::minstd_rand random_{20};
};
