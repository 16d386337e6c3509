// The picture adjustment window (TColorControlForm): a small borderless
// window, always on top, under the video window's caption bar. Its file page
// sets brightness, contrast, hue and saturation of the file graph's picture,
// one control at a time; its DVD page keeps the DVD picture's seven colour
// settings and their remembered defaults, and hands them to the DVD picture
// whenever they change. Closing only hides it; the settings stay.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "dvd_color_settings.h"

class QLabel;
class QSlider;
class SkinButton;
class SkinButtonLabel;
class SkinCheckBox;
class SkinPages;
class SkinSlider;
namespace video {
class TFilterGraph;
}

// The record a file-page change writes: every field keeps what was written last; `flags` names the one
// control the change is for.
struct ProcAmpSettings {
    uint32_t size = 24, flags = 0;
    float brightness = 0, contrast = 0, hue = 0, saturation = 0;
};

class TColorControlForm final : public QWidget {
    Q_OBJECT
public:
    static constexpr char kNotSupported[] = "Interface not supported";
    enum class Page { Dvd, Video };

    explicit TColorControlForm(QWidget *parent = nullptr);

    // The window this one sits under and follows, and the graph of its file page (neither owned).
    void set_video_window(QWidget *video_window) { video_window_ = video_window; }
    void set_file_graph(video::TFilterGraph *graph) { graph_ = graph; }
    // The video window's range loader: gives a slider the picture's range and default for a control.
    std::function<void(QSlider *, uint32_t flag)> LoadProcAmpRange;

    // The DVD picture's settings now and the defaults "Reset All to Default" returns to.
    DvdColorSettings ColorControl, ColorControlDefaults;
    // Writes the settings to the DVD picture while one plays (set by the DVD page; stores only otherwise).
    std::function<void(const DvdColorSettings &)> apply_dvd_colors = [](const DvdColorSettings &) {};
    // The DVD picture's values as it starts, pauses or stops: they become the defaults.
    void remember_dvd_defaults(const DvdColorSettings &values) { ColorControlDefaults = values; }

    ProcAmpSettings procamp() const { return procamp_; }

    // Selects a page and shows the window if it is hidden.
    void show_page(Page page);
    // Keeps the window at its place under the video window's caption bar.
    void follow_video_window();
    void GetValues();

    void TrackBar1Change();
    void TrackBar2Change();
    void TrackBar3Change();
    void TrackBar4Change();
    void CheckBox1Click();
    void SpeedButton1Click();
    void BrightnessChange();
    void ContrastChange();
    void HueChange();
    void SaturationChange();
    void bsSkinSpeedButton1Click();
    void btncloseClick() { close(); }

    // The controls, as the tests and skins see them.
    QLabel *bsSkinLabel13;
    SkinButton *btnclose;
    SkinPages *pagemain;
    QWidget *pagedvd, *pagevideo;
    SkinSlider *TrackBar1, *TrackBar2, *TrackBar3, *TrackBar4;
    SkinCheckBox *CheckBox1;
    SkinButton *SpeedButton1;
    SkinButtonLabel *bsSkinButtonLabel1, *bsSkinButtonLabel2, *bsSkinButtonLabel3, *bsSkinButtonLabel4;
    SkinSlider *Brightness, *Contrast, *Hue, *Saturation;
    SkinButton *bsSkinSpeedButton1;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build_dvd_page();
    void build_video_page();
    void dvd_changed();
    void set_procamp(uint32_t flag, float ProcAmpSettings::*field, QSlider *slider);
    void load_default(QSlider *slider, uint32_t flag);
    void guarded(const std::function<void()> &handler);

    QPointer<QWidget> video_window_;
    video::TFilterGraph *graph_ = nullptr;
    ProcAmpSettings procamp_;
};
