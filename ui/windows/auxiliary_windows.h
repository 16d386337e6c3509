// The five small windows around the main window: about, help (with the
// screen magnifier), the closing splash, the message window and the tools
// window. Each lives from start-up to the end; closing only hides it.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QVariantAnimation>

#include "paced_timer.h"

class FlameWidget;
class Magnifier;

// A window revealed through a growing iris mask over `duration_ms` each
// time it is shown; transition_ended() runs when it is fully revealed.
// Subclasses paint their picture in paint_content().
class TransitionWindow : public QDialog {
    Q_OBJECT
public:
    TransitionWindow(int duration_ms, QWidget *parent);

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) final;
    virtual void paint_content(QPainter &painter) = 0;
    virtual void transition_ended() {}

private:
    QVariantAnimation reveal_;
    double revealed_ = 1;  // 0: nothing shown yet, 1: all
};

class TFormabout final : public TransitionWindow {
    Q_OBJECT
public:
    explicit TFormabout(QWidget *parent = nullptr);
    QWidget *panelfire() const { return panelfire_; }
    bool fire_enabled() const;

protected:
    void transition_ended() override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void paint_content(QPainter &painter) override;

private:
    QWidget *panelfire_;
    FlameWidget *fire_;
};

class TFormhelp final : public QDialog {
    Q_OBJECT
public:
    // main: the window whose picture the help shows and whose corner it opens at.
    TFormhelp(QWidget *main, QWidget *parent = nullptr);
    Magnifier *magnifier() const;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *main_;
    QLabel *image_;
    QPointer<Magnifier> magnifier_;
};

// The closing splash: a 500 ms fade, then 3000 ms, then it closes itself;
// clicks and keys do nothing.
class TFormend final : public TransitionWindow {
    Q_OBJECT
public:
    explicit TFormend(QWidget *parent = nullptr);

protected:
    void transition_ended() override;
    void keyPressEvent(QKeyEvent *) override {}
    void mousePressEvent(QMouseEvent *) override {}
    void closeEvent(QCloseEvent *event) override;
    void paint_content(QPainter &painter) override;

private:
    PacedTimer timer_;
    bool may_close_ = false;
};

class TFormmessage final : public QDialog {
    Q_OBJECT
public:
    explicit TFormmessage(QWidget *parent = nullptr);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QLabel *labelmessagef_, *labelmessagee_;
};

class TFormtools final : public QDialog {
    Q_OBJECT
public:
    explicit TFormtools(QWidget *parent = nullptr);
};
