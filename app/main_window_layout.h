// The main window's controls, laid out once: every named control with its
// name (objectName), caption, hint and size, answered as typed members.
#pragma once

#include "main_window_controls.h"

class QWidget;

namespace main_window_layout {

constexpr int kWidth = 800;
constexpr int kHeight = 742;

// Builds the controls into `window` below its caption bar (at y = top).
MainWindowControls build(QWidget *window, int top);

}  // namespace main_window_layout
