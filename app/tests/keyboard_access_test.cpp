// The main window from the keyboard and to assistive technology, against the fake engine: Space, Ctrl+O, Left,
// Right and Ctrl+Q; a control with the focus keeping the keys it uses itself (a text field all of them); the keys
// in the hints; and every control's accessible name as Qt's accessibility tree (what AT-SPI reads) gives it.
#include <QAccessible>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "main_window_layout.h"
#include "player_rules_fixture.h"
#include "skin_frame.h"

namespace {

class Keys : public PlayerRules {
protected:
    void SetUp() override {
        PlayerRules::SetUp();
        main_->show();
        main_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(main_.get()));
        take_log();
    }
    // As typed: to the control with the focus.
    void press(QKeyCombination key) {
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : main_.get(), key.key(), key.keyboardModifiers());
    }
    // A 10-second file, playing from `at` seconds (paused there when `paused`).
    void play_at(double at, bool paused = false) {
        open(media("ten.mp3", "stream 44100 2 10005 10.0"));
        advance_(at);
        if (paused) main_->transport().btnpauseClick();
        take_log();
    }
};

TEST_F(Keys, SpacePlaysAndPausesAsTheButtonsDoAndCtrlOOpens) {
    // Nothing open: Space is Play, which offers the open dialog.
    press(Qt::Key_Space);
    EXPECT_EQ(dialogs_.asked.value(0), "Open Sound File");
    dialogs_.asked.clear();

    dialogs_.answer = media("a.mp3", "stream 44100 2 10005 10.0");
    press(Qt::CTRL | Qt::Key_O);
    EXPECT_EQ(dialogs_.asked.value(0), "Open Sound File");
    ASSERT_EQ(activity(), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
    const DWORD channel = state().CurrentChannel;
    advance_(2.0);
    take_log();

    press(Qt::Key_Space);
    EXPECT_EQ(take_log(), (QStringList{QString("ChannelPause %1").arg(channel), "part RepaintVisualizers"}));
    EXPECT_EQ(activity(), static_cast<DWORD>(BASS_ACTIVE_PAUSED));
    press(Qt::Key_Space);
    EXPECT_EQ(take_log(), (QStringList{QString("ChannelPlay %1 0").arg(channel),
                                       QString("part SetStream %1 44100 2").arg(channel)}));
    EXPECT_DOUBLE_EQ(position(), 2.0) << "resumed where it paused";
}

TEST_F(Keys, LeftAndRightMoveFiveSecondsWithinTheStream) {
    EXPECT_EQ(QApplication::focusWidget(), main_.get()) << "not the folder tree, which keeps the arrows";
    struct Case {
        double at;
        bool paused;
        Qt::Key key;
        double to;
        DWORD activity;
    };
    const Case cases[] = {
        {4.0, false, Qt::Key_Right, 9.0, BASS_ACTIVE_PLAYING},
        {8.0, false, Qt::Key_Left, 3.0, BASS_ACTIVE_PLAYING},
        {4.0, false, Qt::Key_Left, 0.0, BASS_ACTIVE_PLAYING},
        {2.5, true, Qt::Key_Right, 7.5, BASS_ACTIVE_PLAYING},    // as after a click on the gauge
        {7.0, false, Qt::Key_Right, 10.0, BASS_ACTIVE_PLAYING},  // to the end: the tick ends it
        {7.0, true, Qt::Key_Right, 10.0, BASS_ACTIVE_PAUSED},    // played from its end it would start again
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.at << (c.paused ? " paused " : " ")
                                        << QKeySequence(c.key).toString().toStdString());
        play_at(c.at, c.paused);
        press(c.key);
        EXPECT_NEAR(position(), c.to, 1e-4);
        EXPECT_EQ(activity(), c.activity);
    }
    // Without a stream there is nowhere to go.
    main_->transport().ReleaseCurrentChannel();
    take_log();
    press(Qt::Key_Right);
    EXPECT_EQ(take_log(), QStringList());
    EXPECT_TRUE(dialogs_.asked.isEmpty());
}

TEST_F(Keys, CtrlQClosesThroughTheCloseSequence) {
    bool closed = false;
    QObject::connect(main_.get(), &TFormasli::closed, [&] { closed = true; });
    open(media("a.mp3", "stream 44100 2 10005 3.0"));
    press(Qt::CTRL | Qt::Key_Q);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(main_->isVisible());
    EXPECT_FALSE(main_->Timerrx().enabled());
    EXPECT_FALSE(AudioLibraryLoaded());
}

