/*
 * Implements the small windows around the main one. TransitionWindow runs an animation from 0 to 1
 * on each show, paints white outside a growing circle, and calls transition_ended() from the
 * animation's finished signal; the about window starts its flame at that point and the closing
 * splash its stay timer. The help window paints a scaled snapshot of the main window with its
 * areas outlined on each show, and creates a magnifier on show that it deletes on close. The
 * message and tools windows are fixed layouts; the tools window corrects its size for the window
 * manager's frame.
 */
#include "auxiliary_windows.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "brand.h"
#include "flame_widget.h"
#include "magnifier.h"

namespace {

// Centres by the window's own rect, its client area, not its frame.
void centre_on(QWidget *window, const QRect &area) { window->move(area.center() - window->rect().center()); }

QRect screen_area() {
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
}

}  // namespace

// --- transitions -------------------------------------------------------------

TransitionWindow::TransitionWindow(int duration_ms, QWidget *parent) : QDialog(parent, Qt::FramelessWindowHint) {
    reveal_.setDuration(duration_ms);
    reveal_.setStartValue(0.0);
    reveal_.setEndValue(1.0);
    reveal_.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&reveal_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        revealed_ = v.toDouble();
        update();
    });
    // finished is emitted only when the animation reaches its end, so the stop() calls in
    // showEvent and hideEvent never trigger transition_ended().
    connect(&reveal_, &QVariantAnimation::finished, this, [this] { transition_ended(); });
}

void TransitionWindow::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // Stopping first makes a repeated show restart at 0; revealed_ is reset so no paint before the
    // animation's first value shows the window fully revealed.
    reveal_.stop();
    revealed_ = 0;
    reveal_.start();
}

void TransitionWindow::hideEvent(QHideEvent *event) {
    reveal_.stop();  // a hidden window's transition never ends
    QDialog::hideEvent(event);
}

void TransitionWindow::paintEvent(QPaintEvent *) {
    QPainter p(this);
    paint_content(p);
    // revealed_ starts at 1, so a paint before any show is unmasked.
    if (revealed_ >= 1) return;
    // White outside an iris that opens from the centre.
    const QPointF centre = QRectF(rect()).center();
    // At 1 the radius is half the diagonal, so the circle reaches the corners; for 400 x 300 the
    // diagonal is 500, giving 125 at 0.5 and 250 at the end.
    const double radius = revealed_ * std::hypot(width(), height()) / 2;
    QPainterPath outside;
    outside.addRect(rect());
    QPainterPath iris;
    iris.addEllipse(centre, radius, radius);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(outside.subtracted(iris), Qt::white);
}

// --- about -------------------------------------------------------------------

TFormabout::TFormabout(QWidget *parent, int transition_ms) : TransitionWindow(transition_ms, parent) {
    setObjectName("Formabout");
    setFixedSize(400, 300);
    setCursor(Qt::PointingHandCursor);
    panelfire_ = new QWidget(this);
    panelfire_->setObjectName("panelfire");
    // The flame panel sits in the top-right corner and stays hidden until the reveal has finished.
    panelfire_->setGeometry(299, 3, 98, 140);
    panelfire_->hide();
    fire_ = new FlameWidget(panelfire_);
    fire_->setObjectName("Fire");
    fire_->setGeometry(0, 0, 98, 140);
    centre_on(this, screen_area());
}

bool TFormabout::fire_enabled() const { return fire_->enabled(); }

void TFormabout::transition_ended() {
    panelfire_->show();
    fire_->set_enabled(true);
}

void TFormabout::mousePressEvent(QMouseEvent *) { close(); }

void TFormabout::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) close();
}

void TFormabout::closeEvent(QCloseEvent *event) {
    // Stopping the flame and hiding its panel here lets the next show's reveal run without them;
    // transition_ended() brings them back.
    fire_->set_enabled(false);
    panelfire_->hide();
    QDialog::closeEvent(event);
}

void TFormabout::paint_content(QPainter &p) { paint_brand(p, rect(), "Audio, radio and video player"); }

// --- help --------------------------------------------------------------------

TFormhelp::TFormhelp(QWidget *main, Areas areas, QWidget *parent)
    : QDialog(parent, Qt::FramelessWindowHint), main_(main), areas_(std::move(areas)), image_(new QLabel(this)) {
    setObjectName("Formhelp");
    setWindowTitle("Help");
    setFixedSize(800, 600);
    image_->setObjectName("Image1");
    image_->setGeometry(rect());
    image_->setScaledContents(true);
    image_->setToolTip("Click to Close");
    image_->setCursor(Qt::PointingHandCursor);
    // The image covers the whole window, so this filter is what makes any click close it.
    image_->installEventFilter(this);
}

Magnifier *TFormhelp::magnifier() const { return magnifier_; }

