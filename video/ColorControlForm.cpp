/*
 * Builds the colour window's two pages and keeps their controls in step with two targets. Each
 * DVD-page slider writes one field of ColorControl and pushes the whole record through
 * apply_dvd_colors, and GetValues copies the record back into the controls when the window is
 * shown. File-page sliders start with an empty range that LoadProcAmpRange fills per control. Each
 * file-page change passes one value through procamp_ to the file graph, and errors thrown there
 * are caught by guarded and shown as a message.
 */
#include "ColorControlForm.h"

#include <QLabel>
#include <QShowEvent>
#include <stdexcept>

#include "dialogs.h"
#include "filter_graph.h"
#include "skin_controls.h"
#include "skin_frame.h"

namespace {

constexpr int kClientWidth = 180, kClientHeight = 252;

QLabel *caption(QWidget *parent, const char *name, const QString &text, int top) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(8, top, 164, 18);
    return label;
}

SkinSlider *slider(QWidget *parent, const char *name, int minimum, int maximum, int value, int top) {
    auto *s = make_control<SkinSlider>(parent, name, QString(), Qt::Horizontal, minimum, maximum, value);
    s->setGeometry(8, top, 164, 20);
    return s;
}

}  // namespace

TColorControlForm::TColorControlForm(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName("ColorControlForm");
    setWindowTitle("Color Settings");
    setFixedSize(kClientWidth, kClientHeight);

    auto *panel = new QWidget(this);
    panel->setObjectName("paneltrackcd");
    panel->setGeometry(0, 0, kClientWidth, kClientHeight);
    bsSkinLabel13 = caption(panel, "bsSkinLabel13", "Color Settings", 4);
    btnclose = make_control<SkinButton>(panel, "btnclose", "Close", QStringLiteral("\u2715"));
    btnclose->setGeometry(kClientWidth - 22, 3, 18, 18);
    pagemain = new SkinPages(panel);
    pagemain->setObjectName("pagemain");
    // The pages start below the 26-pixel row holding the caption and the close button.
    pagemain->setGeometry(0, 26, kClientWidth, kClientHeight - 26);
    pagedvd = pagemain->add_page("pagedvd");
    pagevideo = pagemain->add_page("pagevideo");
    build_dvd_page();
    build_video_page();
    connect(btnclose, &QAbstractButton::clicked, this, &TColorControlForm::btncloseClick);
}

void TColorControlForm::build_dvd_page() {
    QWidget *p = pagedvd;
    caption(p, "Label1", "Brightness", 4);
    TrackBar1 = slider(p, "TrackBar1", 0, 10000, 750, 22);
    caption(p, "Label2", "Contrast", 46);
    TrackBar2 = slider(p, "TrackBar2", 0, 20000, 10000, 64);
    caption(p, "Label3", "Hue", 88);
    TrackBar3 = slider(p, "TrackBar3", -180, 180, 0, 106);
    caption(p, "Label4", "Saturation", 130);
    TrackBar4 = slider(p, "TrackBar4", 0, 20000, 10000, 148);
    CheckBox1 = make_control<SkinCheckBox>(p, "CheckBox1", QString(), "Utilized Colors");
    CheckBox1->setGeometry(8, 172, 164, 20);
    CheckBox1->setChecked(true);
    SpeedButton1 = make_control<SkinButton>(p, "SpeedButton1", QString(), "Reset All to Default");
    SpeedButton1->setGeometry(8, 198, 164, 24);
    // Connected only after the starting values are set, so building the page writes nothing into
    // ColorControl and pushes nothing to apply_dvd_colors.
    connect(TrackBar1, &QSlider::valueChanged, this, &TColorControlForm::TrackBar1Change);
    connect(TrackBar2, &QSlider::valueChanged, this, &TColorControlForm::TrackBar2Change);
    connect(TrackBar3, &QSlider::valueChanged, this, &TColorControlForm::TrackBar3Change);
    connect(TrackBar4, &QSlider::valueChanged, this, &TColorControlForm::TrackBar4Change);
    connect(CheckBox1, &SkinCheckBox::clickHandler, this, &TColorControlForm::CheckBox1Click);
    connect(SpeedButton1, &QAbstractButton::clicked, this, &TColorControlForm::SpeedButton1Click);
}

void TColorControlForm::build_video_page() {
    QWidget *p = pagevideo;
    // One row per picture control: the label and slider fields to fill, their object names, the
    // flag naming the control to the graph and to the range loader, and the slider's change
    // handler.
    struct Control {
        SkinButtonLabel **label;
        const char *label_name, *text;
        SkinSlider **slider;
        const char *slider_name;
        uint32_t flag;
        void (TColorControlForm::*change)();
    };
    const Control controls[] = {
        {&bsSkinButtonLabel1, "bsSkinButtonLabel1", "Brightness", &Brightness, "Brightness", video::kProcAmpBrightness,
         &TColorControlForm::BrightnessChange},
        {&bsSkinButtonLabel2, "bsSkinButtonLabel2", "Contrast", &Contrast, "Contrast", video::kProcAmpContrast,
         &TColorControlForm::ContrastChange},
        {&bsSkinButtonLabel3, "bsSkinButtonLabel3", "Hue", &Hue, "Hue", video::kProcAmpHue,
         &TColorControlForm::HueChange},
        {&bsSkinButtonLabel4, "bsSkinButtonLabel4", "Saturation", &Saturation, "Saturation",
         video::kProcAmpSaturation, &TColorControlForm::SaturationChange},
    };
    int top = 4;
    for (const Control &c : controls) {
        *c.label = make_control<SkinButtonLabel>(p, c.label_name, "Default", c.text);
        (*c.label)->setGeometry(8, top, 164, 18);
        *c.slider = slider(p, c.slider_name, 0, 0, 0, top + 18);
        connect(*c.slider, &QSlider::valueChanged, this, c.change);
        // Clicking a row's label reloads only that control's range and default, and any loader
        // error becomes a message.
        connect(*c.label, &QAbstractButton::clicked, this,
                [this, s = *c.slider, flag = c.flag] { guarded([&] { load_default(s, flag); }); });
        top += 44;
    }
    bsSkinSpeedButton1 = make_control<SkinButton>(p, "bsSkinSpeedButton1", QString(), "Reset All to Default");
    bsSkinSpeedButton1->setGeometry(8, 198, 164, 24);
    connect(bsSkinSpeedButton1, &QAbstractButton::clicked, this, &TColorControlForm::bsSkinSpeedButton1Click);
}

