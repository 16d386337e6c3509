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
    MainWindowParts(const MainWindowControls &ui, WaveformGauge &gauge, EffectRack &rack)
        : ui_(ui), gauge_(gauge), rack_(rack) {}

    void CreatePluginHost() override {}
    void InitEqualizer() override {}
    void CreateVisualizers() override {}
    void DrawEqCurve() override {}
    void SetMasterVolume(int) override {}

    void ReapplyEffects() override { rack_.reapply_effects(); }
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
    EffectRack &rack_;
};
