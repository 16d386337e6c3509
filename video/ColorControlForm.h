// The picture adjustment window (TColorControlForm), created hidden at start-up.
#pragma once

#include <QWidget>

class TColorControlForm final : public QWidget {
    Q_OBJECT
public:
    explicit TColorControlForm(QWidget *parent = nullptr) : QWidget(parent, Qt::Window) {
        setObjectName("ColorControlForm");
        setWindowTitle("Picture");
        resize(360, 240);
    }
};
