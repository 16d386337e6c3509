/*
 * Implements the skinned controls. Most constructors drop keyboard focus. SkinLed paints itself
 * from the palette's highlight colour. SkinPages finds pages by objectName. SkinFolderTree
 * compares the current index before and after mouse and key events so chosen() reports only moves
 * the user made. SkinRadioGroup maps item indexes to QButtonGroup ids.
 */
#include "skin_controls.h"

#include <QMouseEvent>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QPainter>
#include <QRadialGradient>

SkinCheckBox::SkinCheckBox(const QString &caption, QWidget *parent) : QCheckBox(caption, parent) {
    setFocusPolicy(Qt::NoFocus);
    // QCheckBox::clicked fires only for user clicks and not for setChecked, which is why
    // set_checked emits the handler itself.
    connect(this, &QCheckBox::clicked, this, &SkinCheckBox::clickHandler);
}

void SkinCheckBox::set_checked(bool checked) {
    setChecked(checked);
    // Emitted even when nothing changed; set_checked(true) on a checked box still runs the
    // handler.
    emit clickHandler();
}

SkinSlider::SkinSlider(Qt::Orientation orientation, int minimum, int maximum, int value, QWidget *parent)
    : QSlider(orientation, parent) {
    setFocusPolicy(Qt::NoFocus);
    // The range is set before the value, so the value is clamped to the new range. Setting 200
    // first would clamp it to QSlider's default maximum of 99.
    setRange(minimum, maximum);
    setValue(value);
}

SkinLed::SkinLed(QWidget *parent) : QWidget(parent) {
    setFixedSize(14, 14);
    setCursor(Qt::PointingHandCursor);
}

void SkinLed::set_on(bool on) {
    // Repaints only when the state really changes.
    if (on_ == on) return;
    on_ = on;
    update();
}

void SkinLed::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The skin's highlight colour when on, a dark glass when off.
    const QColor lit = palette().color(QPalette::Highlight);
    const QColor base = on_ ? lit : QColor(40, 48, 56);
    const QRectF r = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    // On the 14 px LED, r is 11 px wide, so the bright centre sits 2.2 px up and left with a
    // radius of 7.7 px.
    QRadialGradient glow(r.center() - QPointF(r.width() / 5, r.height() / 5), r.width() * 0.7);
    glow.setColorAt(0, on_ ? base.lighter(170) : base.lighter(140));
    glow.setColorAt(1, on_ ? base : base.darker(130));
    p.setPen(QPen(QColor(10, 14, 18), 1));
    p.setBrush(glow);
    p.drawEllipse(r);
}

void SkinLed::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) emit clicked();
}

SkinButtonLabel::SkinButtonLabel(const QString &caption, QWidget *parent) : QPushButton(caption, parent) {
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

SkinSpeedButton::SkinSpeedButton(const QString &caption, QWidget *parent) : QToolButton(parent) {
    setText(caption);
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
}

QWidget *SkinPages::add_page(const char *name) {
    auto *page = new QWidget(this);
    page->setObjectName(name);
    addWidget(page);
    return page;
}

QWidget *SkinPages::page(const QString &name) const {
    // The first page with that name wins. No match returns nullptr, which set_active ignores,
    // leaving the current page shown.
    for (int i = 0; i < count(); ++i)
        if (widget(i)->objectName() == name) return widget(i);
    return nullptr;
}

void SkinPages::set_active(const QString &name) {
    if (QWidget *p = page(name)) setCurrentWidget(p);
}

// An empty name when there are no pages.
QString SkinPages::active() const { return currentWidget() ? currentWidget()->objectName() : QString(); }

SkinFolderTree::SkinFolderTree(QWidget *parent) : QTreeView(parent) {
    connect(this, &QTreeView::clicked, this, &SkinFolderTree::chosen);
    // Both a click and an activation report chosen().
    connect(this, &QTreeView::activated, this, &SkinFolderTree::chosen);
}

// A press on one folder and a release on another (a drag) moves the
// current item without a click.
void SkinFolderTree::mousePressEvent(QMouseEvent *event) {
    // Persistent indexes keep pointing at the same rows if the model moves them between press and
    // release.
    current_at_press_ = currentIndex();
    pressed_at_ = indexAt(event->position().toPoint());
    QTreeView::mousePressEvent(event);
}

void SkinFolderTree::mouseReleaseEvent(QMouseEvent *event) {
    // A release on the index that was pressed is a click, which clicked() already reported, so it
    // is not reported again here.
    const bool click = indexAt(event->position().toPoint()) == pressed_at_;  // QTreeView says clicked()
    QTreeView::mouseReleaseEvent(event);
    // A drag that ends elsewhere reports the new current item only if it differs from the one at
    // the press.
    if (!click && currentIndex().isValid() && currentIndex() != current_at_press_) emit chosen(currentIndex());
}

void SkinFolderTree::keyPressEvent(QKeyEvent *event) {
    const QPersistentModelIndex before = currentIndex();
    QTreeView::keyPressEvent(event);
    // Any key that moves the current item, such as an arrow key, reports the item it moved to.
    if (currentIndex().isValid() && currentIndex() != before) emit chosen(currentIndex());
}

SkinRadioGroup::SkinRadioGroup(const QStringList &items, int index, QWidget *parent) : QWidget(parent) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(2, 2, 2, 2);
    for (int i = 0; i < items.size(); ++i) {
        auto *button = new QRadioButton(items[i], this);
        // Each button's id is its item position, so checkedId() gives the index, or -1 when none
        // is checked.
        group_.addButton(button, i);
        column->addWidget(button);
    }
    set_item_index(index);
}

void SkinRadioGroup::set_item_index(int index) {
    if (QAbstractButton *button = group_.button(index)) {
        button->setChecked(true);
    } else if (QAbstractButton *checked = group_.checkedButton()) {
        // An exclusive group will not uncheck its checked button, so exclusivity is lifted for the
        // uncheck; set_item_index(-1) clears the choice this way.
        group_.setExclusive(false);
        checked->setChecked(false);
        group_.setExclusive(true);
    }
}
