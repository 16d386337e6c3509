// The effect rack: the ten effects of the tempo/effects add-on and rotate,
// each switched by its check box or LED, tuned by its sliders, put back by
// its label-buttons, and installed again on every newly opened channel.
// One handler set serves every effect, driven by the effect and slider
// tables (effect_tables.h); a handler of the design, checkchorusClick say,
// is check_box_click on the chorus row.
//
// GUI thread only, except RotateDsp (the mixer thread) and RotatePhase,
// which the two share.
#pragma once

#include <QObject>
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "bass.h"
#include "equalizer.h"
#include "main_window_controls.h"
#include "player_state.h"

class EffectRack final : public QObject {
    Q_OBJECT
public:
    // effects: the strip's controls in the order of effect_rows().
    EffectRack(const std::vector<EffectControls> &effects, SkinPages &pagesfilter, SkinPages &pagesimage,
               QWidget &paimage1, QWidget &paimage2, Equalizer &equalizer, PlayerState &state);

    // The handlers, by row of effect_rows() and slider of that effect's page.
    void check_box_click(size_t effect);
    void slider_change(size_t effect, size_t slider);
    void led_click(size_t effect);
    void page_button_click(size_t effect);
    void label_click(size_t effect, size_t slider);
    void reset_click(size_t effect);

    // Installs the rack on a newly opened channel: the equalizer's bands,
    // then every check box's handler in the rack's order, so that each
    // effect that is on is on the new channel with the sliders' values.
    void ReapplyEffects();

    // "General" decimal form: up to 15 significant digits, no trailing zeros.
    static QString HintText(double value, const char *unit);

    static void RotateDsp(HDSP handle, DWORD channel, void *buffer, DWORD length, void *user);
    // Where rotate's phase starts: one unit in the last place below the
    // single-precision value nearest pi/4.
    static float StartPhase();
    static float rotate_phase() { return RotatePhase.load(std::memory_order_relaxed); }

private:
    bool is_rack_effect(size_t effect) const;
    void write_field(size_t effect, size_t slider);
    void CheckrotateClick(size_t effect);

    // The add-on's parameter record of each effect: 32-bit fields, kept for
    // the whole run and read back from the add-on before each write.
    using Record = std::array<uint32_t, 8>;

    const std::vector<EffectControls> &effects_;
    SkinPages &pagesfilter_, &pagesimage_;
    QWidget &paimage1_, &paimage2_;
    Equalizer &equalizer_;
    PlayerState &state_;
    std::vector<Record> records_;
    HDSP RotateDspHandle = 0;
    // Written by the GUI thread only just before rotate is installed.
    static std::atomic<float> RotatePhase;
};
