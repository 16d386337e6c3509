// The main window's answer to every operation the player asks of its other
// subsystems (player_parts.h). Operations of subsystems the window does not
// hold do nothing.
#pragma once

#include "effect_rack.h"
#include "master_volume.h"
#include "player_parts.h"
#include "plugin_visualization.h"
#include "visualizers.h"
#include "waveform_gauge.h"

class MainWindowParts final : public PlayerParts {
public:
    MainWindowParts(WaveformGauge &gauge, Equalizer &equalizer, EffectRack &rack, Visualizers &visualizers,
                    TMasterVolumeController &master_volume, PluginVisualization &plugin)
        : gauge_(gauge),
          equalizer_(equalizer),
          rack_(rack),
          visualizers_(visualizers),
          master_volume_(master_volume),
          plugin_(plugin) {}

    void CreatePluginHost() override { plugin_.CreatePluginHost(); }
    void InitEqualizer() override { equalizer_.InitEqualizer(); }
    void CreateVisualizers() override { visualizers_.CreateVisualizers(); }
    void DrawEqCurve() override { equalizer_.DrawEqCurve(); }
    void SetMasterVolume(int volume) override { master_volume_.SetVolume(volume); }

    void ReapplyEffects() override { rack_.ReapplyEffects(); }
    void SizeGauge() override { gauge_.SizeGauge(); }
    void BtnstartvisClick() override { plugin_.BtnstartvisClick(); }
    void StartScan(DWORD scan_channel) override { gauge_.StartScan(scan_channel); }

    bool HostPlaying() override { return plugin_.HostPlaying(); }
    void SetStream(DWORD channel, DWORD freq, DWORD chans) override { plugin_.SetStream(channel, freq, chans); }
    void StopStream() override { plugin_.StopStream(); }

    void HidePluginFrame() override { plugin_.HidePluginFrame(); }
    void DrawGauge(QWORD position) override { gauge_.DrawGauge(position); }
    void RepaintVisualizers() override { visualizers_.RepaintVisualizers(); }
    void BlackenGauge() override { gauge_.Blacken(); }

    // The close goes on whatever the plug-in does: the feed stopped before this, and the plug-in
    // is stopped once, at FormClose (no restart with empty attributes just before).
    void ClosePlugin() override {}
    void AbortScan() override { gauge_.AbortScan(); }
    void FreeVisualizers() override { visualizers_.FreeVisualizers(); }
    void StopPlugin() override { plugin_.StopPlugin(); }
    void FreePluginHost() override { plugin_.FreePluginHost(); }

private:
    WaveformGauge &gauge_;
    Equalizer &equalizer_;
    EffectRack &rack_;
    Visualizers &visualizers_;
    TMasterVolumeController &master_volume_;
    PluginVisualization &plugin_;
};
