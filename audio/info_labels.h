// The information labels of the current stream: file name, stream type,
// "Stereo" or "Mono", length, bit rate and sample rate.
#pragma once

class QLabel;

struct InfoLabels {
    QLabel *Labelname = nullptr;
    QLabel *labelctype = nullptr;
    QLabel *labelchans = nullptr;
    QLabel *labeltime = nullptr;
    QLabel *labelbitrate = nullptr;
    QLabel *labelfreq = nullptr;
};
