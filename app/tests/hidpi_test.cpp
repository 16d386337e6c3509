// The windows at a scale factor of 2 (offscreen): the main window, the video
// window and the internet tuner grab at twice their size in device pixels,
// no single-line label or button text is cut on any of their pages, and the
// waveform gauge is drawn at device pixels and shown without resampling.
#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolButton>

#include "paint_box.h"
#include "player_rules_fixture.h"
#include "radio/Formnetplay.h"
#include "waveform_gauge.h"

namespace {

// Set before the first test makes the QApplication, so every window is at scale 2.
const bool scaled = qputenv("QT_SCALE_FACTOR", "2");

struct Cut {
    QString name, text;
    int needed, available, width;
};

// A mnemonic's '&' is not drawn; "&&" draws one.
QString shown_text(const QString &text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

// The width a button's style leaves for its text (icon taken off).
int text_room(const QAbstractButton *button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    int room = button->contentsRect().width();
    if (qobject_cast<const QPushButton *>(button))
        room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
    else if (qobject_cast<const QCheckBox *>(button))
        room = button->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, button).width();
    else if (qobject_cast<const QRadioButton *>(button))
        room = button->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, button).width();
    else if (qobject_cast<const QToolButton *>(button))
        room -= 2 * button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
    if (!button->icon().isNull() && !qobject_cast<const QToolButton *>(button)) room -= button->iconSize().width() + 4;
    return room;
}

// Single-line texts of the visible labels and buttons that need more width than they have.
void find_cuts(QWidget *window, QList<Cut> &cuts) {
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (!widget->isVisible()) continue;
        QString text;
        int room = 0;
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            if (label->wordWrap() || label->textFormat() == Qt::RichText ||
                (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
                continue;
            text = label->buddy() ? shown_text(label->text()) : label->text();
            room = label->contentsRect().width() - 2 * label->margin() - std::max(label->indent(), 0);
        } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            text = shown_text(button->text());
            room = text_room(button);
        }
        if (text.isEmpty() || text.contains('\n')) continue;
        const int needed = widget->fontMetrics().horizontalAdvance(text);
        if (needed > room) {
            const Cut cut{widget->objectName(), text, needed, room, widget->width()};
            const bool known = std::any_of(cuts.begin(), cuts.end(),
                                           [&](const Cut &c) { return c.name == cut.name && c.text == cut.text; });
            if (!known) cuts << cut;
        }
    }
}

// Every page of every stack in turn: a hidden page's texts count as much as the shown one's.
QList<Cut> cut_texts(QWidget *window) {
    QList<Cut> cuts;
    find_cuts(window, cuts);
    for (QStackedWidget *stack : window->findChildren<QStackedWidget *>()) {
        const int shown = stack->currentIndex();
        for (int page = 0; page < stack->count(); ++page) {
            stack->setCurrentIndex(page);
            find_cuts(window, cuts);
        }
        stack->setCurrentIndex(shown);
    }
    return cuts;
}

void expect_crisp_and_uncut(QWidget *window) {
    ASSERT_TRUE(scaled);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QPixmap picture = window->grab();
    EXPECT_EQ(picture.devicePixelRatio(), 2.0);
    EXPECT_EQ(picture.size(), window->size() * 2) << "logical " << window->width() << "x" << window->height();
    for (const Cut &cut : cut_texts(window))
        ADD_FAILURE() << window->metaObject()->className() << " " << cut.name.toStdString() << " \""
                      << cut.text.toStdString() << "\" needs " << cut.needed << " px, has " << cut.available
                      << " (the widget is " << cut.width << " wide)";
}

class HiDpi : public PlayerRules {
protected:
    void SetUp() override {
        own_parts_ = true;  // the real gauge and visualizers
        PlayerRules::SetUp();
        main_->show();
    }
};

TEST_F(HiDpi, MainWindowIsTwiceItsSizeWithNoTextCut) { expect_crisp_and_uncut(main_.get()); }

TEST_F(HiDpi, VideoWindowIsTwiceItsSizeWithNoTextCut) {
    TFormvideo video;
    video.show();
    expect_crisp_and_uncut(&video);
}

TEST_F(HiDpi, TunerIsTwiceItsSizeWithNoTextCut) {
    TFormnetplay tuner(nullptr, dir_.filePath("stations"));
    tuner.show();
    expect_crisp_and_uncut(&tuner);
}

// The gauge's bitmap has a device pixel for each pixel of the screen, and the
// box shows it as it is: its grab is the bitmap pixel for pixel, so the time's
// text and the column edges are as sharp as the screen allows.
TEST_F(HiDpi, GaugeIsDrawnAtDevicePixelsAndShownUnscaled) {
    PaintBox *box = ui().PB;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main_.get()));
    open(media("a.mp3", "stream 44100 2 10005 10.0"));
    WaveformGauge &gauge = main_->gauge();
    ASSERT_NE(gauge.ColumnBytes(), 0u);
    gauge.DrawWaveform();
    gauge.DrawPosition(100, 0, Qt::white, bass::BASS_ChannelSeconds2Bytes(state().CurrentChannel, 2.0));

    const QImage bitmap = gauge.GaugeBitmap();
    EXPECT_EQ(bitmap.devicePixelRatio(), 2.0);
    EXPECT_EQ(bitmap.size(), box->size() * 2);
    const QImage shown = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), bitmap.size());
    int differing = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            differing += (shown.pixel(x, y) & 0xFFFFFF) != (bitmap.pixel(x, y) & 0xFFFFFF);
    EXPECT_EQ(differing, 0) << "the box resampled the bitmap";

    // The time's first column of white starts on an odd device pixel somewhere:
    // only a bitmap at device pixels can put an edge between two of a logical pixel's.
    bool odd_edge = false;
    for (int y = 0; y < bitmap.height() && !odd_edge; ++y)
        for (int x = 1; x < bitmap.width() - 1 && !odd_edge; x += 2)
            odd_edge = (bitmap.pixel(x, y) & 0xFFFFFF) != (bitmap.pixel(x - 1, y) & 0xFFFFFF);
    EXPECT_TRUE(odd_edge) << "every edge falls on a logical pixel's boundary: drawn at logical pixels";
}

}  // namespace
