// The program's brand picture: a light sky with a stylised waveform and the
// name, drawn behind the about window, the closing splash and the
// visualization panel.
#pragma once

#include <QString>

class QPainter;
class QRect;

// line: the text under the name.
void paint_brand(QPainter &painter, const QRect &area, const QString &line);
