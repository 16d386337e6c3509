// The five small windows around the main window: about, help (with the
// screen magnifier), the closing splash, the message window and the tools
// window. Each lives from start-up to the end; closing only hides it.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QVariantAnimation>
#include <utility>
#include <vector>

#include "paced_timer.h"

class FlameWidget;
class Magnifier;

// A window revealed through a growing iris mask over `duration_ms` each
// time it is shown; transition_ended() runs when it is fully revealed, and
// not at all for a showing that was hidden before its end. Subclasses paint
// their picture in paint_content().
class TransitionWindow : public QDialog {
    Q_OBJECT
public:
    TransitionWindow(int duration_ms, QWidget *parent);
    int transition_ms() const { return reveal_.duration(); }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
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
    static constexpr int kTransitionMs = 1500;
    explicit TFormabout(QWidget *parent = nullptr, int transition_ms = kTransitionMs);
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
    // The window whose picture the help shows and whose corner it opens at,
    // and its areas with what each is for.
    using Areas = std::vector<std::pair<QWidget *, QString>>;
    TFormhelp(QWidget *main, Areas areas, QWidget *parent = nullptr);
    Magnifier *magnifier() const;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *main_;
    const Areas areas_;
    QLabel *image_;
    QPointer<Magnifier> magnifier_;
};

// The closing splash, centred on the main window (its parent): a 500 ms
// reveal, then 3000 ms, then it closes itself; clicks and keys do nothing.
class TFormend final : public TransitionWindow {
    Q_OBJECT
public:
    static constexpr int kTransitionMs = 500;
    static constexpr int kStayMs = 3000;
    explicit TFormend(QWidget *parent = nullptr, int transition_ms = kTransitionMs, int stay_ms = kStayMs);
    int stay_ms() const { return timer_.interval(); }

protected:
    void showEvent(QShowEvent *event) override;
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

// Its size, 870 x 640, is the outer size, frame included.
class TFormtools final : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize kOuterSize{870, 640};
    explicit TFormtools(QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void fit_outer_size();
};
