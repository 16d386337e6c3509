#include "support.h"

#include <cmath>

#include "bass_manual_clock.h"

std::vector<float> decode_all(DWORD channel) {
    std::vector<float> all;
    std::vector<float> block(8192);
    while (true) {
        DWORD got = BASS_ChannelGetData(channel, block.data(), static_cast<DWORD>(block.size() * 4) | BASS_DATA_FLOAT);
        if (got == static_cast<DWORD>(-1) || got == 0) break;
        all.insert(all.end(), block.begin(), block.begin() + got / 4);
    }
    return all;
}

DWORD sine_proc(HSTREAM, void *buffer, DWORD length, void *user) {
    auto *sine = static_cast<Sine *>(user);
    auto *s = static_cast<float *>(buffer);
    for (DWORD i = 0; i < length / 8; ++i) {
        s[2 * i] = s[2 * i + 1] = static_cast<float>(0.25 * std::sin(sine->phase));
        sine->phase += 2 * M_PI * sine->freq / 44100;
    }
    return length;
}

EngineSession::EngineSession(int device) : ok_(BASS_Init(device, 44100, 0, nullptr, nullptr) != 0) {}
EngineSession::~EngineSession() {
    if (ok_) BASS_Free();
}

ManualClockSession::ManualClockSession() {
    tw_manual_clock(TRUE);
    ok_ = BASS_Init(0, 44100, 0, nullptr, nullptr) != 0;
    tw_manual_clock(FALSE);
}
ManualClockSession::~ManualClockSession() {
    if (ok_) BASS_Free();
}

std::vector<float> ManualClockSession::advance(size_t frames) {
    std::vector<float> heard(frames * 2);
    DWORD done = tw_clock_advance(static_cast<DWORD>(frames), heard.data());
    heard.resize(done == static_cast<DWORD>(-1) ? 0 : done * 2);
    return heard;
}

QWORD position_frames(DWORD channel) {
    BASS_CHANNELINFO info;
    if (!BASS_ChannelGetInfo(channel, &info)) return static_cast<QWORD>(-1);
    const QWORD sample = (info.flags & BASS_SAMPLE_FLOAT) ? 4 : (info.flags & BASS_SAMPLE_8BITS) ? 1 : 2;
    return BASS_ChannelGetPosition(channel) / (sample * info.chans);
}
