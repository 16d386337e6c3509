// What the player asks of the main window's other subsystems (effects,
// equalizer, visualizers, waveform gauge and scan, plug-in host, master
// volume), at fixed points of opening a file, of the transport and its
// 500 ms tick, and of the window's life cycle. The main window answers
// every operation explicitly (app/main_window_parts); tests put a recording
// implementation in its place.
#pragma once

#include "bass.h"

class PlayerParts {
public:
    virtual ~PlayerParts() = default;

    // FormShow, in this order between placing the window and enabling the timers.
    virtual void CreatePluginHost() = 0;
    virtual void InitEqualizer() = 0;
    virtual void CreateVisualizers() = 0;
    virtual void DrawEqCurve() = 0;
    virtual void SetMasterVolume(int volume) = 0;  // the volume slider's value

    // The finishing operation of opening a file, in its order.
    virtual void ReapplyEffects() = 0;
    virtual void SizeGauge() = 0;  // the gauge's column size rule: ColumnBytes
    virtual void BtnstartvisClick() = 0;  // starts the plug-in visualization (first file only)
    virtual void StartScan(DWORD scan_channel) = 0;  // a TScanThread on the scan channel

    // The plug-in host's stream (Play, Restart, the tick, opening, closing).
    virtual bool HostPlaying() = 0;  // the host is in plmPlaying
    virtual void SetStream(DWORD channel, DWORD freq, DWORD chans) = 0;
    virtual void StopStream() = 0;

    // The 500 ms tick.
    virtual void HidePluginFrame() = 0;  // the plug-in's empty frame window
    virtual void DrawGauge(QWORD position) = 0;  // DrawWaveform, DrawPosition, repaint of PB

    // Repaints PaintFramer, PaintFramel and PaintFrame: their last frames go.
    virtual void RepaintVisualizers() = 0;
    // The video window takes over: the waveform gauge shows black.
    virtual void BlackenGauge() = 0;

    // FormCloseQuery, after StopStream; only when the visualization was started.
    virtual void ClosePlugin() = 0;
    // FormClose, in this order around the timers and the channels.
    virtual void AbortScan() = 0;  // ColumnBytes 0 and ScanAbort; frees the gauge bitmap
    virtual void FreeVisualizers() = 0;
    virtual void StopPlugin() = 0;  // only when the visualization was started
    virtual void FreePluginHost() = 0;
};
