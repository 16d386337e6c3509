/*
 * Holds the effect rack's two fixed tables and hands them out by reference. Each table is built
 * once, on the first call, as a function-local static, so later calls return the same vector.
 * Slider rows point back to their page's effect row by the shared effect name, such as "Reverb".
 * Row order is part of the contract: the equalizer's row must come first, because Equalizer
 * reaches its LED and page button through the first entry of the rack's controls.
 */
#include "effect_tables.h"

// The returned reference stays valid for the rest of the program, so callers may keep pointers
// into the rows.
const std::vector<EffectRow> &effect_rows() {
    // The equalizer comes first, and the Tempo row's check box, caption and LED are null. The
    // equalizer, Rotate and Tempo carry DSP type 0 and no reset button.
    static const std::vector<EffectRow> rows = {
        {"Equalizer", "checkEq", "Equa", "ledequ", "btnequ", "EQU", "Equalizer", "page1", 0, nullptr, nullptr},
        {"Reverb", "checkreverb", "Reverb", "ledrev", "btnrev", "REV", "Reverb", "page2", 6, "bsSkinButtonLabel4", "Reset"},
        {"Flanger", "checkflanger", "Flanger", "ledfla", "btnfla", "FLA", "Flanger", "page3", 3, "bsSkinButtonLabel12", "Reset"},
        {"Echo", "checkecho", "Echo", "ledech", "btnech", "ECH", "Echo", "page4", 2, "bsSkinButtonLabel2", "Reset"},
        {"Echo 2", "checkecho2", "Echo2", "ledec2", "btnec2", "EC2", "Echo2", "page5", 11, "bsSkinButtonLabel8", "Reset"},
        {"Echo 3", "checkecho3", "Echo3", "ledec3", "btnec3", "EC3", "Echo3", "page6", 13, "bsSkinButtonLabel48", "Reset"},
        {"Chorus", "checkchorus", "Chorus", "ledcho", "btncho", "CHO", "Chorus", "page7", 14, "bsSkinButtonLabel15", "Reset"},
        {"Phaser", "checkphaser", "Phaser", "ledpha", "btnpha", "PHA", "Phaser", "page8", 12, "bsSkinButtonLabel44", "Reset"},
        {"Auto-wah", "checkaw", "Auto Wah", "ledawa", "btnawa", "AWA", "Auto Wah", "page9", 10, "bsSkinButtonLabel52", "Reset"},
        {"Rotate", "Checkrotate", "Rotate", "ledrot", "btnrot", "ROT", "Rotate", "page10", 0, nullptr, nullptr},
        {"Dampening", "checkdamp", "Damp", "leddam", "btndam", "DAM", "Damp", "page11", 9, "bsSkinButtonLabel28", "Preset"},
        {"Low-pass filter", "checklpf", "Low Pass Filter", "ledlpf", "btnlpf", "LPF", "Low Pass Filter", "page12", 7,
         "bsSkinButtonLabel26", "Reset"},
        {"Tempo", nullptr, nullptr, nullptr, "btntempo", "Tempo", "Tempo", "page13", 0, nullptr, nullptr},
    };
    // C++ guarantees the static is initialised once, even when the first calls race on several
    // threads.
    return rows;
}

