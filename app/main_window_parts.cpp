/*
 * Forces an immediate repaint of the three visualizer paint boxes.
 */
#include "main_window_parts.h"

#include <QWidget>

void MainWindowParts::RepaintVisualizers() {
    for (QWidget *box : {ui_.PaintFramer, ui_.PaintFramel, ui_.PaintFrame}) box->repaint();
}
