/*
 * Builds every control of the main window as a child of `window`, at fixed pixel positions, and
 * records each one in a MainWindowControls so the window can hand its subsystems typed pointers.
 * build runs the sections from top to bottom, each placed below the caption bar at y = top: the
 * display, the transport row, the waveform gauge, the effect strip with one page per effect row,
 * the browser with the plug-in panel, and last the hidden operation buttons. Later sections read
 * controls made by earlier ones, so that order has to stay. name_controls then works over the
 * finished window.
 */
#include "main_window_layout.h"

#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QTreeView>
#include <algorithm>

#include "brand.h"
#include "effect_tables.h"
#include "paint_box.h"
#include "pictures.h"
#include "skin_controls.h"

namespace main_window_layout {

namespace {

// Tooltip shared by the three paint boxes that the visualizers draw into.
constexpr char kVisHint[] = "Click to Change VIS Style";

// The background picture of the plug-in panel.
class BrandBox final : public QWidget {
public:
    explicit BrandBox(QWidget *parent) : QWidget(parent) {}

protected:
    // Paints the whole current rectangle on every paint event, so the picture follows the box's
    // size.
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        paint_brand(p, rect(), "Visualization");
    }
};

// WA_StyledBackground lets a style sheet paint a plain QWidget's background, and the object name
// gives skins a selector for it.
QWidget *panel(QWidget *parent, const char *name, const QRect &geometry) {
    auto *p = new QWidget(parent);
    p->setObjectName(name);
    p->setAttribute(Qt::WA_StyledBackground);
    p->setGeometry(geometry);
    return p;
}

PaintBox *paint_box(QWidget *parent, const char *name, const QRect &geometry, const QString &hint) {
    auto *box = new PaintBox(parent);
    box->setObjectName(name);
    box->setGeometry(geometry);
    box->setToolTip(hint);
    return box;
}

// The label takes exactly the image's size, with its top-left corner at `at`, so the picture shows
// unscaled.
QLabel *picture(QWidget *parent, const char *name, const QImage &image, const QPoint &at) {
    auto *l = make_control<QLabel>(parent, name, QString());
    l->setPixmap(QPixmap::fromImage(image));
    l->setGeometry(QRect(at, image.size()));
    return l;
}

QLabel *label(QWidget *parent, const char *name, const QString &text, const QRect &geometry,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    auto *l = make_control<QLabel>(parent, name, QString(), text);
    l->setGeometry(geometry);
    l->setAlignment(align);
    return l;
}

// Sets the geometry and returns the same pointer, so one expression can create a control, place it
// and store it.
template <class T>
T *place(T *w, const QRect &geometry) {
    w->setGeometry(geometry);
    return w;
}

// --- the top: scopes, the display, the information labels ---------------------

void build_top(QWidget *window, int top, MainWindowControls &ui) {
    // 788 wide at x 6 leaves 6 px margins in the 800-wide window. The other panels share the same
    // right edge at 794.
    QWidget *p = ui.panelTop = panel(window, "panelTop", QRect(6, top + 4, 788, 167));
    VisualizerControls &visual = ui.vis;
    visual.PaintFramel = paint_box(p, "PaintFramel", QRect(5, 5, 155, 155), kVisHint);
    visual.PaintFramer = paint_box(p, "PaintFramer", QRect(627, 5, 155, 155), kVisHint);
    // The scope backgrounds cover the same 155 px squares as the paint boxes and start hidden.
    visual.bandleft = picture(p, "bandleft", vis::scope_background(155, QColor(255, 70, 70)), {5, 5});
    visual.bandright = picture(p, "bandright", vis::scope_background(155, QColor(0, 255, 255)), {627, 5});
    visual.bandleft->hide();
    visual.bandright->hide();
    visual.PanelPen = make_control<ColorPanel>(p, "PanelPen", QString(), QColor(0, 255, 255));
    visual.PanelPeak = make_control<ColorPanel>(p, "PanelPeak", QString(), QColor(255, 255, 0));
    visual.RadioDraw =
        make_control<SkinRadioGroup>(p, "RadioDraw", QString(), QStringList{"   SP", "   OS", "   CI"}, 0);
    visual.RadioDraw->hide();

    // The display sits between the scopes: 5 + 155 + 6 = 166, and 166 + 455 = 621, leaving 6 px
    // before the right scope at 627.
    QWidget *display = panel(p, "panelDisplay", QRect(166, 5, 455, 155));
    auto *pages = ui.pagesimage = make_control<SkinPages>(display, "pagesimage", QString());
    pages->setGeometry(58, 6, 339, 62);
    // Page 1 stacks three 257x49 layers at the same spot. Later siblings draw above earlier ones,
    // so the paint box is on top of both pictures.
    QWidget *curve = ui.paimage1 = pages->add_page("paimage1");
    ui.ImageBack = place(make_control<QLabel>(curve, "ImageBack", QString()), QRect(0, 6, 257, 49));
    ui.ImageEqGraph = place(make_control<QLabel>(curve, "ImageEqGraph", QString()), QRect(0, 6, 257, 49));
    ui.PaintEqGraph = place(new PaintBox(curve), QRect(0, 6, 257, 49));
    ui.PaintEqGraph->setObjectName("PaintEqGraph");
    // This check box to the right of the curve is also stored as the equalizer's switch in
    // build_effects.
    ui.checkEq = place(make_control<SkinCheckBox>(curve, "checkEq", "ON/OFF", "Equa"), QRect(268, 20, 70, 20));
    ui.paimage2 = pages->add_page("paimage2");
    visual.BackImageRes = picture(ui.paimage2, "BackImageRes", vis::display_background({339, 62}), {0, 0});
    visual.PaintFrame = paint_box(ui.paimage2, "PaintFrame", QRect(0, 0, 339, 62), kVisHint);

    // The labels start at y 74, just below the pages (6 + 62 = 68). The 48 px time label spans
    // both rows of the smaller labels.
    ui.info.Labelname = label(display, "Labelname", QString(), QRect(10, 74, 435, 20), Qt::AlignCenter);
    ui.info.labeltime = label(display, "labeltime", "00:00", QRect(10, 98, 120, 48), Qt::AlignCenter);
    ui.info.labelctype = label(display, "labelctype", QString(), QRect(140, 98, 150, 22));
    ui.info.labelchans = label(display, "labelchans", QString(), QRect(140, 122, 150, 22));
    ui.info.labelfreq = label(display, "labelfreq", QString(), QRect(295, 98, 150, 22));
    ui.info.labelbitrate = label(display, "labelbitrate", QString(), QRect(295, 122, 150, 22));
}

// --- transport, volume and the window's own buttons ------------------------------

void build_transport(QWidget *window, int top, MainWindowControls &ui) {
    // The row starts 6 px below the top panel, which ends at 4 + 167 = 171.
    QWidget *p = ui.panelTransport = panel(window, "panelTransport", QRect(6, top + 177, 788, 38));
    int x = 8;
    // Four buttons 62 wide at a 66 px pitch sit at x 8, 74, 140 and 206, which leaves x at 272 for
    // Repeat.
    for (auto [button, name, caption] : {std::tuple{&ui.transport.btnopen, "btnopen", "Open"},
                                         {&ui.transport.btnplay, "btnplay", "Play"},
                                         {&ui.transport.btnpause, "btnpause", "Pause"},
                                         {&ui.transport.btnrestart, "btnrestart", "Restart"}}) {
        *button = place(make_control<SkinButton>(p, name, caption, caption), QRect(x, 6, 62, 26));
        x += 66;
    }
    // The "Repeat" button keeps the name btnshuffle and is checkable. Its LED sits 66 px further
    // right, and x then moves on by 92 to 364 for the volume.
    auto *repeat = place(make_control<SkinSpeedButton>(p, "btnshuffle", "Shuffle", "Repeat"), QRect(x, 6, 62, 26));
    repeat->setCheckable(true);
    ui.transport.btnshuffle = repeat;
    ui.transport.shuffle = place(make_control<SkinLed>(p, "shuffle", "ON/OFF"), QRect(x + 66, 12, 14, 14));
    x += 92;
    ui.labelvolume = label(p, "labelvolume", "VOL", QRect(x, 6, 28, 26));
    // The slider runs from 0 to 100 and starts at 100.
    ui.trackvol = place(make_control<SkinSlider>(p, "trackvol", "Volume", Qt::Horizontal, 0, 100, 100),
                        QRect(x + 30, 9, 120, 20));
    ui.btnvideo = place(make_control<SkinButton>(p, "btnvideo", "Video", "Video"), QRect(x + 154, 6, 56, 26));
    // These positions count back from the right edge minus 8: Convert covers 716 to 780, Album 652
    // to 712 and Open URL 578 to 648, each with a 4 px gap.
    ui.btnnetplay =
        place(make_control<SkinButton>(p, "btnnetplay", "Open URL", "Open URL"), QRect(788 - 8 - 128 - 74, 6, 70, 26));
    ui.bsSkinSpeedButton4 = place(make_control<SkinSpeedButton>(p, "bsSkinSpeedButton4", "Album", "Album"),
                                  QRect(788 - 8 - 128, 6, 60, 26));
    ui.btntools = place(make_control<SkinButton>(p, "btntools", "Convert", "Convert"), QRect(788 - 8 - 64, 6, 64, 26));
}

// --- the waveform gauge ----------------------------------------------------------

void build_gauge(QWidget *window, int top, MainWindowControls &ui) {
    // The panel spans x 202 to 599, about the middle of the 800 px window. The paint box sits 1 px
    // inside it on every side.
    ui.panelguage = panel(window, "panelguage", QRect(202, top + 221, 397, 28));
    ui.PB = new PaintBox(ui.panelguage);
    ui.PB->setObjectName("PB");
    ui.PB->setGeometry(1, 1, 395, 26);
}

// --- the effect strip and its pages ----------------------------------------------

void build_equalizer_page(QWidget *page, MainWindowControls &ui) {
    // The three captions sit at y 8, 52 and 96, level with the top, middle and bottom of the band
    // sliders, which span y 20 to 116.
    ui.bsSkinButtonLabel1 =
        place(make_control<SkinButtonLabel>(page, "bsSkinButtonLabel1", QString(), "+20 db"), QRect(4, 8, 60, 18));
    ui.bsSkinButtonLabel3 =
        place(make_control<SkinButtonLabel>(page, "bsSkinButtonLabel3", "0 db", " 00 db"), QRect(4, 52, 60, 18));
    ui.bsSkinLabel12 =
        place(make_control<SkinButtonLabel>(page, "bsSkinLabel12", QString(), "-20 db"), QRect(4, 96, 60, 18));
    label(page, "labelhz", "HZ", QRect(66, 2, 30, 16), Qt::AlignCenter);
    // The bands sit at a 64 px pitch from x 110, so band 10 is at 686. Each 40 px caption starts
    // 10 px to the left, so it is centred over its 20 px slider. Frequencies under 1000 show as
    // plain numbers and the rest in thousands: 600 gives "600" and 12000 gives "12k".
    for (int b = 0; b < 10; ++b) {
        const int x = 110 + b * 64, hz = kEqualizerBandsHz[b];
        const QString caption = hz < 1000 ? QString::number(hz) : QString("%1k").arg(hz / 1000);
        label(page, QString("labelband%1").arg(b + 1).toLatin1().constData(), caption, QRect(x - 10, 2, 40, 16),
              Qt::AlignCenter);
        auto *bar = make_control<SkinSlider>(page, QString("TrackBar%1").arg(b + 1).toLatin1().constData(), "0 db",
                                             Qt::Vertical, -15, 15, 0);
        // With this unset, a vertical QSlider keeps its maximum at the top.
        bar->setInvertedAppearance(false);
        ui.equalizer_bands[b] = place(bar, QRect(x, 20, 20, 96));
    }
}

// Needs effect.row and effect.page already set. It adds the switch, then a Reset/Preset button
// only when the row names one, then every slider row of this effect in table order.
void build_effect_page(EffectControls &effect) {
    const EffectRow &row = *effect.row;
    effect.check_box = place(make_control<SkinCheckBox>(effect.page, row.check_box, "ON/OFF", row.check_caption),
                             QRect(10, 6, 140, 20));
    if (row.reset_button)
        effect.reset_button =
            place(make_control<SkinButtonLabel>(effect.page, row.reset_button, QString(), row.reset_caption),
                  QRect(700, 6, 60, 18));
    for (const SliderRow &s : slider_rows()) {
        // The string_view compares the texts, not the pointers.
        if (std::string_view(s.effect) != row.effect) continue;
        const int index = static_cast<int>(effect.sliders.size());
        // The sliders fill two columns and then move down a row: index 3 gives x = 10 + 1 * 380 =
        // 390 and y = 32 + 1 * 28 = 60.
        const int x = 10 + index % 2 * 380, y = 32 + index / 2 * 28;
        auto *label = make_control<SkinButtonLabel>(effect.page, s.label, s.label_hint, s.label_caption);
        auto *slider = make_control<SkinSlider>(effect.page, s.slider, s.start_hint, Qt::Horizontal, s.minimum,
                                                s.maximum, s.start);
        slider->setPageStep(s.page_step);
        // The slider's table row is kept so that name_controls can name the slider after its label
        // hint.
        effect.sliders.push_back({&s, place(label, QRect(x, y, 44, 20)), place(slider, QRect(x + 48, y + 2, 312, 18))});
    }
}

// The tempo page gets no switch or LED, so check_box and led stay null.
void build_tempo_page(EffectControls &effect, MainWindowControls &ui) {
    QWidget *page = effect.page;
    place(make_control<QLabel>(page, "bsSkinLabel1", QString(), "Tempo"), QRect(10, 10, 60, 20));
    ui.tempo.tracktp =
        place(make_control<SkinSlider>(page, "tracktp", "Tempo", Qt::Horizontal, -30, 30, 0), QRect(76, 12, 560, 18));
    ui.tempo.bsSkinSpeedButton3 =
        place(make_control<SkinSpeedButton>(page, "bsSkinSpeedButton3", "Default", "Preset"), QRect(650, 8, 70, 26));
    // The hidden rate slider spans 44100 ± 30%: 44100 * 0.7 = 30870 and 44100 * 1.3 = 57330, and
    // it starts at 44100.
    ui.tempo.tracksr = make_control<SkinSlider>(page, "tracksr", "Frequence", Qt::Horizontal, 30870, 57330, 44100);
    place(ui.tempo.tracksr, QRect(76, 48, 560, 18))->hide();
    // These pointers are copied so the tempo control can switch pages itself. pagesfilter comes
    // from build_effects before its loop, and the display pages from build_top, so both must
    // already exist.
    ui.tempo.btntempo = effect.page_button;
    ui.tempo.page13 = page;
    ui.tempo.pagesfilter = ui.pagesfilter;
    ui.tempo.pagesimage = ui.pagesimage;
    ui.tempo.paimage1 = ui.paimage1;
    ui.tempo.paimage2 = ui.paimage2;
}

void build_effects(QWidget *window, int top, MainWindowControls &ui) {
    // The effects panel starts at 255, 6 px below the gauge, which ends at 221 + 28 = 249.
    QWidget *p = ui.panelEffects = panel(window, "panelEffects", QRect(6, top + 255, 788, 182));
    auto *pages = ui.pagesfilter = make_control<SkinPages>(p, "pagesfilter", QString());
    pages->setGeometry(4, 48, 780, 130);
    // Page buttons 54 wide at a 59 px pitch start from x 8. A row's LED, if it has one, sits 20 px
    // in, above its button.
    int x = 8;
    for (const EffectRow &row : effect_rows()) {
        // `effect` is used only within this pass, since a later emplace_back may move the vector's
        // elements.
        EffectControls &effect = ui.effects.emplace_back();
        effect.row = &row;
        if (row.led) effect.led = place(make_control<SkinLed>(p, row.led, "ON/OFF"), QRect(x + 20, 4, 14, 14));
        effect.page_button =
            place(make_control<SkinButton>(p, row.page_button, row.page_hint, row.page_caption), QRect(x, 20, 54, 22));
        x += 59;
        effect.page = pages->add_page(row.page);
        // Rows are told apart by page name: page1 is the equalizer, page13 is tempo, and any other
        // page is built from the slider table.
        if (std::string_view(row.page) == "page1") {
            ui.page1 = effect.page;
            build_equalizer_page(effect.page, ui);
            effect.check_box = ui.checkEq;  // the equalizer's switch sits by its curve
        } else if (std::string_view(row.page) == "page13") {
            build_tempo_page(effect, ui);
        } else {
            build_effect_page(effect);
        }
    }
}

// --- the file browser and the plug-in panel ----------------------------------------

void build_browser(QWidget *window, int top, MainWindowControls &ui) {
    // The browser covers x 6 to 562 and the plug-in panel 568 to 794. Both start at 443, 6 px
    // below the effect panel, which ends at 437.
    QWidget *p = ui.panelBrowser = panel(window, "panelBrowser", QRect(6, top + 443, 556, 262));
    ui.browser.bsSkinSpeedButton1 = place(
        make_control<SkinSpeedButton>(p, "bsSkinSpeedButton1", "Select Path", "Select Path"), QRect(6, 6, 90, 22));
    ui.browser.bsSkinSpeedButton5 = place(
        make_control<SkinSpeedButton>(p, "bsSkinSpeedButton5", "ON/OFF", "Auto File Change"), QRect(102, 6, 120, 22));
    ui.browser.ledfileshuffle =
        place(make_control<SkinLed>(p, "ledfileshuffle", "Auto Next File"), QRect(228, 10, 14, 14));
    // These buttons run leftwards from the right edge at 66 px steps (484, 418, 352, 286), so Help
    // is rightmost and Change Skin leftmost.
    int x = 556 - 6;
    for (auto [button, name, caption, hint] : {std::tuple{&ui.bsSkinButton15, "bsSkinButton15", "Help", "Help"},
                                               {&ui.bsSkinButton14, "bsSkinButton14", "About", "About"},
                                               {&ui.bsSkinButton13, "bsSkinButton13", "Default", "Default Skin"},
                                               {&ui.btnskin, "btnskin", "Skin", "Change Skin"}}) {
        x -= 66;
        *button = place(make_control<SkinButton>(p, name, hint, caption), QRect(x, 5, 62, 24));
    }

    // The browser (file_browser) gives the tree and the list their contents.
    ui.browser.DirTreeView1 = place(make_control<SkinFolderTree>(p, "DirTreeView1", QString()), QRect(6, 34, 220, 222));
    // With no root decoration, no header and whole-row selection, the tree view works as a flat
    // list of files.
    auto *files = ui.browser.FileListView1 = make_control<QTreeView>(p, "FileListView1", QString());
    files->setRootIsDecorated(false);
    files->header()->hide();
    files->setSelectionBehavior(QAbstractItemView::SelectRows);
    place(files, QRect(232, 34, 318, 222));

    QWidget *vis = ui.VisPanel = panel(window, "VisPanel", QRect(568, top + 443, 226, 262));
    // The brand picture fills the panel with a 4 px margin.
    ui.BackImage = place(new BrandBox(vis), QRect(4, 4, 218, 254));
    ui.BackImage->setObjectName("BackImage");
    ui.cbMergeVisWindow = make_control<SkinCheckBox>(vis, "cbMergeVisWindow", QString(),
                                                     "Merge Vis Window (effective for Winamp 5 vis. plug-ins only)");
    ui.cbMergeVisWindow->setChecked(true);
    ui.cbMergeVisWindow->hide();
}

// Invisible buttons named after operations of the player; a click runs the operation.
void build_hidden(QWidget *window, MainWindowControls &ui) {
    // These buttons are children of the window itself, with no geometry, and hidden. btnnext is
    // stored among the browser's controls even though it is built here.
    for (auto [button, name, caption] : {std::tuple{&ui.opener.btndetectmode, "btndetectmode", ""},
                                         {&ui.opener.btnplaylist, "btnplaylist", "btnplaylst"},
                                         {&ui.opener.btnplaytrack, "btnplaytrack", ""},
                                         {&ui.opener.btnplaywma, "btnplaywma", ""},
                                         {&ui.opener.btnplayac3, "btnplayac3", ""},
                                         {&ui.browser.btnnext, "btnnext", ""},
                                         {&ui.Btnstartvis, "Btnstartvis", ""}}) {
        *button = make_control<SkinButton>(window, name, QString(), caption);
        (*button)->hide();
    }
}

}  // namespace

