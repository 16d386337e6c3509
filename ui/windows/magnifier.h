// The screen magnifier of the help window: a separate round lens window
// that follows the mouse and shows the screen under it twice as large.
#pragma once

#include <QPixmap>
#include <QTimer>
#include <QWidget>

class Magnifier final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMagnification = 2;
    explicit Magnifier(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();
    QTimer timer_;
    QPixmap view_;
};
