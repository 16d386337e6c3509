// The main window's answer to every operation the player asks of its other
// subsystems (player_parts.h). Operations of subsystems the window does not
// hold do nothing.
#pragma once

#include "effect_rack.h"
#include "master_volume.h"
#include "player_parts.h"
#include "visualizers.h"
#include "waveform_gauge.h"

class MainWindowParts final : public PlayerParts {
public:
    MainWindowParts(WaveformGauge &gauge, Equalizer &equalizer, EffectRack &rack, Visualizers &visualizers,
                    TMasterVolumeController &master_volume)
        : gauge_(gauge), equalizer_(equalizer), rack_(rack), visualizers_(visualizers), master_volume_(master_volume) {}

    void CreatePluginHost() override {}
    void InitEqualizer() override { equalizer_.InitEqualizer(); }
    void CreateVisualizers() override { visualizers_.CreateVisualizers(); }
    void DrawEqCurve() override { equalizer_.DrawEqCurve(); }
    void SetMasterVolume(int volume) override { master_volume_.SetVolume(volume); }

    void ReapplyEffects() override { rack_.ReapplyEffects(); }
    void SizeGauge() override { gauge_.SizeGauge(); }
    void BtnstartvisClick() override {}
    void StartScan(DWORD scan_channel) override { gauge_.StartScan(scan_channel); }

    bool HostPlaying() override { return false; }
    void SetStream(DWORD, DWORD, DWORD) override {}
    void StopStream() override {}

    void HidePluginFrame() override {}
    void DrawGauge(QWORD position) override { gauge_.DrawGauge(position); }
    void RepaintVisualizers() override { visualizers_.RepaintVisualizers(); }

    void ClosePlugin() override {}
    void AbortScan() override { gauge_.AbortScan(); }
    void FreeVisualizers() override { visualizers_.FreeVisualizers(); }
    void StopPlugin() override {}
    void FreePluginHost() override {}

private:
    WaveformGauge &gauge_;
    Equalizer &equalizer_;
    EffectRack &rack_;
    Visualizers &visualizers_;
    TMasterVolumeController &master_volume_;
};
