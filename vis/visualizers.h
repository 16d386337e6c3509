// The built-in visualizers of the main window: the two round scopes in the
// top corners and the display frame's spectrum or oscilloscope, drawn from
// what is being heard on every tick of the render timer, and the clicks
// that change their style. GUI thread only.
#pragma once

#include <QImage>
#include <array>
#include <memory>

#include "circle_scope.h"
#include "oscillo_scope.h"
#include "player_state.h"
#include "spectrum.h"

class ColorPanel;
class PaintBox;
class QLabel;
class SkinRadioGroup;

struct VisualizerControls {
    PaintBox *PaintFramel = nullptr;      // left scope
    PaintBox *PaintFramer = nullptr;      // right scope
    PaintBox *PaintFrame = nullptr;       // the display frame
    SkinRadioGroup *RadioDraw = nullptr;  // hidden: 0 spectrum, 1 oscilloscope, 2 nothing
    QLabel *bandleft = nullptr;           // hidden: the left scope's background
    QLabel *bandright = nullptr;          // hidden: the right scope's background
    QLabel *BackImageRes = nullptr;       // the display frame's background
    ColorPanel *PanelPen = nullptr;       // hidden: trace and bar colour
    ColorPanel *PanelPeak = nullptr;      // hidden: peak cap colour
};

class Visualizers {
public:
    Visualizers(const VisualizerControls &ui, PlayerState &player);
    ~Visualizers();

    void CreateVisualizers();
    void FreeVisualizers();
    void TimerRenderTimer();
    // Both scopes take the next style after the clicked one's.
    void PaintFramerClick();
    void PaintFramelClick();
    // The display frame alternates spectrum and oscilloscope.
    void PaintFrameClick();
    // Removes the last frames: the boxes show their backgrounds again.
    void RepaintVisualizers();

    // The drawers; null before CreateVisualizers and after FreeVisualizers.
    TCircleScope *right_scope() const { return right_.get(); }
    TCircleScope *left_scope() const { return left_.get(); }
    TOcilloScope *oscilloscope() const { return oscillo_.get(); }
    TSpectrum *spectrum() const { return spectrum_.get(); }
    // What a box shows; a null image while it shows its background.
    QImage shown(const PaintBox *box) const;

private:
    // A box and the last frame copied to it.
    struct Screen {
        PaintBox *box = nullptr;
        QImage frame;
        bool live = false;
    };

    void fetch_samples(DWORD channel);
    void show(Screen &screen);
    void next_scope_style(int current);

    const VisualizerControls &ui_;
    PlayerState &player_;
    std::unique_ptr<TCircleScope> right_, left_;
    std::unique_ptr<TOcilloScope> oscillo_;
    std::unique_ptr<TSpectrum> spectrum_;
    Screen right_screen_, left_screen_, frame_screen_;
    // One element past the 512 pairs a tick fills stays 0 for the
    // oscilloscope's last point.
    std::array<uint32_t, vis::kSampleElements> samples_{};
    std::array<float, vis::kSpectrumValues> spectrum_values_{};
    std::array<float, 4096> heard_{};  // the engine's floats, up to 512 frames of 8 channels
};
