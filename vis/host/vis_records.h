// What the visualization host and the plug-in driver hand each other: the
// stream's attributes, the module's wants, the plug-in window's report, the
// message codes, and the layout of the shared frame record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "PluginCtrl.h"
#include "twwin.h"

struct TChannelAttrb {
    std::string Title;
    uint32_t SampleRate = 0;
    uint32_t Bitrate = 0;
    uint32_t LengthMs = 0;
    uint16_t Channels = 0;
};

struct TVisModuleInfo {
    uint32_t LatencyMs = 0;
    uint32_t DelayMs = 0;
    uint32_t SpectrumNch = 0;  // 0, 1, or 2 and more (counts as 2)
    uint32_t WaveformNch = 0;
};

struct TVisDriveThreadInfo {
    uint32_t ThreadId = 0;  // the drawer thread (a layer thread id)
    HWND VisHandle = nullptr;
    HWND ChildHandle = nullptr;
    uint8_t InFrame = 0;
    int32_t OffsetX = 0;
    int32_t OffsetY = 0;
    int32_t WidthAdjust = 0;
    int32_t HeightAdjust = 0;
};

// The message between host and driver ("WM_SendingData"): the code in wParam.
constexpr const char *kVisMessageName = "WM_SendingData";
enum VisMessageCode : WPARAM {
    VIS_CMD_RENDER = 10,       // data thread to drawer thread: a frame waits
    VIS_CMD_MODE = 81,         // host to drawer thread: PlayerMode changed (lParam 4)
    VIS_EVT_MODULE_INFO = 55,  // drawer thread to message window: lParam a TVisModuleInfo *
    VIS_EVT_WINDOW = 60,       // drawer thread to message window: lParam a TVisDriveThreadInfo *, or 0: failed
    VIS_EVT_CLOSED = 70,       // drawer thread to message window: the plug-in window is going
};

// TVisSharedRecord: the shared block "VisOutSharedMemory", little-endian 32-bit fields.
namespace vis_record {
constexpr size_t kSize = 2600;
constexpr size_t kPlayerMode = 0;
constexpr size_t kReady = 280;  // 1: a frame waits; data thread sets, drawer thread clears
constexpr size_t kSampleRate = 284;
constexpr size_t kChannels = 288;
constexpr size_t kOutputTimeMs = 292;
constexpr size_t kData = 296;  // spectrum rows, then waveform rows, 576 bytes each, packed
constexpr size_t kRow = 576;
constexpr const char *kName = "VisOutSharedMemory";
}  // namespace vis_record

// Where the host's and the driver's message boxes go (text, caption); the
// program shows them on the GUI thread, tests record them. Called from any
// thread; never waits for the box.
using VisErrorSink = std::function<void(const std::string &text, const std::string &caption)>;
