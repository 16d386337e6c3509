/*
 * Connects each rack row's controls to handlers indexed by effect row and slider, and turns slider
 * positions into the add-on's 32-bit parameter records. Switching an add-on effect on installs its
 * DSP type on the player's current channel, reads the add-on's record, overwrites the slider
 * fields and writes it back. Rotate is a plain engine DSP whose phase lives in a static shared
 * with the mixer thread. ReapplyEffects replays every check-box handler, so the same path serves
 * both a click and a newly opened channel.
 */
#include "effect_rack.h"

#include <QLabel>
#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>

#include "addon_calls.h"
#include "dynamic_bass.h"
#include "effect_tables.h"
#include "skin_controls.h"

namespace {

// The priority passed to the engine when installing the add-on effects (1) and rotate (2).
constexpr int kAddonPriority = 1;
constexpr int kRotatePriority = 2;

}  // namespace

// Only one float passes between the GUI and mixer threads and no other data is ordered by it, so
// relaxed loads and stores suffice.
std::atomic<float> EffectRack::RotatePhase{0.0f};

EffectRack::EffectRack(const std::vector<EffectControls> &effects, SkinPages &pagesfilter, SkinPages &pagesimage,
                       QWidget &paimage1, QWidget &paimage2, Equalizer &equalizer, PlayerState &state)
    : effects_(effects), pagesfilter_(pagesfilter), pagesimage_(pagesimage), paimage1_(paimage1), paimage2_(paimage2),
      equalizer_(equalizer), state_(state), records_(effects.size()) {
    // The lambdas capture row and slider indexes rather than pointers, so the referenced effects
    // vector must outlive the rack and keep its order.
    for (size_t e = 0; e < effects_.size(); ++e) {
        if (!is_rack_effect(e)) continue;
        const EffectControls &effect = effects_[e];
        connect(effect.check_box, &SkinCheckBox::clickHandler, this, [this, e] { check_box_click(e); });
        connect(effect.led, &SkinLed::clicked, this, [this, e] { led_click(e); });
        connect(effect.page_button, &QAbstractButton::clicked, this, [this, e] { page_button_click(e); });
        if (effect.reset_button)
            connect(effect.reset_button, &QAbstractButton::clicked, this, [this, e] { reset_click(e); });
        for (size_t s = 0; s < effect.sliders.size(); ++s) {
            connect(effect.sliders[s].slider, &QSlider::valueChanged, this, [this, e, s] { slider_change(e, s); });
            connect(effect.sliders[s].label, &QAbstractButton::clicked, this, [this, e, s] { label_click(e, s); });
        }
    }
}

// The rows of the add-on effects and rotate; the equalizer and tempo have
// handlers of their own.
bool EffectRack::is_rack_effect(size_t effect) const {
    const EffectRow &row = *effects_[effect].row;
    // A row with no check-box name is compared as an empty string, so it never counts as rotate.
    return row.dsp_type != 0 || std::string_view(row.check_box ? row.check_box : "") == "Checkrotate";
}

void EffectRack::check_box_click(size_t effect) {
    const EffectControls &controls = effects_[effect];
    // Rotate is the only rack row with DSP type 0, so it takes its own path.
    if (controls.row->dsp_type == 0) return CheckrotateClick(effect);
    const bool on = controls.check_box->isChecked();
    controls.led->set_on(on);
    const DWORD channel = state_.CurrentChannel;
    const int type = controls.row->dsp_type;
    if (!on) {
        addons::BASS_FX_DSP_Remove(channel, type);
        return;
    }
    addons::BASS_FX_DSP_Set(channel, type, kAddonPriority);
    Record &record = records_[effect];
    // Reading the record first keeps the add-on's values in any fields past the page's sliders;
    // the sliders then overwrite their own fields by index, so a page may have at most eight
    // sliders.
    addons::BASS_FX_DSP_GetParameters(channel, type, record.data());
    for (size_t s = 0; s < controls.sliders.size(); ++s) write_field(effect, s);
    addons::BASS_FX_DSP_SetParameters(channel, type, record.data());
}

// The record's field of a slider (fields come in the order of the page's
// sliders), from the slider's position as the slider table scales it.
void EffectRack::write_field(size_t effect, size_t slider) {
    const EffectSliderControls &controls = effects_[effect].sliders[slider];
    const SliderRow &row = *controls.row;
    const int position = controls.slider->value();
    uint32_t &field = records_[effect][slider];
    if (row.integer_field) {
        // A negative position converts modulo 2^32, for example -1 becomes 0xFFFFFFFF.
        field = static_cast<uint32_t>(position);
    } else {
        // With scale 10 and position 25 the field holds the bits of 2.5f; a scale of 0 stores the
        // position itself as a float.
        const float value = row.scale ? static_cast<float>(position) / static_cast<float>(row.scale)
                                      : static_cast<float>(position);
        field = std::bit_cast<uint32_t>(value);
    }
}

