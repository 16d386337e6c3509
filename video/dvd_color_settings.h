// The DVD picture's seven colour settings, as the picture window keeps them
// and the DVD page applies them.
#pragma once

// The DVD picture's colour settings, in the units of its controls.
struct DvdColorSettings {
    int brightness = 750, contrast = 10000, hue = 0, saturation = 10000, sharpness = 5, gamma = 1;
    bool color_enable = true;
    bool operator==(const DvdColorSettings &) const = default;
};
