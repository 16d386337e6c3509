// The skinned controls the windows are built from. They are Qt widgets
// drawn by the current skin (a style sheet, skin_data.h); what they add is
// the behaviour the player relies on:
// - SkinCheckBox: setting it from code always runs its click handler
//   (clickHandler), whether or not the state changed.
// - SkinSlider: setting it from code clamps to its range and runs its change
//   handler (valueChanged) only when the value changed (QSlider's own rule).
// - SkinLed: an on/off indicator that can be read, set and clicked.
// - SkinPages: pages with hidden tabs, the active one set by code.
// - SkinButtonLabel: a small text button (the "label-buttons" of the pages).
// - SkinFolderTree: a tree that tells when the user moved its current item.
// - SkinRadioGroup: a column of radio buttons with the chosen one's index.
// - ColorPanel: a hidden panel that only holds a colour the code reads.
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeView>

// Creates a child widget of type T named `name` (its objectName, by which
// the program and its tests find it) with a hint.
template <class T, class... Args>
T *make_control(QWidget *parent, const char *name, const QString &hint, Args &&...args) {
    auto *w = new T(std::forward<Args>(args)..., parent);
    w->setObjectName(name);
    if (!hint.isEmpty()) w->setToolTip(hint);
    return w;
}

class SkinCheckBox final : public QCheckBox {
    Q_OBJECT
public:
    explicit SkinCheckBox(const QString &caption, QWidget *parent = nullptr);
    // Sets the state and runs the click handler, changed or not.
    void set_checked(bool checked);

signals:
    void clickHandler();
};

class SkinSlider final : public QSlider {
    Q_OBJECT
public:
    SkinSlider(Qt::Orientation orientation, int minimum, int maximum, int value, QWidget *parent = nullptr);
};

class SkinLed final : public QWidget {
    Q_OBJECT
public:
    explicit SkinLed(QWidget *parent = nullptr);
    bool on() const { return on_; }
    void set_on(bool on);
    QSize sizeHint() const override { return {14, 14}; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    bool on_ = false;
};

class SkinButtonLabel final : public QPushButton {
    Q_OBJECT
public:
    explicit SkinButtonLabel(const QString &caption, QWidget *parent = nullptr);
};

// Buttons of the skin: a push button and a speed button (which may stay down).
class SkinButton final : public QPushButton {
    Q_OBJECT
public:
    explicit SkinButton(const QString &caption, QWidget *parent = nullptr) : QPushButton(caption, parent) {
        setFocusPolicy(Qt::NoFocus);
    }
};

class SkinSpeedButton final : public QToolButton {
    Q_OBJECT
public:
    explicit SkinSpeedButton(const QString &caption, QWidget *parent = nullptr);
};

class SkinPages final : public QStackedWidget {
    Q_OBJECT
public:
    explicit SkinPages(QWidget *parent = nullptr) : QStackedWidget(parent) {}
    // Adds a page named `name`.
    QWidget *add_page(const char *name);
    QWidget *page(const QString &name) const;
    void set_active(const QString &name);
    QString active() const;
};

// A folder tree. Its model may move or clear the current item by itself
// (a folder reloaded from disk); chosen() tells only of the user's moves:
// a click, Enter, or the keyboard.
class SkinFolderTree final : public QTreeView {
    Q_OBJECT
public:
    explicit SkinFolderTree(QWidget *parent = nullptr);

signals:
    void chosen(const QModelIndex &index);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPersistentModelIndex current_at_press_, pressed_at_;  // when a button went down
};

class SkinRadioGroup final : public QWidget {
    Q_OBJECT
public:
    SkinRadioGroup(const QStringList &items, int index, QWidget *parent = nullptr);
    // -1 when none is chosen.
    int item_index() const { return group_.checkedId(); }
    // An index outside the items chooses none.
    void set_item_index(int index);

private:
    QButtonGroup group_;
};

class ColorPanel final : public QWidget {
    Q_OBJECT
public:
    ColorPanel(QColor color, QWidget *parent = nullptr) : QWidget(parent), Color(color) { hide(); }
    QColor Color;
};
