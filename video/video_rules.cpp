#include "video_rules.h"

#include <QFileInfo>

QString video_file_filter() {
    return "Local Video Files |*.avi;*.mpg;*.mpeg;*.dat;*.wmv;*.mov;*.vob;*.ifo;*.asf;*.wmv;*.mp4;*.mpe;*.div;*.divx;"
           "*.xvid;*.mkv;*.webm;*.ogv;*.m4v;*.ts|Video For Windows (*.avi)|*.avi|Windows Media "
           "(*.wmv/*.asf)|*.wmv;*.asf|"
           "Video CD (*.dat)|*.dat|MPEG Video (*.mpg/*.mpeg/*.mpe)|*.mpg;*.mpeg;*.mpe|DVD Video Object (*.vob/*.ifo)|"
           "*.vob;*.ifo|MPEG 4 Video (*.mp4/*.div/*.divx/*.xvid)|*.mp4;*.div;*.divx;*.xvid|Quick Time (*.mov)|*.mov";
}

bool opens_dvd(const QString &path) {
    const QString name = file_name_part(path);
    return name.toUpper() == "VIDEO_TS" || QFileInfo(name).suffix().toUpper() == "IFO";
}

QString file_name_part(const QString &path) { return path.mid(path.lastIndexOf('/') + 1); }

SliderSetting slider_from_range(const std::optional<video::ProcAmpRange> &range) {
    if (!range) return {};
    SliderSetting s;
    s.minimum = static_cast<int>(range->minimum);  // truncation toward zero
    s.maximum = static_cast<int>(range->maximum);
    if (s.minimum == s.maximum) return s;
    s.value = static_cast<int>(range->default_value);
    s.enabled = true;
    return s;
}
