#include "main_window_layout.h"

#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QTreeView>

#include "brand.h"
#include "effect_tables.h"
#include "skin_controls.h"

namespace main_window_layout {

namespace {

constexpr char kVisHint[] = "Click to Change VIS Style";

// The background picture of the plug-in panel.
class BrandBox final : public QWidget {
public:
    explicit BrandBox(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        paint_brand(p, rect(), "Visualization");
    }
};

// A black picture area with a faint grid, where a drawer will paint.
class DisplayBox final : public QWidget {
public:
    explicit DisplayBox(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_StyledBackground); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        p.setPen(QColor(0, 70, 90));
        for (int x = 0; x < width(); x += 16) p.drawLine(x, 0, x, height());
        for (int y = height() / 2 % 12; y < height(); y += 12) p.drawLine(0, y, width(), y);
        p.setPen(QColor(0, 160, 200));
        p.drawLine(0, height() / 2, width(), height() / 2);
    }
};

QWidget *panel(QWidget *parent, const char *name, const QRect &geometry) {
    auto *p = new QWidget(parent);
    p->setObjectName(name);
    p->setAttribute(Qt::WA_StyledBackground);
    p->setGeometry(geometry);
    return p;
}

QWidget *paint_box(QWidget *parent, const char *name, const QRect &geometry, const QString &hint) {
    auto *box = new DisplayBox(parent);
    box->setObjectName(name);
    box->setGeometry(geometry);
    box->setToolTip(hint);
    return box;
}

QLabel *label(QWidget *parent, const char *name, const QString &text, const QRect &geometry,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    auto *l = make_control<QLabel>(parent, name, QString(), text);
    l->setGeometry(geometry);
    l->setAlignment(align);
    return l;
}

template <class T>
T *place(T *w, const QRect &geometry) {
    w->setGeometry(geometry);
    return w;
}

// --- the top: scopes, the display, the information labels ---------------------

void build_top(QWidget *window, int top) {
    QWidget *p = panel(window, "panelTop", QRect(6, top + 4, 788, 167));
    paint_box(p, "PaintFramel", QRect(5, 5, 155, 155), kVisHint);
    paint_box(p, "PaintFramer", QRect(627, 5, 155, 155), kVisHint);

    QWidget *display = panel(p, "panelDisplay", QRect(166, 5, 455, 155));
    auto *pages = make_control<SkinPages>(display, "pagesimage", QString());
    pages->setGeometry(58, 6, 339, 62);
    QWidget *curve = pages->add_page("paimage1");
    for (const char *name : {"ImageBack", "ImageEqGraph"}) place(new QLabel(curve), QRect(0, 6, 257, 49))->setObjectName(name);
    paint_box(curve, "PaintEqGraph", QRect(0, 6, 257, 49), QString());
    place(make_control<SkinCheckBox>(curve, "checkEq", "ON/OFF", "Equa"), QRect(268, 20, 70, 20));
    paint_box(pages->add_page("paimage2"), "PaintFrame", QRect(0, 0, 339, 62), kVisHint);

    label(display, "Labelname", QString(), QRect(10, 74, 435, 20), Qt::AlignCenter);
    label(display, "labeltime", "00:00", QRect(10, 98, 120, 48), Qt::AlignCenter);
    label(display, "labelctype", QString(), QRect(140, 98, 150, 22));
    label(display, "labelchans", QString(), QRect(140, 122, 150, 22));
    label(display, "labelfreq", QString(), QRect(295, 98, 150, 22));
    label(display, "labelbitrate", QString(), QRect(295, 122, 150, 22));
}

// --- transport, volume and the window's own buttons ------------------------------

void build_transport(QWidget *window, int top) {
    QWidget *p = panel(window, "panelTransport", QRect(6, top + 177, 788, 38));
    int x = 8;
    for (auto [name, caption] : {std::pair{"btnopen", "Open"}, {"btnplay", "Play"}, {"btnpause", "Pause"},
                                 {"btnrestart", "Restart"}}) {
        place(make_control<SkinButton>(p, name, caption, caption), QRect(x, 6, 62, 26));
        x += 66;
    }
    auto *repeat = place(make_control<SkinSpeedButton>(p, "btnshuffle", "Shuffle", "Repeat"), QRect(x, 6, 62, 26));
    repeat->setCheckable(true);
    place(make_control<SkinLed>(p, "shuffle", "ON/OFF"), QRect(x + 66, 12, 14, 14));
    x += 92;
    label(p, "labelvolume", "VOL", QRect(x, 6, 28, 26));

    place(make_control<SkinSlider>(p, "trackvol", "Volume", Qt::Horizontal, 0, 100, 100), QRect(x + 30, 9, 200, 20));

    place(make_control<SkinSpeedButton>(p, "bsSkinSpeedButton4", "Album", "Album"), QRect(788 - 8 - 128, 6, 60, 26));
    place(make_control<SkinButton>(p, "btntools", "Convert", "Convert"), QRect(788 - 8 - 64, 6, 64, 26));
}

// --- the waveform gauge ----------------------------------------------------------

void build_gauge(QWidget *window, int top) {
    QWidget *p = panel(window, "panelguage", QRect(202, top + 221, 397, 28));
    place(new QWidget(p), QRect(1, 1, 395, 26))->setObjectName("PB");
    p->findChild<QWidget *>("PB")->setAttribute(Qt::WA_StyledBackground);
}

// --- the effect strip and its pages ----------------------------------------------

void build_equalizer_page(QWidget *page) {
    place(make_control<SkinButtonLabel>(page, "bsSkinButtonLabel1", QString(), "+20 db"), QRect(8, 8, 52, 18));
    place(make_control<SkinButtonLabel>(page, "bsSkinButtonLabel3", "0 db", " 00 db"), QRect(8, 52, 52, 18));
    place(make_control<SkinButtonLabel>(page, "bsSkinLabel12", QString(), "-20 db"), QRect(8, 96, 52, 18));
    label(page, "labelhz", "HZ", QRect(66, 2, 30, 16), Qt::AlignCenter);
    const char *captions[] = {"80", "170", "310", "600", "1k", "3k", "6k", "10k", "12k", "14k"};
    for (int b = 0; b < 10; ++b) {
        const int x = 110 + b * 64;
        label(page, QString("labelband%1").arg(b + 1).toLatin1().constData(), captions[b], QRect(x - 10, 2, 40, 16),
              Qt::AlignCenter);
        auto *bar = make_control<SkinSlider>(page, QString("TrackBar%1").arg(b + 1).toLatin1().constData(), "0 db",
                                             Qt::Vertical, -15, 15, 0);
        bar->setInvertedAppearance(false);
        place(bar, QRect(x, 20, 20, 96));
    }
}

void build_effect_page(QWidget *page, const EffectRow &row) {
    place(make_control<SkinCheckBox>(page, row.check_box, "ON/OFF", row.check_caption), QRect(10, 6, 140, 20));
    if (row.reset_button)
        place(make_control<SkinButtonLabel>(page, row.reset_button, QString(), row.reset_caption), QRect(700, 6, 60, 18));
    int index = 0;
    for (const SliderRow &s : slider_rows()) {
        if (std::string_view(s.effect) != row.effect) continue;
        const int column = index % 2, line = index / 2;
        const int x = 10 + column * 380, y = 32 + line * 28;
        place(make_control<SkinButtonLabel>(page, s.label, s.label_hint, s.label_caption), QRect(x, y, 36, 20));
        auto *slider = make_control<SkinSlider>(page, s.slider, s.start_hint, Qt::Horizontal, s.minimum, s.maximum, s.start);
        slider->setPageStep(s.page_step);
        place(slider, QRect(x + 40, y + 2, 320, 18));
        ++index;
    }
}

void build_tempo_page(QWidget *page) {
    place(make_control<QLabel>(page, "bsSkinLabel1", QString(), "Tempo"), QRect(10, 10, 60, 20));
    place(make_control<SkinSlider>(page, "tracktp", "Tempo", Qt::Horizontal, -30, 30, 0), QRect(76, 12, 560, 18));
    place(make_control<SkinSpeedButton>(page, "bsSkinSpeedButton3", "Default", "Preset"), QRect(650, 8, 70, 26));
    auto *rate = make_control<SkinSlider>(page, "tracksr", "Frequence", Qt::Horizontal, 30870, 57330, 44100);
    place(rate, QRect(76, 48, 560, 18))->hide();
}

void build_effects(QWidget *window, int top) {
    QWidget *p = panel(window, "panelEffects", QRect(6, top + 255, 788, 182));
    int x = 8;
    for (const EffectRow &row : effect_rows()) {
        if (row.led) place(make_control<SkinLed>(p, row.led, "ON/OFF"), QRect(x + 20, 4, 14, 14));
        place(make_control<SkinButton>(p, row.page_button, row.page_hint, row.page_caption), QRect(x, 20, 54, 22));
        x += 59;
    }
    auto *pages = make_control<SkinPages>(p, "pagesfilter", QString());
    pages->setGeometry(4, 48, 780, 130);
    for (const EffectRow &row : effect_rows()) {
        QWidget *page = pages->add_page(row.page);
        if (std::string_view(row.page) == "page1")
            build_equalizer_page(page);
        else if (std::string_view(row.page) == "page13")
            build_tempo_page(page);
        else
            build_effect_page(page, row);
    }
}

// --- the file browser and the plug-in panel ----------------------------------------

void build_browser(QWidget *window, int top) {
    QWidget *p = panel(window, "panelBrowser", QRect(6, top + 443, 556, 262));
    place(make_control<SkinSpeedButton>(p, "bsSkinSpeedButton1", "Select Path", "Select Path"), QRect(6, 6, 90, 22));
    place(make_control<SkinSpeedButton>(p, "bsSkinSpeedButton5", "ON/OFF", "Auto File Change"), QRect(102, 6, 120, 22));
    place(make_control<SkinLed>(p, "ledfileshuffle", "Auto Next File"), QRect(228, 10, 14, 14));
    int x = 556 - 6;
    for (auto [name, caption, hint] : {std::tuple{"bsSkinButton15", "Help", "Help"},
                                       {"bsSkinButton14", "About", "About"},
                                       {"bsSkinButton13", "Default", "Default Skin"},
                                       {"btnskin", "Skin", "Change Skin"}}) {
        x -= 66;
        place(make_control<SkinButton>(p, name, hint, caption), QRect(x, 5, 62, 24));
    }

    // The browser (file_browser) gives the tree and the list their contents.
    place(make_control<QTreeView>(p, "DirTreeView1", QString()), QRect(6, 34, 220, 222));

    auto *files = make_control<QTreeView>(p, "FileListView1", QString());
    files->setRootIsDecorated(false);
    files->header()->hide();
    files->setSelectionBehavior(QAbstractItemView::SelectRows);
    place(files, QRect(232, 34, 318, 222));

    QWidget *vis = panel(window, "VisPanel", QRect(568, top + 443, 226, 262));
    place(new BrandBox(vis), QRect(4, 4, 218, 254))->setObjectName("BackImage");
    auto *merge = make_control<SkinCheckBox>(vis, "cbMergeVisWindow", QString(),
                                             "Merge Vis Window (effective for Winamp 5 vis. plug-ins only)");
    merge->setChecked(true);
    merge->hide();
}

// Buttons the parts click from code to run their operations.
void build_hidden(QWidget *window) {
    for (auto [name, caption] : {std::pair{"btndetectmode", ""}, {"btnplaylist", "btnplaylst"}, {"btnplaytrack", ""},
                                 {"btnplaywma", ""}, {"btnplayac3", ""}, {"btnnext", ""}, {"Btnstartvis", ""}})
        make_control<SkinButton>(window, name, QString(), caption)->hide();
}

}  // namespace

void build(QWidget *window, int top) {
    build_top(window, top);
    build_transport(window, top);
    build_gauge(window, top);
    build_effects(window, top);
    build_browser(window, top);
    build_hidden(window);
}

}  // namespace main_window_layout
