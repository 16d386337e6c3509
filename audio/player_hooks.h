// Operations of parts that arrive later (effects, equalizer, gauge, scan,
// plug-in visualization), called by the player at their points. Each does
// nothing until its part sets it.
#pragma once

#include <functional>

#include "bass.h"

struct PlayerHooks {
    std::function<void()> ReapplyEffects = [] {};
    std::function<void()> column_size_rule = [] {};       // sizes the waveform gauge
    std::function<void(DWORD)> start_scan = [](DWORD) {};  // TScanThread on the scan channel
    std::function<void()> BtnstartvisClick = [] {};       // starts the plug-in visualization
    std::function<void(DWORD, DWORD, DWORD)> SetStream = [](DWORD, DWORD, DWORD) {};  // to the plug-in host
    std::function<bool()> host_playing = [] { return false; };  // the plug-in host is in plmPlaying
    std::function<void()> StopStream = [] {};
    std::function<void()> hide_plugin_frame = [] {};      // the plug-in's empty frame (timer step 1)
    std::function<void()> draw_gauge = [] {};             // DrawWaveform, DrawPosition, repaint PB
    std::function<void()> repaint_visualizers = [] {};
};
