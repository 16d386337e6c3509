// The visualizers in the main window against the fake engine: what
// CreateVisualizers sets, what a render tick asks and draws, the float to
// 16-bit pairs, the style clicks, and pause.
#include <QTest>

#include "paint_box.h"
#include "player_rules_fixture.h"
#include "visualizers.h"

namespace {

constexpr QRgb kAqua = qRgb(0, 255, 255);
constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kYellow = qRgb(255, 255, 0);

class VisualizerRules : public PlayerRules {
protected:
    void SetUp() override {
        // Set before PlayerRules::SetUp runs, so the base setup sees it.
        own_parts_ = true;
        PlayerRules::SetUp();
        // Both hooks are looked up by name in the fake engine's library; if either is missing,
        // ASSERT_TRUE stops the test before any case uses a null pointer.
        set_signal_ = reinterpret_cast<void (*)(float, float, float)>(dlsym(library_, "fake_set_signal"));
        requests_ = reinterpret_cast<unsigned (*)()>(dlsym(library_, "fake_data_requests"));
        ASSERT_TRUE(set_signal_ && requests_);
        // Showing the window is what makes the visualizers; CreateVisualizersAtShow checks what
        // that sets.
        main_->show();
        // Ticks come from the test alone.
        main_->TimerRender().set_enabled(false);
    }

    Visualizers &vis() { return main_->visualizers(); }
    const VisualizerControls &boxes() { return ui().vis; }
    // Data requests of one render tick.
    unsigned tick_requests() {
        // The count is the difference across one TimerRenderTimer call, so requests made before
        // the tick are left out.
        const unsigned before = requests_();
        vis().TimerRenderTimer();
        return requests_() - before;
    }
    void play(const char *chans = "2") {
        // The channel count goes into the fake media's description, so the same file can be opened
        // as mono, stereo or six channels.
        open(media("x.mp3", (std::string("stream 44100 ") + chans + " 10005 30.0").c_str()));
        ASSERT_EQ(activity(), BASS_ACTIVE_PLAYING);
    }

    void (*set_signal_)(float, float, float) = nullptr;
    unsigned (*requests_)() = nullptr;
};

}  // namespace

TEST_F(VisualizerRules, CreateVisualizersAtShow) {
    // The render timer ticks every 35 ms.
    EXPECT_TRUE(main_->TimerRender().interval() == 35);
    TCircleScope &right = *vis().right_scope(), &left = *vis().left_scope();
    TOcilloScope &oscillo = *vis().oscilloscope();
    TSpectrum &spectrum = *vis().spectrum();
    for (TCircleScope *scope : {&right, &left}) {
        // On a 155 x 155 bitmap the circle's centre is pixel 77, which FloatsBecomeSixteenBitPairs
        // relies on.
        EXPECT_EQ(scope->DrawBitmap.size(), QSize(155, 155));
        EXPECT_EQ(scope->Radius, 50);
        EXPECT_EQ(scope->Amplitude, 50);
        EXPECT_EQ(scope->DrawMode, 0);
        EXPECT_EQ(scope->Step, 2);
        EXPECT_TRUE(scope->UseBackImage);
    }
    EXPECT_EQ(right.PenColor, kAqua);
    EXPECT_EQ(left.PenColor, kRed);
    // The back image is compared in RGB32, so the label's pixmap must be converted to that format
    // for the images to be equal.
    EXPECT_EQ(right.BackBitmap, boxes().bandright->pixmap().toImage().convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(oscillo.DrawBitmap.size(), QSize(339, 62));
    EXPECT_EQ(oscillo.DrawMode, 1);
    EXPECT_EQ(oscillo.Step, 2);
    EXPECT_EQ(oscillo.Amplitude, 50);
    EXPECT_EQ(oscillo.PenColor, kAqua);
    EXPECT_EQ(spectrum.DrawMode, 1);
    EXPECT_EQ(spectrum.Step, 2);
    EXPECT_EQ(spectrum.BarWidth, 2);
    EXPECT_EQ(spectrum.BarFall, 3);
    EXPECT_EQ(spectrum.PeakFall, 1);
    EXPECT_EQ(spectrum.MaxHeight, 50);
    EXPECT_TRUE(spectrum.DrawPeaks);
    EXPECT_EQ(spectrum.PenColor, kAqua);
    EXPECT_EQ(spectrum.PeakColor, kYellow);
    EXPECT_TRUE(oscillo.UseBackImage && spectrum.UseBackImage);
    EXPECT_EQ(boxes().RadioDraw->item_index(), 0);
    for (PaintBox *box : {boxes().PaintFramel, boxes().PaintFramer, boxes().PaintFrame})
        EXPECT_EQ(box->toolTip(), "Click to Change VIS Style");
}

// Playing: the scopes' one request, then the spectrum's FFT, the
// oscilloscope's second sample request, or nothing for the frame.
TEST_F(VisualizerRules, ATickAsksForWhatItDrawsAsRadioDrawSays) {
    // With nothing playing, a tick asks the engine for nothing and no frame is shown.
    EXPECT_EQ(tick_requests(), 0u) << "nothing plays";
    EXPECT_TRUE(vis().shown(boxes().PaintFramer).isNull());
    play();
    set_signal_(0, 0, 0.1f);

    EXPECT_EQ(tick_requests(), 2u);
    EXPECT_FALSE(vis().shown(boxes().PaintFramer).isNull());
    EXPECT_FALSE(vis().shown(boxes().PaintFramel).isNull());
    // Both sides are silent, yet the third signal value of 0.1 drives the first bar to MaxHeight,
    // 50.
    EXPECT_EQ(vis().spectrum()->Bars[0], 50);
    const QImage spectrum = vis().shown(boxes().PaintFrame);
    // The bar is drawn in PenColor.
    EXPECT_EQ(spectrum.pixel(1, 30), kAqua);

    boxes().RadioDraw->set_item_index(1);
    EXPECT_EQ(tick_requests(), 2u);
    const QImage oscilloscope = vis().shown(boxes().PaintFrame);
    EXPECT_NE(oscilloscope, spectrum);

    boxes().RadioDraw->set_item_index(2);
    set_signal_(0.5f, 0.5f, 0.1f);
    EXPECT_EQ(tick_requests(), 1u);
    // Mode 2 asks only for the scopes' samples and leaves PaintFrame showing the last oscilloscope
    // picture.
    EXPECT_EQ(vis().shown(boxes().PaintFrame), oscilloscope) << "the frame keeps its last picture";
}

// The engine's floats become 16-bit pairs (x 32768, clamped; mono as both
// sides): the circle's radius is trunc((l + r) / 131070 x 50) + 50.
TEST_F(VisualizerRules, FloatsBecomeSixteenBitPairs) {
    struct Case {
        const char *chans;
        float left, right;
        int radius;
    } cases[] = {{"2", 1.0f, 1.0f, 74},
                 {"2", 4.0f, 2.0f, 74},
                 {"1", -1.0f, 0.9f, 25},
                 {"2", 0.0f, 0.5f, 56},
                 {"6", 0.5f, 0.0f, 56}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.chans << " channels, " << c.left << " " << c.right);
        play(c.chans);
        // Worked cases: 1.0 scales to 32768 and clamps to 32767, giving 65534 / 131070 x 50 =
        // 24.9996, which truncates to 24, so the radius is 74. For mono, -1.0 becomes -32768 on
        // both sides: -25.0004 truncates to -25, giving 25. For 0 and 0.5: 16384 gives 6.25, so
        // the radius is 56, and six channels give the same.
        set_signal_(c.left, c.right, 0);
        vis().TimerRenderTimer();
        const QImage right = vis().shown(boxes().PaintFramer), left = vis().shown(boxes().PaintFramel);
        EXPECT_EQ(right.pixel(77, 77 + c.radius), kAqua);
        EXPECT_EQ(left.pixel(77, 77 + c.radius), kRed);
        // The circle ends exactly at the radius: the pixel one further out is not drawn.
        EXPECT_NE(right.pixel(77, 77 + c.radius + 1), kAqua);
    }
}

