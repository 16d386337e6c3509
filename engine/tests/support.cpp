/*
 * Helpers for the engine tests: reading a decoding channel to its end, a sine STREAMPROC, sessions
 * that hold BASS_Init until their destructor calls BASS_Free, and the manual clock that advances
 * the "no sound" device and returns the frames it played. Delivered frames are derived from a
 * monitor capture by dropping the server's silent runs, and wait_delivered polls the capture until
 * enough are kept.
 */
#include "support.h"

#include <algorithm>
#include <cmath>

#include "bass_manual_clock.h"

// Reads blocks of 8192 floats (32768 bytes) until the channel returns -1 or 0, appending got / 4
// floats each time.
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
    // 8 bytes per stereo float frame. It returns the full length, so the stream never ends, and
    // the phase keeps growing without wrapping.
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
    // BASS_Init is called with TRUE passed to tw_manual_clock before it and FALSE after it.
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
    // Shrinks to the frames actually played; -1 gives an empty result.
    heard.resize(done == static_cast<DWORD>(-1) ? 0 : done * 2);
    return heard;
}

QWORD position_frames(DWORD channel) {
    BASS_CHANNELINFO info;
    if (!BASS_ChannelGetInfo(channel, &info)) return static_cast<QWORD>(-1);
    // Bytes per sample: 4 for float, 1 for 8-bit, else 2. Example: 16-bit stereo, 4 bytes per
    // frame.
    const QWORD sample = (info.flags & BASS_SAMPLE_FLOAT) ? 4 : (info.flags & BASS_SAMPLE_8BITS) ? 1 : 2;
    return BASS_ChannelGetPosition(channel) / (sample * info.chans);
}

size_t Delivered::before(size_t at) const {
    // `captured` is ascending, so lower_bound counts the kept frames before `at`.
    return static_cast<size_t>(std::lower_bound(captured.begin(), captured.end(), at) - captured.begin());
}

Delivered delivered(const std::vector<float> &captured, size_t from) {
    constexpr size_t kServerSilence = 16;
    const size_t frames = captured.size() / 2;
    Delivered out;
    for (size_t at = from; at < frames;) {
        size_t silent = at;
        while (silent < frames && captured[silent * 2] == 0.0f && captured[silent * 2 + 1] == 0.0f) ++silent;
        // A zero run of 16 or more frames is dropped whole; a shorter run is kept.
        if (silent - at >= kServerSilence) {
            at = silent;
            continue;
        }
        // The end is at + 1 at least, so a frame that is not silent is copied alone and the loop
        // always advances.
        for (const size_t end = std::max(silent, at + 1); at < end && at < frames; ++at) {
            out.samples.insert(out.samples.end(), {captured[at * 2], captured[at * 2 + 1]});
            out.captured.push_back(at);
        }
    }
    return out;
}

Delivered wait_delivered(const MonitorCapture &capture, size_t from, size_t frames) {
    // Measured in total captured frames: 20 s past `from`.
    const size_t give_up = from + 20 * MonitorCapture::kRate;
    for (int step = 0;; ++step) {
        capture.wait(0.05);
        const auto captured = capture.samples();
        auto got = delivered(captured, from);
        if (got.captured.size() >= frames || captured.size() / 2 >= give_up || step == 400) return got;
    }
}

size_t ManualClockSession::buffered_frames() const {
    BASS_INFO info;
    // Latency in ms to frames at 44100: 60 ms gives 2646 frames.
    return BASS_GetInfo(&info) ? static_cast<size_t>(info.latency) * 44100 / 1000 : 0;
}
