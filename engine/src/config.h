// Engine-wide settings of BASS_SetConfig. Written by any thread, read
// lock-free by the mixer and the channels.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "bass.h"

namespace tw {

struct Config {
    std::atomic<DWORD> buffer_ms{500};      // playback buffer of new channels
    std::atomic<DWORD> update_period_ms{100};
    std::atomic<bool> float_dsp{false};
    std::atomic<DWORD> stream_volume{10000};
    std::atomic<DWORD> music_volume{10000};
    std::atomic<DWORD> net_timeout_ms{5000};
    // 3 s: a station's usual 64 KB burst for new listeners fills three quarters of it.
    std::atomic<DWORD> net_buffer_ms{3000};
    std::atomic<DWORD> net_prebuf_percent{75};
    std::atomic<bool> net_playlist{false};
    std::atomic<DWORD> fx_option{0};

    // The agent text is handed over by address and copied.
    std::mutex text_mutex;
    std::string net_agent;
    // The proxy text stays the caller's: read at each connection, so the
    // caller may change it in place. Null: direct connection.
    std::atomic<const char *> net_proxy{nullptr};
};

Config &config();

}  // namespace tw
