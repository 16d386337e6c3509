// The internet tuner window; its tuner comes with the radio issue.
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
