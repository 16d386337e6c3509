// Tempo of local streams: every opened file plays through a tempo stream
// of the tempo add-on; the tempo page's slider changes its speed without
// changing its pitch. Controls: tracktp, tracksr (hidden), bsSkinSpeedButton3
// ("Preset"), btntempo, page13.
#pragma once

#include <QObject>

#include "player_state.h"

class QWidget;
class SkinPages;
class SkinSlider;

class TempoControl final : public QObject {
    Q_OBJECT
public:
    TempoControl(QWidget &window, PlayerState &state);

    // Wraps the freshly created decoding channel in CurrentChannel into a
    // tempo stream that becomes CurrentChannel (0 if that fails; the decoding
    // channel is then freed).
    void AttachTempoStream();

    void tracktpChange(int value);
    void tracksrChange(int value);
    void bsSkinSpeedButton3Click();
    void btntempoClick();

private:
    PlayerState &state_;
    SkinSlider *tracktp_, *tracksr_;
    SkinPages *pagesfilter_, *pagesimage_;
    QWidget *page13_;
};
