// Small rules of the video window that need no window: which files it
// lists, which choice opens the DVD page, the name shown for a file, and how
// a picture control's range becomes its slider.
#pragma once

#include <QString>
#include <optional>

#include "dvd_color_settings.h"
#include "filter_graph.h"

// The file list's and open dialog's filter ("Description|*.ext;...|..."): the usual video kinds, and in the
// first group also Matroska, WebM, Ogg video, M4V and MPEG transport streams.
QString video_file_filter();

// A chosen "VIDEO_TS" (any case) or an .ifo file opens the DVD page.
bool opens_dvd(const QString &path);

// The name shown for a file: the text after its last "/".
QString file_name_part(const QString &path);

// A picture control's slider: its range's bounds and default truncated toward zero; equal bounds, or no range
// (the renderer could not tell one), leave it disabled.
struct SliderSetting {
    int minimum = 0, maximum = 0, value = 0;
    bool enabled = false;
    bool operator==(const SliderSetting &) const = default;
};
SliderSetting slider_from_range(const std::optional<video::ProcAmpRange> &range);

// The DVD time as shown: hours, then minutes and seconds in two digits ("1:02:03").
QString dvd_time_text(int hours, int minutes, int seconds);

// The DVD picture's colour settings as picture-control values (the units of ProcAmpControlRange): brightness 750 is
// neutral and 10000 steps make the whole range; contrast and saturation 10000 are neutral; hue in degrees; colour off
// is saturation 0. Sharpness and gamma have no control and change nothing.
struct DvdBalance {
    float brightness, contrast, hue, saturation;
};
DvdBalance dvd_balance(const DvdColorSettings &settings);
