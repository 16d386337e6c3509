/*
 * Plain functions that hold no window state. They build the open filter text, detect a DVD choice,
 * cut a path down to its file name, turn a picture-control range into slider settings, format DVD
 * time and convert DVD colour settings.
 */
#include "video_rules.h"

#include <QFileInfo>

#include "dvd_color_settings.h"

QString video_file_filter() {
    return "Local Video Files |*.avi;*.mpg;*.mpeg;*.dat;*.wmv;*.mov;*.vob;*.ifo;*.asf;*.wmv;*.mp4;*.mpe;*.div;*.divx;"
           "*.xvid;*.mkv;*.webm;*.ogv;*.m4v;*.ts|Video For Windows (*.avi)|*.avi|Windows Media "
           "(*.wmv/*.asf)|*.wmv;*.asf|"
           "Video CD (*.dat)|*.dat|MPEG Video (*.mpg/*.mpeg/*.mpe)|*.mpg;*.mpeg;*.mpe|DVD Video Object (*.vob/*.ifo)|"
           "*.vob;*.ifo|MPEG 4 Video (*.mp4/*.div/*.divx/*.xvid)|*.mp4;*.div;*.divx;*.xvid|Quick Time (*.mov)|*.mov";
}

bool opens_dvd(const QString &path) {
    const QString name = file_name_part(path);
    // Both tests ignore case: "/dvd/video_ts" matches by name, "menu.Ifo" by suffix.
    return name.toUpper() == "VIDEO_TS" || QFileInfo(name).suffix().toUpper() == "IFO";
}

// With no "/", lastIndexOf gives -1, so mid(0) returns the whole path; a trailing "/" gives an
// empty name.
QString file_name_part(const QString &path) { return path.mid(path.lastIndexOf('/') + 1); }

SliderSetting slider_from_range(const std::optional<video::ProcAmpRange> &range) {
    if (!range) return {};
    SliderSetting s;
    s.minimum = static_cast<int>(range->minimum);  // truncation toward zero
    s.maximum = static_cast<int>(range->maximum);
    // Equal bounds such as 0..0 keep those bounds, with value 0 and the slider disabled.
    if (s.minimum == s.maximum) return s;
    s.value = static_cast<int>(range->default_value);
    s.enabled = true;
    return s;
}

QString dvd_time_text(int hours, int minutes, int seconds) {
    return QString::asprintf("%d:%2.2d:%2.2d", hours, minutes, seconds);
}

DvdBalance dvd_balance(const DvdColorSettings &s) {
    // Picture-control units are hundredths of GStreamer's balance values (hue: degrees, 180 = 1).
    return {(s.brightness - 750) / 100.0f, s.contrast / 100.0f, static_cast<float>(s.hue),
            s.color_enable ? s.saturation / 100.0f : 0.0f};
}
