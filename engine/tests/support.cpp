#include "support.h"

#include <cmath>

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