// Returns one row per slider, grouped by effect in the same order as the effect rows.
const std::vector<SliderRow> &slider_rows() {
    // The start hint is the start position divided by scale. For example, Reverb Level 50 / 100
    // gives "0.5", and Flanger Speed 2 / 1000 gives "0.002". With scale 0 the position is shown as
    // is. Rows that leave off the last two fields get integer_field false and an empty unit. The
    // low-pass Freq row sets both, giving "44100 HZ".
    static const std::vector<SliderRow> rows = {
        {"Reverb", "track2le", "bsSkinButtonLabel6", "LE", "Level", 0, 200, 5, 50, "0.5", 50, 100},
        {"Reverb", "track2de", "bsSkinButtonLabel5", "DE", "Delay", 1200, 10000, 500, 7000, "7000", 7000, 0, true},
        {"Flanger", "track6wd", "bsSkinButtonLabel10", "WD", "Wet Dry", 0, 2000, 1, 699, "0.699", 699, 1000},
        {"Flanger", "track6sp", "bsSkinButtonLabel11", "SP", "Speed", 0, 90, 1, 2, "0.002", 2, 1000},
        {"Echo", "track3le", "lLE", "LE", "Level", 0, 200, 5, 50, "0.5", 50, 100},
        {"Echo", "track3de", "lDE", "DE", "Delay", 1200, 30000, 500, 7000, "7000", 10000, 0, true},
        {"Echo 2", "track4dm", "bsSkinButtonLabel7", "DM", "Dry Mix", -2000, 2000, 1, 999, "0.999", 999, 1000},
        {"Echo 2", "track4wm", "bsSkinButtonLabel9", "WM", "Wet Mix", -2000, 2000, 1, 999, "0.999", 999, 1000},
        {"Echo 2", "track4fb", "bsSkinButtonLabel17", "FB", "Feedback", -1000, 1000, 1, -300, "-0.300", -300, 1000},
        {"Echo 2", "track4de", "bsSkinButtonLabel46", "DE", "Delay", 0, 6000, 1, 800, "0.800", 800, 1000},
        {"Echo 3", "track5dm", "bsSkinButtonLabel47", "DM", "Dry Mix", -20, 20, 1, 5, "0.5", 5, 10},
        {"Echo 3", "track5wm", "bsSkinButtonLabel49", "WM", "Wet Mix", -2000, 2000, 1, 699, "0.699", 699, 1000},
        {"Echo 3", "track5de", "bsSkinButtonLabel51", "DE", "Delay", 0, 6000, 1, 899, "0.899", 899, 1000},
        {"Chorus", "track7dm", "bsSkinButtonLabel20", "DM", "Dry Mix", -20, 20, 1, 5, "0.5", 5, 10},
        {"Chorus", "track7wm", "bsSkinButtonLabel21", "WM", "Wet Mix", -500, 500, 1, 400, "0.400", 400, 1000},
        {"Chorus", "track7fb", "bsSkinButtonLabel22", "FB", "Feedback", -6, 6, 1, 5, "0.5", 5, 10},
        {"Chorus", "track7mis", "bsSkinButtonLabel23", "MIS", "Min Sweep", 1, 5999, 1, 1, "1", 1, 0},
        {"Chorus", "track7mas", "bsSkinButtonLabel24", "MAS", "Max Sweep", 1, 5999, 1, 10, "10", 10, 0},
        {"Chorus", "track7ra", "bsSkinButtonLabel25", "RA", "Rate", 1, 1000, 1, 1, "5", 5, 0},
        {"Phaser", "track10dm", "bsSkinButtonLabel38", "DM", "Dry Mix", -2000, 2000, 1, 999, "0.999", 999, 1000},
        {"Phaser", "track10wm", "bsSkinButtonLabel39", "WM", "Wet Mix", -2000, 2000, 1, -999, "-0.999", -999, 1000},
        {"Phaser", "track10fb", "bsSkinButtonLabel40", "FB", "Feedback", -1000, 1000, 1, -600, "-0.600", -600, 1000},
        {"Phaser", "track10ra", "bsSkinButtonLabel41", "RA", "Rate", 0, 10000, 1, 200, "0.200", 200, 1000},
        {"Phaser", "track10rg", "bsSkinButtonLabel42", "RG", "Range", 0, 10, 1, 6, "6", 6, 0},
        {"Phaser", "track10fr", "bsSkinButtonLabel43", "FR", "Freq", 0, 1000, 1, 100, "100", 100, 0},
        {"Auto-wah", "track13dm", "bsSkinButtonLabel50", "DM", "Dry Mix", -20, 20, 1, 5, "0.5", 5, 10},
        {"Auto-wah", "track13wm", "bsSkinButtonLabel61", "WM", "Wet Mix", -20, 20, 1, 15, "1.5", 15, 10},
        {"Auto-wah", "track13fb", "bsSkinButtonLabel62", "FB", "Feedback", -10, 10, 1, 5, "0.5", 5, 10},
        {"Auto-wah", "track13ra", "bsSkinButtonLabel63", "RA", "Rate", 1000, 9000, 1, 1000, "1.000", 1000, 1000},
        {"Auto-wah", "track13rg", "bsSkinButtonLabel64", "RG", "Range", 1000, 9000, 1, 4300, "4.300", 4300, 1000},
        {"Auto-wah", "track13fr", "bsSkinButtonLabel65", "FR", "Freq", 1, 1000, 1, 50, "50", 50, 0},
        {"Dampening", "track12ta", "bsSkinButtonLabel27", "TA", "Target", 1, 1000, 1, 920, "0.920", 920, 1000},
        {"Dampening", "track12qu", "bsSkinButtonLabel57", "QU", "Quiet", 0, 1000, 1, 25, "0.025", 25, 1000},
        {"Dampening", "track12ra", "bsSkinButtonLabel58", "RA", "Rate", 0, 1000, 1, 19, "0.019", 19, 1000},
        {"Dampening", "track12ga", "bsSkinButtonLabel59", "GA", "Gain", 0, 3, 1, 1, "1", 1, 0},
        {"Dampening", "track12de", "bsSkinButtonLabel60", "DE", "Delay", 0, 10, 1, 5, "0.5", 5, 10},
        {"Low-pass filter", "track11fr", "bsSkinButtonLabel19", "FR", "Freq", 44100, 88200, 1, 44100, "44100 HZ", 44100, 0, true, " HZ"},
        {"Low-pass filter", "track11re", "bsSkinButtonLabel55", "RE", "Resonance", 1, 1000, 1, 100, "1", 100, 100},
        {"Low-pass filter", "track11cof", "bsSkinButtonLabel56", "COF", "Cut Off Freq", 200, 22050, 1, 200, "200 HZ", 200, 0, false, " HZ"},
    };
    // Same once-only static as effect_rows, and the reference outlives every caller.
    return rows;
}