QString EffectRack::HintText(double value, const char *unit) { return QString::number(value, 'g', 15) + unit; }

void EffectRack::slider_change(size_t effect, size_t slider) {
    const EffectControls &controls = effects_[effect];
    const EffectSliderControls &s = controls.sliders[slider];
    const double shown = s.row->scale ? static_cast<double>(s.slider->value()) / s.row->scale : s.slider->value();
    s.slider->setToolTip(HintText(shown, s.row->unit));
    // The tooltip follows the slider even while the effect is off; the record is only written
    // while the effect is on.
    if (!controls.check_box->isChecked()) return;
    const DWORD channel = state_.CurrentChannel;
    const int type = controls.row->dsp_type;
    addons::BASS_FX_DSP_GetParameters(channel, type, records_[effect].data());
    write_field(effect, slider);
    addons::BASS_FX_DSP_SetParameters(channel, type, records_[effect].data());
}

void EffectRack::led_click(size_t effect) {
    const EffectControls &controls = effects_[effect];
    controls.led->set_on(!controls.led->on());
    // The check box follows the LED's new state, and then the effect's page is shown.
    controls.check_box->set_checked(controls.led->on());
    page_button_click(effect);
}

void EffectRack::page_button_click(size_t effect) {
    pagesfilter_.setCurrentWidget(effects_[effect].page);
    // The image pages move off paimage1 to paimage2 but never back.
    if (pagesimage_.currentWidget() == &paimage1_) pagesimage_.setCurrentWidget(&paimage2_);
}

// A set runs the slider's change handler only when the value changes.
void EffectRack::label_click(size_t effect, size_t slider) {
    const EffectSliderControls &s = effects_[effect].sliders[slider];
    s.slider->setValue(s.row->reset);
}

void EffectRack::reset_click(size_t effect) {
    for (size_t s = 0; s < effects_[effect].sliders.size(); ++s) label_click(effect, s);
}

void EffectRack::ReapplyEffects() {
    equalizer_.set_up_bands();
    equalizer_.checkEqClick();
    // An effect that is off also runs its handler, which for an add-on effect removes that DSP
    // type from the new channel.
    for (size_t e = 0; e < effects_.size(); ++e)
        if (is_rack_effect(e)) check_box_click(e);
}

float EffectRack::StartPhase() { return std::bit_cast<float>(uint32_t{0x3F490FDA}); }

// Rotate pans between the sides, so it goes on stereo channels only: on a
// mono one its LED shows it on and nothing is installed.
void EffectRack::CheckrotateClick(size_t effect) {
    const EffectControls &controls = effects_[effect];
    const bool on = controls.check_box->isChecked();
    controls.led->set_on(on);
    const DWORD channel = state_.CurrentChannel;
    // With no channel only the LED changes.
    if (channel == 0) return;
    if (on) {
        if (state_.ChannelInfo.chans != 2) return;
        // The phase is reset before installing, so the first buffer starts at StartPhase.
        RotatePhase.store(StartPhase(), std::memory_order_relaxed);
        RotateDspHandle = bass::BASS_ChannelSetDSP(channel, &EffectRack::RotateDsp, nullptr, kRotatePriority);
    } else {
        bass::BASS_ChannelRemoveDSP(channel, RotateDspHandle);
    }
}

// Left gain |sin|, right gain |cos| of a phase that moves 0.00003 radian a
// frame and wraps at pi, in single precision exactly as x - pi * trunc(x / pi).
void EffectRack::RotateDsp(HDSP, DWORD, void *buffer, DWORD length, void *) {
    constexpr float kPi = 3.1415927f;
    auto *samples = static_cast<float *>(buffer);
    float phase = RotatePhase.load(std::memory_order_relaxed);
    // Length is in bytes; for 16 bytes there are 4 floats, so two left/right pairs, and a trailing
    // odd float is left untouched.
    for (DWORD k = 0; k + 1 < length / sizeof(float); k += 2) {
        samples[k] = static_cast<float>(samples[k] * std::fabs(std::sin(static_cast<double>(phase))));
        samples[k + 1] = static_cast<float>(samples[k + 1] * std::fabs(std::cos(static_cast<double>(phase))));
        const float x = phase + 0.00003f;
        // For x slightly above pi, trunc(x / pi) is 1 and the phase drops back near 0; at 44100
        // frames a second a full sweep takes about 104720 frames, roughly 2.37 s.
        phase = x - kPi * std::trunc(x / kPi);
    }
    RotatePhase.store(phase, std::memory_order_relaxed);
}
