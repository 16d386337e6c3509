// The effect rack's rules through its real controls and handlers, against
// the fake engine that logs every add-on call with the record it was given
// (floats as %g, integers as %d; the fake reads back 0.25 and 77).
#include <bit>
#include <string_view>

#include "effect_rack.h"
#include "effect_tables.h"
#include "player_rules_fixture.h"

namespace {

class Rack : public PlayerRules {
protected:
    void SetUp() override {
        PlayerRules::SetUp();
        main_->equalizer().InitEqualizer();  // as the window's show does
        open(media("a.mp3", "stream 44100 2 10005 3.0"));
        channel_ = state().CurrentChannel;
        ASSERT_NE(channel_, 0u);
        take_log();
    }
    const EffectControls &effect(std::string_view name) {
        for (const EffectControls &e : ui().effects)
            if (name == e.row->effect) return e;
        throw std::runtime_error("no effect " + std::string(name));
    }
    SkinSlider *slider(std::string_view effect_name, std::string_view slider_name) {
        for (const EffectSliderControls &s : effect(effect_name).sliders)
            if (slider_name == s.row->slider) return s.slider;
        throw std::runtime_error("no slider " + std::string(slider_name));
    }
    QString line(const char *text) { return QString(text).arg(channel_); }
    DWORD channel_ = 0;
};

// Switching on sends every slider's field, scaled, into the record read
// back from the add-on (its reserved field kept); off removes the DSP.
TEST_F(Rack, SwitchingOnSendsTheSlidersAndOffRemoves) {
    const std::pair<const char *, const char *> cases[] = {
        {"Reverb", "DSP_SetParameters %1 6 0.5 7000"},
        {"Flanger", "DSP_SetParameters %1 3 0.699 0.002 77"},
        {"Low-pass filter", "DSP_SetParameters %1 7 44100 1 200 77"},
        {"Dampening", "DSP_SetParameters %1 9 0.92 0.025 0.019 1 0.5 77"},
        {"Chorus", "DSP_SetParameters %1 14 0.5 0.4 0.5 1 10 1 77"},
        {"Echo 2", "DSP_SetParameters %1 11 0.999 0.999 -0.3 0.8 77"},
        {"Echo 3", "DSP_SetParameters %1 13 0.5 0.699 0.899 77"},
    };
    for (auto [name, parameters] : cases) {
        SCOPED_TRACE(name);
        const EffectControls &e = effect(name);
        e.check_box->click();
        EXPECT_TRUE(e.led->on());
        EXPECT_EQ(take_log(), (QStringList{line("DSP_Set %1 %2 1").arg(e.row->dsp_type), line(parameters)}));
        e.check_box->click();
        EXPECT_FALSE(e.led->on());
        EXPECT_EQ(take_log(), QStringList{line("DSP_Remove %1 %2").arg(e.row->dsp_type)});
    }
}

TEST_F(Rack, SlidersSendTheirOwnFieldOnlyWhileOnAndAlwaysShowTheirValue) {
    // Off: only the hint changes.
    slider("Echo 2", "track4fb")->setValue(-300 + 1);
    slider("Echo 2", "track4fb")->setValue(-300);
    EXPECT_EQ(slider("Echo 2", "track4fb")->toolTip(), "-0.3");
    slider("Low-pass filter", "track11cof")->setValue(5000);
    EXPECT_EQ(slider("Low-pass filter", "track11cof")->toolTip(), "5000 HZ");
    EXPECT_TRUE(take_log().isEmpty());

    // On: the one field, scaled, into the record as the add-on has it.
    effect("Chorus").check_box->click();
    take_log();
    slider("Chorus", "track7wm")->setValue(300);
    EXPECT_EQ(take_log(), QStringList{line("DSP_SetParameters %1 14 0.25 0.3 0.25 0.25 0.25 0.25 77")});
    effect("Reverb").check_box->click();
    take_log();
    slider("Reverb", "track2de")->setValue(9000);  // an integer field: the position itself
    EXPECT_EQ(take_log(), QStringList{line("DSP_SetParameters %1 6 0.25 9000")});
}

// Label-buttons and Reset put sliders back; a slider already there sends nothing.
TEST_F(Rack, ResetsPutSlidersBackAndSendOnlyWhatChanged) {
    effect("Echo").check_box->click();
    effect("Chorus").check_box->click();
    take_log();
    effect("Chorus").reset_button->click();  // all at their reset values but the rate (1, reset 5)
    EXPECT_EQ(slider("Chorus", "track7ra")->value(), 5);
    EXPECT_EQ(take_log(), QStringList{line("DSP_SetParameters %1 14 0.25 0.25 0.25 0.25 0.25 5 77")});
    effect("Chorus").reset_button->click();
    EXPECT_TRUE(take_log().isEmpty());
    effect("Echo").sliders[1].label->click();  // lDE: 10000, not the 7000 it starts at
    EXPECT_EQ(slider("Echo", "track3de")->value(), 10000);
    EXPECT_EQ(take_log(), QStringList{line("DSP_SetParameters %1 2 0.25 10000")});
}

TEST_F(Rack, AnLedSwitchesItsEffectAndBringsItsPageForward) {
    ui().pagesimage->setCurrentWidget(ui().paimage1);
    const EffectControls &phaser = effect("Phaser");
    emit phaser.led->clicked();
    EXPECT_TRUE(phaser.led->on());
    EXPECT_TRUE(phaser.check_box->isChecked());
    EXPECT_EQ(ui().pagesfilter->currentWidget(), phaser.page);
    EXPECT_EQ(ui().pagesimage->currentWidget(), ui().paimage2) << "the curve gives way to the visualizer";
    EXPECT_EQ(take_log().first(), line("DSP_Set %1 12 1"));
    emit phaser.led->clicked();
    EXPECT_FALSE(phaser.check_box->isChecked());
    EXPECT_EQ(take_log(), QStringList{line("DSP_Remove %1 12")});
}

// A new channel gets every effect that is on, in the rack's order; those
// that are off are asked off.
TEST_F(Rack, ReapplyingInstallsWhatIsOnInOrder) {
    effect("Low-pass filter").check_box->click();
    effect("Reverb").check_box->click();
    take_log();
    main_->rack().ReapplyEffects();
    QStringList expected;
    const int centers[] = {80, 170, 310, 600, 1000, 3000, 6000, 10000, 12000, 14000};
    const int bandwidths[] = {4, 4, 4, 4, 5, 6, 5, 4, 3, 3};
    for (int b = 1; b <= 10; ++b) expected << line("ChannelSetFX %1 7 %2").arg(b);
    // The equalizer is off: every band at 0 dB.
    for (int b = 0; b < 10; ++b)
        expected << QString("FXSetParameters %1 %2 %3 0").arg(channel_ * 100 + b + 1).arg(centers[b]).arg(bandwidths[b]);
    for (const EffectRow &row : effect_rows()) {
        if (row.check_box && std::string_view(row.check_box) == "Checkrotate")
            expected << line("ChannelRemoveDSP %1 0");  // rotate is off: its last handle (none) is removed
        if (row.dsp_type == 0) continue;
        const bool on = row.dsp_type == 7 || row.dsp_type == 6;
        expected << (on ? line("DSP_Set %1 %2 1") : line("DSP_Remove %1 %2")).arg(row.dsp_type);
        if (row.dsp_type == 6) expected << line("DSP_SetParameters %1 6 0.5 7000");
        if (row.dsp_type == 7) expected << line("DSP_SetParameters %1 7 44100 1 200 77");
    }
    EXPECT_EQ(take_log(), expected);
}

TEST_F(Rack, RotateStartsAtAQuarterTurnAndPansFrameByFrame) {
    const EffectControls &rotate = effect("Rotate");
    rotate.check_box->click();
    EXPECT_TRUE(rotate.led->on());
    EXPECT_EQ(take_log(), QStringList{line("ChannelSetDSP %1 (nil) 2")});
    EXPECT_EQ(std::bit_cast<uint32_t>(EffectRack::rotate_phase()), 0x3F490FDAu);

    float block[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    EffectRack::RotateDsp(0, channel_, block, sizeof block, nullptr);
    EXPECT_NEAR(block[0], 0.70710677f, 1e-6);
    EXPECT_NEAR(block[1], 0.70710677f, 1e-6);
    EXPECT_GT(block[6], block[0]) << "the left gain grows as the phase moves on";
    EXPECT_LT(block[7], block[1]);
    // The phase wraps at pi, in single precision.
    const float after = std::bit_cast<float>(0x3F490FDAu) + 4 * 0.00003f;
    EXPECT_NEAR(EffectRack::rotate_phase(), after, 1e-6);

    rotate.check_box->click();
    EXPECT_EQ(take_log(), QStringList{line("ChannelRemoveDSP %1 901")});

    // A mono stream gets no rotate: it has no sides to pan between.
    open(media("m.mp3", "stream 44100 1 10005 3.0"));
    take_log();
    rotate.check_box->click();
    EXPECT_TRUE(rotate.led->on());
    EXPECT_FALSE(take_log().join(";").contains("ChannelSetDSP"));
}

// The equalizer: bands follow their track bars into the curve at once and
// into the sound only while it is on; switched off, every band goes to 0 dB.
TEST_F(Rack, EqualizerBandsPresetsAndSwitch) {
    main_->rack().ReapplyEffects();  // the bands on this channel
    const QString fx1 = take_log()[0] == line("ChannelSetFX %1 7 1") ? "" : "bands not made";
    ASSERT_EQ(fx1, "");
    SkinSlider *band1 = ui().equalizer_bands[0];
    band1->setValue(-3);
    EXPECT_EQ(band1->toolTip(), "-3 db");
    EXPECT_EQ(main_->equalizer().EqGain()[0], -3);
    EXPECT_TRUE(take_log().isEmpty()) << "off: nothing sent";

    ui().checkEq->click();
    EXPECT_TRUE(ui().effects.front().led->on());
    const QStringList on = take_log();
    ASSERT_EQ(on.size(), 10);
    EXPECT_TRUE(on[0].endsWith(" 80 4 -3")) << on[0].toStdString();
    ui().bsSkinButtonLabel1->click();  // "+20 db": every band to the top, +15
    EXPECT_EQ(take_log().size(), 10);
    ui().bsSkinButtonLabel1->click();
    EXPECT_TRUE(take_log().isEmpty()) << "a second press changes nothing";
    EXPECT_EQ(band1->toolTip(), "15 db");

    // The LED switches it and brings its page and the curve forward.
    ui().pagesimage->setCurrentWidget(ui().paimage2);
    emit ui().effects.front().led->clicked();
    EXPECT_FALSE(ui().checkEq->isChecked());
    EXPECT_EQ(ui().pagesfilter->currentWidget(), ui().page1);
    EXPECT_EQ(ui().pagesimage->currentWidget(), ui().paimage1);
    const QStringList off = take_log();
    ASSERT_EQ(off.size(), 10);
    EXPECT_TRUE(off[0].endsWith(" 80 4 0")) << "off: every band at 0 dB, never removed";

    // A mono stream: the equalizer goes off and cannot be switched on;
    // the next stereo one enables it again, still off.
    open(media("m.mp3", "stream 44100 1 10005 3.0"));
    main_->rack().ReapplyEffects();
    EXPECT_FALSE(ui().checkEq->isChecked());
    EXPECT_FALSE(ui().checkEq->isEnabled());
    EXPECT_FALSE(ui().effects.front().led->on());
    open(media("s.mp3", "stream 44100 2 10005 3.0"));
    main_->rack().ReapplyEffects();
    EXPECT_TRUE(ui().checkEq->isEnabled());
    EXPECT_FALSE(ui().checkEq->isChecked());
    // An 8-bit stream does the same.
    ui().checkEq->click();
    state().ChannelInfo.flags |= BASS_SAMPLE_8BITS;
    main_->rack().ReapplyEffects();
    EXPECT_FALSE(ui().checkEq->isChecked());
    EXPECT_FALSE(ui().checkEq->isEnabled());
}

// One dB is one pixel about y = 24; the points lie at x = 15, 40 ... 240.
TEST_F(Rack, TheCurveIsDrawnFromTheGains) {
    auto aqua_in_column = [&](int x) {
        std::vector<int> rows;
        const QImage &image = main_->equalizer().ImageEqGraph();
        for (int y = 0; y < image.height(); ++y)
            if ((image.pixel(x, y) & 0xFFFFFF) == 0x00FFFF) rows.push_back(y);
        return rows;
    };
    main_->equalizer().DrawEqCurve();
    int aqua = 0;
    for (int x = 15; x <= 240; ++x) aqua += !aqua_in_column(x).empty();
    EXPECT_GT(aqua, 60) << "a dotted line";
    for (int x = 15; x <= 240; x += 25)
        for (int y : aqua_in_column(x)) EXPECT_TRUE(y == 23 || y == 24) << x << "," << y;
    EXPECT_TRUE(aqua_in_column(5).empty());
    EXPECT_TRUE(aqua_in_column(250).empty());

    ui().equalizer_bands[0]->setValue(15);
    const auto at_first_point = aqua_in_column(15);
    ASSERT_FALSE(at_first_point.empty());
    EXPECT_LE(*std::min_element(at_first_point.begin(), at_first_point.end()), 9);
    EXPECT_GE(*std::max_element(at_first_point.begin(), at_first_point.end()), 8);
}

}  // namespace