// Runs a handler and turns any std::exception it throws into a message box on this window, so the
// error does not propagate out of the slot.
void TColorControlForm::guarded(const std::function<void()> &handler) {
    try {
        handler();
    } catch (const std::exception &error) {
        dialogs().message(this, QString::fromUtf8(error.what()));
    }
}

// --- placing and showing --------------------------------------------------------------

void TColorControlForm::show_page(Page page) {
    QWidget *wanted = page == Page::Video ? pagevideo : pagedvd;
    // show() then runs showEvent, which places the window and reloads the DVD controls.
    if (pagemain->currentWidget() != wanted) pagemain->setCurrentWidget(wanted);
    if (isHidden()) show();
}

void TColorControlForm::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, such as a restore. Only a show() from the
    // program re-places the window and reloads the DVD values.
    if (event->spontaneous()) return;
    follow_video_window();
    GetValues();
}

void TColorControlForm::follow_video_window() {
    // video_window_ is a QPointer, so it is null once that window is destroyed, and this window
    // then stays where it is.
    if (!video_window_) return;
    const QRect video = video_window_->frameGeometry();
    // Under the video window's caption bar: its frame height minus its client height.
    move(video.left() + 10, video.top() + SkinFrame::kCaptionHeight);
}

// --- the DVD page -----------------------------------------------------------------------

void TColorControlForm::GetValues() {
    const DvdColorSettings values = ColorControl;  // the handlers below write back as they run
    CheckBox1->setChecked(values.color_enable);
    TrackBar4->setValue(values.saturation);
    TrackBar3->setValue(values.hue);
    TrackBar2->setValue(values.contrast);
    TrackBar1->setValue(values.brightness);
}

// Every DVD change hands over the whole record, not only the changed field.
void TColorControlForm::dvd_changed() { apply_dvd_colors(ColorControl); }

void TColorControlForm::TrackBar1Change() {
    ColorControl.brightness = TrackBar1->value();
    dvd_changed();
}

void TColorControlForm::TrackBar2Change() {
    ColorControl.contrast = TrackBar2->value();
    dvd_changed();
}

void TColorControlForm::TrackBar3Change() {
    ColorControl.hue = TrackBar3->value();
    dvd_changed();
}

void TColorControlForm::TrackBar4Change() {
    ColorControl.saturation = TrackBar4->value();
    dvd_changed();
}

void TColorControlForm::CheckBox1Click() {
    ColorControl.color_enable = CheckBox1->isChecked();
    dvd_changed();
}

void TColorControlForm::SpeedButton1Click() {
    // The defaults are those last given to remember_dvd_defaults. GetValues then moves the
    // controls to them, and their handlers write the same values back.
    ColorControl = ColorControlDefaults;
    dvd_changed();
    GetValues();
}

// --- the file page -------------------------------------------------------------------------

void TColorControlForm::set_procamp(uint32_t flag, float ProcAmpSettings::*field, QSlider *source) {
    guarded([&] {
        procamp_.size = 24;
        // The slider value goes, as a float, into the field the member pointer names. For example,
        // BrightnessChange writes procamp_.brightness and sets flags to the brightness flag.
        procamp_.*field = static_cast<float>(source->value());
        procamp_.flags = flag;
        // With no file graph, or a graph that refuses the value, kNotSupported is thrown and
        // guarded shows it. procamp_ keeps the written value either way.
        if (!graph_ || !graph_->SetProcAmp(flag, procamp_.*field)) throw std::runtime_error(kNotSupported);
    });
}

void TColorControlForm::BrightnessChange() {
    set_procamp(video::kProcAmpBrightness, &ProcAmpSettings::brightness, Brightness);
}

void TColorControlForm::ContrastChange() { set_procamp(video::kProcAmpContrast, &ProcAmpSettings::contrast, Contrast); }

void TColorControlForm::HueChange() { set_procamp(video::kProcAmpHue, &ProcAmpSettings::hue, Hue); }

void TColorControlForm::SaturationChange() {
    set_procamp(video::kProcAmpSaturation, &ProcAmpSettings::saturation, Saturation);
}

void TColorControlForm::load_default(QSlider *target, uint32_t flag) {
    // With no range loader set, a reset does nothing.
    if (LoadProcAmpRange) LoadProcAmpRange(target, flag);
}

void TColorControlForm::bsSkinSpeedButton1Click() {
    guarded([this] {
        // One guarded call covers all four, so the first loader that throws stops the rest and
        // only one message appears. With Formvideo's loader and no active file graph, Brightness
        // throws and Contrast, Hue and Saturation stay as they are.
        load_default(Brightness, video::kProcAmpBrightness);
        load_default(Contrast, video::kProcAmpContrast);
        load_default(Hue, video::kProcAmpHue);
        load_default(Saturation, video::kProcAmpSaturation);
    });
}
