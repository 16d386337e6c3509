// The video and DVD window (TFormvideo), created hidden at start-up; the main
// window keeps it docked under itself and closes it when it closes.
#pragma once

#include <QWidget>

class TFormvideo final : public QWidget {
    Q_OBJECT
public:
    explicit TFormvideo(QWidget *parent = nullptr) : QWidget(parent, Qt::Window) {
        setObjectName("Formvideo");
        setWindowTitle("Quillmere Video");
        resize(640, 400);
    }
};
