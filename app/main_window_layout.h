// The main window's controls, laid out once: every named control with its
// name (objectName), caption, hint and size, answered as typed members.
#pragma once

#include <array>

#include "main_window_controls.h"

class QWidget;

namespace main_window_layout {

constexpr int kWidth = 800;
constexpr int kHeight = 742;
// The equalizer's bands, left to right, as their captions show them.
constexpr std::array<int, 10> kEqualizerBandsHz = {80, 170, 310, 600, 1000, 3000, 6000, 10000, 12000, 14000};

// Builds the controls into `window` below its caption bar (at y = top).
MainWindowControls build(QWidget *window, int top);

// Gives every button, check box and slider of `window` its accessible name: the caption, else the hint (a caption
// of signs only, like the caption bar's, is none). The equalizer's bands and the effects' sliders, their label-buttons
// and page buttons are named after what they tune, since their hints show values and their captions abbreviations.
void name_controls(QWidget *window, const MainWindowControls &ui);

}  // namespace main_window_layout