// The control with the focus keeps the keys it uses: a text field every one (what is typed goes on), a slider and
// the folder tree the arrows, a check box Space. Everywhere else the window's keys work, in the file list too.
TEST_F(Keys, AFocusedControlKeepsTheKeysItUses) {
    auto *field = new QLineEdit(main_.get());
    field->setGeometry(300, 300, 120, 24);
    field->show();
    QWidget *reverb = ui().effects[1].check_box;
    ui().pagesfilter->setCurrentWidget(ui().effects[1].page);
    struct Case {
        QWidget *focus;
        QKeyCombination key;
        bool fires;
    };
    const Case cases[] = {
        {field, Qt::Key_Space, false},
        {field, Qt::Key_Left, false},
        {field, Qt::Key_Right, false},
        {field, Qt::CTRL | Qt::Key_O, false},
        {field, Qt::CTRL | Qt::Key_Q, false},
        {ui().trackvol, Qt::Key_Left, false},
        {ui().browser.DirTreeView1, Qt::Key_Left, false},
        {ui().browser.FileListView1, Qt::Key_Right, true},
        {reverb, Qt::Key_Space, false},
        {ui().trackvol, Qt::Key_Space, true},
        {ui().browser.FileListView1, Qt::Key_Space, true},
        {reverb, Qt::Key_Right, true},
        {reverb, Qt::CTRL | Qt::Key_O, true},
    };
    bool closed = false;
    QObject::connect(main_.get(), &TFormasli::closed, [&] { closed = true; });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.focus->metaObject()->className() + (" " + QKeySequence(c.key).toString().toStdString()));
        play_at(4.0);
        dialogs_.asked.clear();
        c.focus->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), c.focus);
        press(c.key);
        const QStringList log = take_log();
        const bool fired = closed || !dialogs_.asked.isEmpty() || !log.filter("ChannelPause").isEmpty() ||
                           !log.filter("ChannelSetPosition").isEmpty();
        EXPECT_EQ(fired, c.fires) << log.join("\n").toStdString();
        if (closed) FAIL() << "the window closed; nothing more can be pressed";
    }
    EXPECT_EQ(field->text(), " ") << "the field got its Space";
    EXPECT_EQ(ui().trackvol->value(), 99) << "the slider got its Left";
    EXPECT_TRUE(ui().effects[1].check_box->isChecked()) << "the check box got its Space";
}

TEST_F(Keys, HintsNameTheKeys) {
    EXPECT_EQ(ui().transport.btnplay->toolTip(), "Play (Space)");
    EXPECT_EQ(ui().transport.btnpause->toolTip(), "Pause (Space)");
    EXPECT_EQ(ui().transport.btnopen->toolTip(), "Open (Ctrl+O)");
    EXPECT_EQ(main_->frame().close_button()->toolTip(), "Close (Ctrl+Q)");
    EXPECT_EQ(ui().transport.btnrestart->toolTip(), "Restart");
    EXPECT_EQ(main_->help_areas()[2].second, "The whole file as a waveform - click to jump (Left, Right: 5 seconds)");
}

// Every button, check box and slider the window shows has a name in the tree an assistive technology walks.
TEST_F(Keys, EveryControlHasAnAccessibleName) {
    QHash<QObject *, QString> names;
    std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *node) {
        const QAccessible::Role role = node->role();
        auto *control = qobject_cast<QWidget *>(node->object());
        if ((role == QAccessible::PushButton || role == QAccessible::CheckBox || role == QAccessible::Slider ||
             role == QAccessible::ButtonMenu) &&
            control && !control->isHidden()) {
            names[control] = node->text(QAccessible::Name);
            EXPECT_FALSE(node->text(QAccessible::Name).trimmed().isEmpty()) << control->objectName().toStdString();
        }
        for (int i = 0; i < node->childCount(); ++i) walk(node->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(main_.get()));

    const std::pair<QWidget *, QString> expected[] = {
        {ui().transport.btnplay, "Play"},
        {ui().transport.btnshuffle, "Repeat"},
        {ui().trackvol, "Volume"},
        {ui().checkEq, "Equa"},
        {ui().equalizer_bands[0], "Equalizer band 80 Hz"},
        {ui().equalizer_bands[4], "Equalizer band 1 kHz"},
        {ui().equalizer_bands[9], "Equalizer band 14 kHz"},
        {ui().effects[1].page_button, "Reverb"},
        {ui().effects[1].check_box, "Reverb"},
        {ui().effects[1].sliders[0].slider, "Reverb Level"},
        {ui().effects[1].sliders[0].label, "Reset Reverb Level"},
        {ui().effects[11].sliders[2].slider, "Low-pass filter Cut Off Freq"},
        {ui().tempo.tracktp, "Tempo"},
        {ui().bsSkinButton13, "Default"},
        {main_->frame().close_button(), "Close"},  // its caption is a sign
    };
    for (auto [control, name] : expected) EXPECT_EQ(names.value(control), name) << control->objectName().toStdString();
    EXPECT_EQ(ui().equalizer_bands[0]->objectName(), "TrackBar1") << "skins and tests still find it";

    // A slider tells its range and value.
    QSlider *band = ui().equalizer_bands[2];
    band->setValue(7);
    QAccessibleValueInterface *value = QAccessible::queryAccessibleInterface(band)->valueInterface();
    ASSERT_TRUE(value);
    EXPECT_EQ(value->currentValue().toInt(), 7);
    EXPECT_EQ(value->minimumValue().toInt(), -15);
    EXPECT_EQ(value->maximumValue().toInt(), 15);
}

}  // namespace
