// The main window's controls that its subsystems use, typed, as the layout
// builds them (the way a designer-generated form class holds its widgets). The
// window hands each subsystem the controls it owns; object names stay for
// skins, accessibility and tests.
#pragma once

#include <array>
#include <vector>

#include "file_browser.h"
#include "info_labels.h"
#include "media_opener.h"
#include "tempo_control.h"
#include "transport.h"
#include "visualizers.h"

class QLabel;
class QTreeView;
class QWidget;
class PaintBox;
class SkinButton;
class SkinButtonLabel;
class SkinCheckBox;
class SkinLed;
class SkinPages;
class SkinSlider;
class SkinSpeedButton;
struct EffectRow;
struct SliderRow;

// One slider of an effect page with its label-button.
struct EffectSliderControls {
    const SliderRow *row = nullptr;
    SkinButtonLabel *label = nullptr;
    SkinSlider *slider = nullptr;
};

// One effect of the strip and its page, in the order of effect_rows().
struct EffectControls {
    const EffectRow *row = nullptr;
    SkinCheckBox *check_box = nullptr;  // the effect's switch (null for tempo)
    SkinLed *led = nullptr;             // mirrors the switch (null for tempo)
    SkinButton *page_button = nullptr;  // shows the page
    QWidget *page = nullptr;
    SkinButtonLabel *reset_button = nullptr;  // Reset / Preset, or null
    std::vector<EffectSliderControls> sliders;
};

struct MainWindowControls {
    // The top: scopes, the display with its two pages, the information labels.
    QWidget *panelTop = nullptr;
    VisualizerControls vis;  // the scopes, the display frame and what they draw with
    SkinPages *pagesimage = nullptr;
    QWidget *paimage1 = nullptr;  // the equalizer curve
    QLabel *ImageBack = nullptr;
    QLabel *ImageEqGraph = nullptr;
    PaintBox *PaintEqGraph = nullptr;
    SkinCheckBox *checkEq = nullptr;
    QWidget *paimage2 = nullptr;  // the wide visualizer
    InfoLabels info;

    // Transport, volume and the window's own buttons.
    QWidget *panelTransport = nullptr;
    TransportControls transport;
    QLabel *labelvolume = nullptr;
    SkinSlider *trackvol = nullptr;
    SkinButton *btnvideo = nullptr;                 // "Video"
    SkinButton *btnnetplay = nullptr;               // "Open URL"
    SkinSpeedButton *bsSkinSpeedButton4 = nullptr;  // "Album"
    SkinButton *btntools = nullptr;                 // "Convert"

    // The waveform gauge.
    QWidget *panelguage = nullptr;
    PaintBox *PB = nullptr;

    // The effect strip and its pages.
    QWidget *panelEffects = nullptr;
    SkinPages *pagesfilter = nullptr;
    std::vector<EffectControls> effects;
    QWidget *page1 = nullptr;  // the equalizer's page
    std::array<SkinSlider *, 10> equalizer_bands{};  // TrackBar1 ... TrackBar10
    SkinButtonLabel *bsSkinButtonLabel1 = nullptr;   // "+20 db"
    SkinButtonLabel *bsSkinButtonLabel3 = nullptr;   // " 00 db"
    SkinButtonLabel *bsSkinLabel12 = nullptr;        // "-20 db"
    TempoControls tempo;

    // The file browser, the skin buttons and the plug-in panel.
    QWidget *panelBrowser = nullptr;
    BrowserControls browser;
    SkinButton *btnskin = nullptr;         // "Change Skin"
    SkinButton *bsSkinButton13 = nullptr;  // "Default Skin"
    SkinButton *bsSkinButton14 = nullptr;  // "About"
    SkinButton *bsSkinButton15 = nullptr;  // "Help"
    QWidget *VisPanel = nullptr;
    QWidget *BackImage = nullptr;
    SkinCheckBox *cbMergeVisWindow = nullptr;

    // Invisible buttons whose click handlers are operations of the player.
    OpenerButtons opener;
    SkinButton *Btnstartvis = nullptr;
};
