// The internet tuner window (TFormnetplay), created hidden at start-up.
#pragma once

#include <QWidget>

class TFormnetplay final : public QWidget {
    Q_OBJECT
public:
    explicit TFormnetplay(QWidget *parent = nullptr) : QWidget(parent, Qt::Window) {
        setObjectName("Formnetplay");
        setWindowTitle("Quillmere Radio");
        resize(520, 420);
    }
};
