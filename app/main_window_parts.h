// The main window's answer to every operation the player asks of its other
// subsystems (player_parts.h). Operations of subsystems the window does not
// hold do nothing.
#pragma once

#include "effect_rack.h"
#include "main_window_controls.h"
#include "player_parts.h"
#include "waveform_gauge.h"

class MainWindowParts final : public PlayerParts {
public:
    MainWindowParts(const MainWindowControls &ui, WaveformGauge &gauge, Equalizer &equalizer, EffectRack &rack)
        : ui_(ui), gauge_(gauge), equalizer_(equalizer), rack_(rack) {}

    void CreatePluginHost() override {}
    void InitEqualizer() override { equalizer_.InitEqualizer(); }
    void CreateVisualizers() override {}
    void DrawEqCurve() override { equalizer_.DrawEqCurve(); }
    void SetMasterVolume(int) override {}

    void ReapplyEffects() override { rack_.ReapplyEffects(); }
    void SizeGauge() override { gauge_.SizeGauge(); }
    void BtnstartvisClick() override {}
    void StartScan(DWORD scan_channel) override { gauge_.StartScan(scan_channel); }

    bool HostPlaying() override { return false; }
    void SetStream(DWORD, DWORD, DWORD) override {}
    void StopStream() override {}

    void HidePluginFrame() override {}
    void DrawGauge(QWORD position) override { gauge_.DrawGauge(position); }
    void RepaintVisualizers() override;

    void ClosePlugin() override {}
    void AbortScan() override { gauge_.AbortScan(); }
    void FreeVisualizers() override {}
    void StopPlugin() override {}
    void FreePluginHost() override {}

private:
    const MainWindowControls &ui_;
    WaveformGauge &gauge_;
    Equalizer &equalizer_;
    EffectRack &rack_;
};
