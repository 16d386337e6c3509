// The effect rack's tables: one row per effect (its check box, LED, page
// button, page and DSP type) and one per slider (range, start and reset
// values, and the scale the value is sent with). The main window's layout
// and the rack's handlers both read them.
#pragma once

#include <array>
#include <vector>

struct EffectRow {
    const char *effect;
    const char *check_box, *check_caption;  // null for tempo
    const char *led;                        // null for tempo
    const char *page_button, *page_caption, *page_hint;
    const char *page;
    int dsp_type;  // 0: not an add-on DSP (equalizer, rotate, tempo)
    const char *reset_button, *reset_caption;  // the page's Reset / Preset label-button, or null
};

struct SliderRow {
    const char *effect;  // EffectRow::effect of its page
    const char *slider;
    const char *label, *label_caption, *label_hint;
    int minimum, maximum, page_step;
    int start;
    const char *start_hint;
    int reset;
    int scale;  // the value sent is position / scale; 0: sent as it is
    bool integer_field = false;  // the record's field is an integer: the position, unconverted
    const char *unit = "";       // after the value in the hint
};

const std::vector<EffectRow> &effect_rows();
const std::vector<SliderRow> &slider_rows();
