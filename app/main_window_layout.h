// The main window's controls, laid out once: every control the player's
// parts name, with its name (objectName), caption, hint and size. The parts
// find their controls by name; controls whose part has not arrived yet sit
// in place and do nothing.
#pragma once

class QWidget;

namespace main_window_layout {

constexpr int kWidth = 800;
constexpr int kHeight = 742;

// Builds the controls into `window` below its caption bar (at y = top).
void build(QWidget *window, int top);

}  // namespace main_window_layout