// The sections must run in this order, because build_effects uses checkEq, pagesimage and the
// display pages made by build_top. The controls are owned by their Qt parents, and the returned
// struct only points to them.
MainWindowControls build(QWidget *window, int top) {
    MainWindowControls ui;
    build_top(window, top, ui);
    build_transport(window, top, ui);
    build_gauge(window, top, ui);
    build_effects(window, top, ui);
    build_browser(window, top, ui);
    build_hidden(window, ui);
    return ui;
}

void name_controls(QWidget *window, const MainWindowControls &ui) {
    // A caption counts only if it holds a letter or digit, so a caption made only of signs falls
    // back to the tooltip.
    auto has_words = [](const QString &text) {
        return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); });
    };
    // This finds every button under the window, not only those recorded in `ui`. For example, " 00
    // db" is simplified to "00 db".
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>())
        button->setAccessibleName(has_words(button->text()) ? button->text().simplified() : button->toolTip());
    // Sliders first get their tooltip. The loops below then overwrite the bands and effect
    // sliders, so they must come after this one.
    for (SkinSlider *slider : window->findChildren<SkinSlider *>()) slider->setAccessibleName(slider->toolTip());
    for (size_t b = 0; b < ui.equalizer_bands.size(); ++b) {
        const int hz = kEqualizerBandsHz[b];
        // 80 gives "Equalizer band 80 Hz", and 12000 gives "Equalizer band 12 kHz".
        ui.equalizer_bands[b]->setAccessibleName(
            QString("Equalizer band ") + (hz < 1000 ? QString("%1 Hz").arg(hz) : QString("%1 kHz").arg(hz / 1000)));
    }
    for (const EffectControls &effect : ui.effects) {
        effect.page_button->setAccessibleName(effect.row->effect);
        for (const EffectSliderControls &s : effect.sliders) {
            // For example, an effect "Echo" with label hint "Delay" gives "Echo Delay". The
            // label-button's name set above from its caption is replaced here.
            const QString tuned = QString("%1 %2").arg(effect.row->effect, s.row->label_hint);
            s.slider->setAccessibleName(tuned);
            s.label->setAccessibleName("Reset " + tuned);  // what a click on it does
        }
    }
    // The tree and the list are neither buttons nor sliders, so they are named here.
    ui.browser.DirTreeView1->setAccessibleName("Folders");
    ui.browser.FileListView1->setAccessibleName("Files");
}

}  // namespace main_window_layout
