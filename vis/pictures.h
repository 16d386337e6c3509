// The window's own background pictures for the visualizers: the round
// scopes' dials and the display frame's grid.
#pragma once

#include <QColor>
#include <QImage>

namespace vis {

// A dark dial of `size` x `size` with faint rings and a cross in `tint`.
QImage scope_background(int size, QColor tint);
// A dark display of `size` with a faint grid and a brighter centre line.
QImage display_background(QSize size);

}  // namespace vis
