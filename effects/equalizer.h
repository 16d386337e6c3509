// The ten-band equalizer: ten peaking bands of the engine on the current
// channel, one track bar each (-15 to +15 dB), switched by its check box or
// LED (switched off, every band stays at 0 dB: never removed), three
// presets, and the curve of the gains drawn over the curve area's picture.
//
// GUI thread only.
#pragma once

#include <QImage>
#include <QObject>
#include <array>

#include "bass.h"
#include "main_window_controls.h"
#include "player_state.h"

class Equalizer final : public QObject {
    Q_OBJECT
public:
    static constexpr int kBands = 10;

    Equalizer(const MainWindowControls &ui, PlayerState &state);

    void InitEqualizer();
    void DrawEqCurve();
    void TrackBarChange(int band);  // TrackBar1Change ... TrackBar10Change: band 0 ... 9
    void checkEqClick();
    void ledequClick();
    void btnequClick();
    // "+20 db", " 00 db", "-20 db": every band to +15, 0 or -15.
    void preset(int gain);

    // Step 1 of installing the rack on a new channel: the ten bands, or,
    // on an 8-bit or not stereo channel, the equalizer off and disabled.
    void set_up_bands();

    const QImage &ImageEqGraph() const { return graph_; }
    const std::array<int, kBands> &EqGain() const { return gain_; }

private:
    void send_band(int band, int gain);

    const MainWindowControls &ui_;
    PlayerState &state_;
    std::array<int, kBands> EqCenter{}, EqBandwidth{}, gain_{};
    std::array<HFX, kBands> EqFx{};
    BASS_FXPARAMEQ EqParams{};
    QImage background_, graph_;
};
