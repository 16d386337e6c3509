// Tempo of local streams: every opened file plays through a tempo stream
// of the tempo add-on; the tempo page's slider changes its speed without
// changing its pitch.
#pragma once

#include <QObject>

#include "player_state.h"

class QWidget;
class SkinButton;
class SkinPages;
class SkinSlider;
class SkinSpeedButton;

struct TempoControls {
    SkinSlider *tracktp = nullptr;  // tempo, -30..+30 %
    SkinSlider *tracksr = nullptr;  // sample rate (hidden)
    SkinSpeedButton *bsSkinSpeedButton3 = nullptr;  // "Preset"
    SkinButton *btntempo = nullptr;                  // the tempo page's button
    SkinPages *pagesfilter = nullptr;
    QWidget *page13 = nullptr;  // the tempo page
    SkinPages *pagesimage = nullptr;
    QWidget *paimage1 = nullptr;  // the equalizer curve
    QWidget *paimage2 = nullptr;  // the wide visualizer
};

class TempoControl final : public QObject {
    Q_OBJECT
public:
    TempoControl(const TempoControls &controls, PlayerState &state);

    // Wraps the freshly created decoding channel in CurrentChannel into a
    // tempo stream that becomes CurrentChannel (0 if that fails; the decoding
    // channel is then freed).
    void AttachTempoStream();

    void tracktpChange(int value);
    void tracksrChange(int value);
    void bsSkinSpeedButton3Click();
    void btntempoClick();

private:
    const TempoControls controls_;
    PlayerState &state_;
};
