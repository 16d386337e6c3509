// The video and DVD window; its player is still to come.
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
