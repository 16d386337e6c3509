// The main window's answer to every operation the player asks of its other
// subsystems (player_parts.h). Operations of subsystems the window does not
// hold do nothing.
#pragma once

#include "main_window_controls.h"
#include "player_parts.h"

class MainWindowParts final : public PlayerParts {
public:
    explicit MainWindowParts(const MainWindowControls &ui) : ui_(ui) {}

    void CreatePluginHost() override {}
    void InitEqualizer() override {}
    void CreateVisualizers() override {}
    void DrawEqCurve() override {}
    void SetMasterVolume(int) override {}

    void ReapplyEffects() override {}
    void SizeGauge() override {}
    void BtnstartvisClick() override {}
    void StartScan(DWORD) override {}

    bool HostPlaying() override { return false; }
    void SetStream(DWORD, DWORD, DWORD) override {}
    void StopStream() override {}

    void HidePluginFrame() override {}
    void DrawGauge(QWORD) override {}
    void RepaintVisualizers() override;

    void ClosePlugin() override {}
    void AbortScan() override {}
    void FreeVisualizers() override {}
    void StopPlugin() override {}
    void FreePluginHost() override {}

private:
    const MainWindowControls &ui_;
};
