// The player state shared by the main window's subsystems: the current
// stream, its waveform scan channel, its information and the float flag
// every stream is created with. GUI thread only.
#pragma once

#include <QString>

#include "bass.h"

struct PlayerState {
    DWORD CurrentChannel = 0;
    DWORD ScanChannel = 0;
    BASS_CHANNELINFO ChannelInfo{};
    QString CurrentFile;
    DWORD FloatFlag = 0;  // BASS_SAMPLE_FLOAT when the output takes float streams
    bool VisStarted = false;
};