namespace {

// The main window as it looks now, with its areas outlined and explained.
QPixmap annotated_picture(QWidget *main, const TFormhelp::Areas &areas, const QSize &size) {
    // The snapshot is stretched to the dialog size, so sx and sy can differ: a 400 x 200 main
    // window in 800 x 600 gives 2 and 3.
    QPixmap picture = main->grab().scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double sx = double(size.width()) / main->width(), sy = double(size.height()) / main->height();
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = p.font();
    font.setPointSizeF(8.5);
    font.setBold(true);
    p.setFont(font);
    for (const auto &[area, text] : areas) {
        // geometry() is relative to the area's parent, so outlines line up when each area is a
        // direct child of main.
        const QRect r = area->geometry();
        const QRectF scaled(r.x() * sx, r.y() * sy, r.width() * sx, r.height() * sy);
        p.setPen(QPen(QColor(255, 200, 40), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(scaled.adjusted(1, 1, -1, -1), 6, 6);
        // The note is measured inside the outline, inset 8 pixels at the sides and 6 at the top,
        // then padded 4 by 2; the text goes back inside that padding.
        const QRectF note = p.boundingRect(scaled.adjusted(8, 6, -8, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text)
                                .adjusted(-4, -2, 4, 2);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 200, 40, 230));
        p.drawRoundedRect(note, 4, 4);
        p.setPen(QColor(20, 20, 30));
        p.drawText(note.adjusted(4, 2, -4, -2), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    }
    return picture;
}

}  // namespace

void TFormhelp::showEvent(QShowEvent *event) {
    // Rebuilt on each show so the picture matches the main window as it is now.
    if (main_) {
        image_->setPixmap(annotated_picture(main_, areas_, size()));
        move(main_->pos());
    }
    // magnifier_ is a QPointer, so after closeEvent deletes it, it reads null and a new one is
    // made on the next show.
    if (!magnifier_) magnifier_ = new Magnifier();
    magnifier_->show();
    magnifier_->raise();
    QDialog::showEvent(event);
}

void TFormhelp::closeEvent(QCloseEvent *event) {
    delete magnifier_;
    QDialog::closeEvent(event);
}

void TFormhelp::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) close();
}

bool TFormhelp::eventFilter(QObject *watched, QEvent *event) {
    if (watched == image_ && event->type() == QEvent::MouseButtonPress) {
        close();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// --- closing splash ----------------------------------------------------------

TFormend::TFormend(QWidget *parent, int transition_ms, int stay_ms)
    : TransitionWindow(transition_ms, parent), timer_(stay_ms, [this] {
          // Stops itself and allows the close before calling close(), so closeEvent accepts this
          // one request.
          timer_.set_enabled(false);
          may_close_ = true;
          close();
      }) {
    setObjectName("Formend");
    setFixedSize(700, 500);
    setToolTip("Please Wait To Close");
    auto *exit = new QPushButton(this);
    exit->setObjectName("btnexit");
    exit->setToolTip("Quit");
    exit->hide();
}

void TFormend::showEvent(QShowEvent *event) {
    // Where the main window is now, not where it was when this was made.
    if (parentWidget()) centre_on(this, parentWidget()->frameGeometry());
    TransitionWindow::showEvent(event);
}

// The stay timer starts only after the reveal, so by default the splash closes 500 + 3000 ms after
// it is shown.
void TFormend::transition_ended() { timer_.set_enabled(true); }

void TFormend::closeEvent(QCloseEvent *event) {
    // Only the timer closes the splash.
    if (!may_close_) {
        // Every other close request, including the window manager's, is refused; resetting
        // may_close_ below makes the next showing closable only by the timer again.
        event->ignore();
        return;
    }
    may_close_ = false;
    QDialog::closeEvent(event);
}

void TFormend::paint_content(QPainter &p) { paint_brand(p, rect(), "Closing - see you soon"); }

// --- message -----------------------------------------------------------------

TFormmessage::TFormmessage(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("Formmessage");
    setWindowTitle("Quillmere Warning");
    setFixedSize(492, 152);
    labelmessagef_ = new QLabel("This file could not be played.", this);
    labelmessagef_->setObjectName("labelmessagef");
    labelmessagee_ = new QLabel("Please choose another file and try again.", this);
    labelmessagee_->setObjectName("labelmessagee");
    for (QLabel *label : {labelmessagef_, labelmessagee_}) {
        label->setFixedSize(473, 20);
        label->setAlignment(Qt::AlignCenter);
    }
    labelmessagef_->move(10, 24);
    labelmessagee_->move(10, 52);
    auto *ok = new QPushButton("OK", this);
    ok->setObjectName("bsSkinButton1");
    ok->setGeometry(206, 100, 80, 28);
    connect(ok, &QPushButton::clicked, this, &QDialog::close);
    centre_on(this, screen_area());
}

void TFormmessage::closeEvent(QCloseEvent *event) {
    // Both texts are cleared, so the construction texts show only until the first close.
    labelmessagef_->clear();
    labelmessagee_->clear();
    QDialog::closeEvent(event);
}

// --- tools -------------------------------------------------------------------

TFormtools::TFormtools(QWidget *parent) : QDialog(parent) {
    setObjectName("Formtools");
    setWindowTitle("Formtools");
    resize(kOuterSize);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    // The stretch pushes both buttons to the right; each is 37 pixels wide and fills the height.
    for (auto [name, hint] : {std::pair{"btnskin", "Change Skin"}, {"bsSkinButton13", "Default Skin"}}) {
        auto *button = new QPushButton(this);
        button->setObjectName(name);
        button->setToolTip(hint);
        button->setFixedWidth(37);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        layout->addWidget(button);
    }
}

// The window manager adds its frame after the window is shown (and tells
// by moving the window into it), so the size is fitted at both moments.
void TFormtools::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    fit_outer_size();
}

void TFormtools::moveEvent(QMoveEvent *event) {
    QDialog::moveEvent(event);
    // Moves before the first show are skipped; showEvent fits the size then.
    if (isVisible()) fit_outer_size();
}

void TFormtools::fit_outer_size() {
    // The frame is the decoration around the client area: an 880 x 670 frame around an 870 x 640
    // client gives 10 x 30, so the client is resized to 860 x 610. Once the outer size matches, no
    // resize happens, so the resizes do not repeat.
    const QSize frame = frameGeometry().size() - geometry().size();
    if (frameGeometry().size() != kOuterSize) resize(kOuterSize - frame);
}