TEST_F(VisualizerRules, ClicksChangeTheStyles) {
    auto click = [](PaintBox *box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(10, 10)); };
    auto modes = [this] { return std::pair(vis().right_scope()->DrawMode, vis().left_scope()->DrawMode); };
    click(boxes().PaintFramer);
    // A click moves both scopes to the clicked scope's mode plus one, wrapping after 2 back to 0.
    EXPECT_EQ(modes(), std::pair(1, 1));
    click(boxes().PaintFramel);
    EXPECT_EQ(modes(), std::pair(2, 2));
    click(boxes().PaintFramel);
    EXPECT_EQ(modes(), std::pair(0, 0));
    // Each click looks at its own scope's mode.
    vis().left_scope()->DrawMode = 5;
    click(boxes().PaintFramer);
    // Right was 0, so both become 1, whatever left held.
    EXPECT_EQ(modes(), std::pair(1, 1));
    vis().left_scope()->DrawMode = 5;
    click(boxes().PaintFramel);
    // Left's mode 5 is past 2, so it wraps to 0.
    EXPECT_EQ(modes(), std::pair(0, 0));

    click(boxes().PaintFrame);
    EXPECT_EQ(boxes().RadioDraw->item_index(), 1);
    click(boxes().PaintFrame);
    EXPECT_EQ(boxes().RadioDraw->item_index(), 0);
    boxes().RadioDraw->set_item_index(2);
    click(boxes().PaintFrame);
    // PaintFrame toggles between 0 and 1; from 2 it goes back to 0.
    EXPECT_EQ(boxes().RadioDraw->item_index(), 0);
    // A right click is not a click.
    QTest::mouseClick(boxes().PaintFrame, Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_EQ(boxes().RadioDraw->item_index(), 0);
}

// Pause takes the last frames away and nothing is drawn until play resumes.
TEST_F(VisualizerRules, PausedNothingIsDrawn) {
    play();
    set_signal_(0.3f, 0.3f, 0.05f);
    vis().TimerRenderTimer();
    EXPECT_FALSE(vis().shown(boxes().PaintFramer).isNull());
    ui().transport.btnpause->click();
    EXPECT_EQ(activity(), BASS_ACTIVE_PAUSED);
    for (PaintBox *box : {boxes().PaintFramel, boxes().PaintFramer, boxes().PaintFrame})
        EXPECT_TRUE(vis().shown(box).isNull());
    EXPECT_EQ(tick_requests(), 0u);
    EXPECT_TRUE(vis().shown(boxes().PaintFramer).isNull());
    ui().transport.btnplay->click();
    // After play, the next tick makes the scopes' request and the spectrum's FFT again.
    EXPECT_EQ(tick_requests(), 2u);
    EXPECT_FALSE(vis().shown(boxes().PaintFramer).isNull());
}

// Closing turns the timer off and frees the drawers; a tick after that
// draws nothing.
TEST_F(VisualizerRules, ClosingStopsTheTimerAndFreesTheDrawers) {
    play();
    main_->TimerRender().set_enabled(true);
    main_->close();
    EXPECT_FALSE(main_->TimerRender().enabled());
    EXPECT_EQ(vis().right_scope(), nullptr);
    EXPECT_EQ(vis().spectrum(), nullptr);
    // With the drawers freed, the tick must return without drawing.
    vis().TimerRenderTimer();
}
