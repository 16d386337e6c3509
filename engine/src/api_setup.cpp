// Set-up entry points: configuration, the output device, global transport;
// and the manual clock of the "no sound" device, for tests and tools.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "bass_diagnostics.h"
#include "bass_manual_clock.h"

#include "config.h"
#include "engine.h"
#include "error.h"

using namespace tw;

namespace {

// The version number BASS_GetVersion reports.
constexpr DWORD kVersion = 0x02030001;

// Copies a text handed over by address (0 clears it).
void store_text(std::string &target, DWORD_PTR address) {
    // text_mutex also guards net_request's copy of the agent, so a connection never reads the text
    // while it is being replaced.
    std::lock_guard lock(config().text_mutex);
    target = address ? reinterpret_cast<const char *>(address) : "";
}

DWORD_PTR text_address(const std::string &text) {
    std::lock_guard lock(config().text_mutex);
    // Empty text is reported as 0, mirroring store_text, where an address of 0 clears the text.
    return text.empty() ? 0 : reinterpret_cast<DWORD_PTR>(text.c_str());
}

}  // namespace

extern "C" {

BOOL BASS_SetConfig(DWORD option, DWORD_PTR value) {
    Config &c = config();
    // Numeric options use the value cut to 32 bits. The text options read value as an address, at
    // full pointer width.
    const auto v = static_cast<DWORD>(value);
    switch (option) {
    // Out-of-range values are clamped rather than refused. For example, 3 becomes 10 and 9000
    // becomes 5000.
    case BASS_CONFIG_BUFFER: c.buffer_ms = std::clamp<DWORD>(v, 10, 5000); break;
    case BASS_CONFIG_UPDATEPERIOD: c.update_period_ms = std::clamp<DWORD>(v, 5, 100); break;
    // Volumes are only capped at the top, so 12000 is stored as 10000.
    case BASS_CONFIG_GVOL_STREAM: c.stream_volume = std::min<DWORD>(v, 10000); break;
    case BASS_CONFIG_GVOL_MUSIC: c.music_volume = std::min<DWORD>(v, 10000); break;
    case BASS_CONFIG_FLOATDSP: c.float_dsp = v != 0; break;
    case BASS_CONFIG_NET_TIMEOUT: c.net_timeout_ms = v; break;
    case BASS_CONFIG_NET_BUFFER: c.net_buffer_ms = std::clamp<DWORD>(v, 1000, 60000); break;
    case BASS_CONFIG_NET_PREBUF: c.net_prebuf_percent = std::min<DWORD>(v, 100); break;
    case BASS_CONFIG_NET_AGENT: store_text(c.net_agent, value); break;
    // The pointer itself is stored, not a copy of the text. net_request reads it at each
    // connection, so the caller's text must stay valid while it is set.
    case BASS_CONFIG_NET_PROXY: c.net_proxy = reinterpret_cast<const char *>(value); break;
    case BASS_CONFIG_NET_PLAYLIST: c.net_playlist = v != 0; break;
    case BASS_CONFIG_FX_OPTION: c.fx_option = v; break;
    // Accepted for compatibility; they change nothing here.
    case BASS_CONFIG_GVOL_SAMPLE:
    case BASS_CONFIG_CURVE_VOL:
    case BASS_CONFIG_CURVE_PAN:
    case BASS_CONFIG_3DALGORITHM:
    case BASS_CONFIG_PAUSE_NOPLAY:
    case BASS_CONFIG_NET_PASSIVE: break;
    // Options this build does not know give BASS_ERROR_ILLTYPE, while the accepted-but-ignored
    // options above succeed.
    default: return fail(BASS_ERROR_ILLTYPE);
    }
    return succeed();
}

DWORD_PTR BASS_GetConfig(DWORD option) {
    Config &c = config();
    switch (option) {
    case BASS_CONFIG_BUFFER: return succeed<DWORD_PTR>(c.buffer_ms);
    case BASS_CONFIG_UPDATEPERIOD: return succeed<DWORD_PTR>(c.update_period_ms);
    case BASS_CONFIG_GVOL_STREAM: return succeed<DWORD_PTR>(c.stream_volume);
    case BASS_CONFIG_GVOL_MUSIC: return succeed<DWORD_PTR>(c.music_volume);
    case BASS_CONFIG_FLOATDSP: return succeed<DWORD_PTR>(c.float_dsp ? 1 : 0);
    case BASS_CONFIG_NET_TIMEOUT: return succeed<DWORD_PTR>(c.net_timeout_ms);
    case BASS_CONFIG_NET_BUFFER: return succeed<DWORD_PTR>(c.net_buffer_ms);
    case BASS_CONFIG_NET_PREBUF: return succeed<DWORD_PTR>(c.net_prebuf_percent);
    case BASS_CONFIG_NET_AGENT: return succeed(text_address(c.net_agent));
    case BASS_CONFIG_NET_PROXY: return succeed(reinterpret_cast<DWORD_PTR>(c.net_proxy.load()));
    case BASS_CONFIG_NET_PLAYLIST: return succeed<DWORD_PTR>(c.net_playlist ? 1 : 0);
    case BASS_CONFIG_FX_OPTION: return succeed<DWORD_PTR>(c.fx_option);
    // Unknown options return all bits set, together with BASS_ERROR_ILLTYPE.
    default: return fail<DWORD_PTR>(BASS_ERROR_ILLTYPE, static_cast<DWORD_PTR>(-1));
    }
}

DWORD BASS_GetVersion(void) { return succeed<DWORD>(kVersion); }

const char *BASS_GetDeviceDescription(DWORD device) {
    switch (device) {
    // Only two devices exist: 0, which produces no sound, and 1, the sound server.
    case 0: return succeed<const char *>("No sound");
    case 1: return succeed<const char *>("Default output (sound server)");
    default: return fail<const char *>(BASS_ERROR_DEVICE, nullptr);
    }
}

int BASS_ErrorGetCode(void) { return last_error(); }

BOOL BASS_Init(int device, DWORD freq, DWORD flags, void *, const void *) {
    Engine &engine = Engine::get();
    // setup_mutex serializes this with the other set-up calls. The window and class parameters are
    // unnamed and ignored.
    std::lock_guard lock(engine.setup_mutex());
    int error = engine.init(device, freq, flags);
    return error == BASS_OK ? succeed() : fail(error);
}

BOOL BASS_SetDevice(DWORD device) {
    Engine &engine = Engine::get();
    std::lock_guard lock(engine.setup_mutex());
    if (!engine.initialized()) return fail(BASS_ERROR_INIT);
    // Switching devices is not supported: only the device already in use is accepted.
    return static_cast<int>(device) == engine.device() ? succeed() : fail(BASS_ERROR_DEVICE);
}

DWORD BASS_GetDevice(void) {
    Engine &engine = Engine::get();
    std::lock_guard lock(engine.setup_mutex());
    if (!engine.initialized()) return fail<DWORD>(BASS_ERROR_INIT, static_cast<DWORD>(-1));
    return succeed(static_cast<DWORD>(engine.device()));
}

BOOL BASS_Free(void) {
    Engine &engine = Engine::get();
    // Collecting shared references before engine.free keeps each channel object alive, so its
    // syncs can still run after the engine is freed.
    std::vector<std::shared_ptr<Channel>> freed;
    {
        std::lock_guard lock(engine.setup_mutex());
        if (!engine.initialized()) return fail(BASS_ERROR_INIT);
        engine.handles().for_each([&](HandleObject &object) {
            // engine.channel resolves only channels, so effect handles are passed over.
            if (auto channel = engine.channel(object.handle())) freed.push_back(std::move(channel));
        });
        engine.free();
    }
    // Their BASS_SYNC_FREE syncs, each exactly once (those the mixer thread
    // did not run before it stopped): after the engine's threads are gone,
    // and without the set-up lock, since a sync may call any entry point.
    for (auto &channel : freed) channel->run_fired_syncs();
    return succeed();
}

void *BASS_GetDSoundObject(DWORD) { return fail<void *>(BASS_ERROR_NOTAVAIL, nullptr); }

BOOL BASS_GetInfo(BASS_INFO *info) {
    Engine &engine = Engine::get();
    if (!info) return fail(BASS_ERROR_ILLPARAM);
    std::lock_guard lock(engine.setup_mutex());
    bool ok = engine.on_mixer([&](Mixer &m) {
        *info = BASS_INFO{};
        info->minrate = 8000;
        info->maxrate = 192000;
        info->minbuf = 60;
        info->dsver = 9;
        // Integer division rounds the latency down, for example 1024 frames at 48000 Hz gives
        // 1024000 / 48000 = 21 ms.
        info->latency = static_cast<DWORD>(m.output().latency_frames() * 1000 / m.rate());
        info->initflags = engine.init_flags();
        info->speakers = 2;
        info->freq = m.rate();
    });
    return ok ? succeed() : fail(BASS_ERROR_INIT);
}

BOOL BASS_Update(void) {
    bool ok = Engine::get().on_mixer([](Mixer &m) { m.wake_feeder(); });
    return ok ? succeed() : fail(BASS_ERROR_INIT);
}

float BASS_GetCPU(void) {
    // With no mixer the result is 0.0, and it is still reported as success.
    return succeed(Engine::get().with_mixer([](Mixer &m) { return m.cpu_percent(); }, 0.0f));
}

BOOL BASS_Start(void) {
    Engine &engine = Engine::get();
    std::lock_guard lock(engine.setup_mutex());
    bool ok = engine.on_mixer([](Mixer &m) { m.set_running(true, false); });
    return ok ? succeed() : fail(BASS_ERROR_INIT);
}

BOOL BASS_Stop(void) {
    Engine &engine = Engine::get();
    std::lock_guard lock(engine.setup_mutex());
    if (!engine.initialized()) return fail(BASS_ERROR_INIT);
    engine.handles().for_each([](HandleObject &object) {
        // Every handle that is not an effect is treated as a channel. All channels are stopped
        // before the mixer is halted.
        if (object.kind() != ObjectKind::Effect) static_cast<Channel &>(object).stop();
    });
    // The result is not checked here, because initialization was checked above while holding the
    // same lock.
    engine.on_mixer([](Mixer &m) { m.set_running(false, true); });
    return succeed();
}

BOOL BASS_Pause(void) {
    Engine &engine = Engine::get();
    std::lock_guard lock(engine.setup_mutex());
    bool ok = engine.on_mixer([](Mixer &m) { m.set_running(false, false); });
    return ok ? succeed() : fail(BASS_ERROR_INIT);
}

BOOL BASS_SetVolume(DWORD volume) {
    if (volume > 100) return fail(BASS_ERROR_ILLPARAM);
    // The 0 to 100 range maps to a factor of 0 to 1, so 50 becomes 0.5. BASS_GetVolume rounds the
    // factor back to 50.
    bool ok = Engine::get().on_mixer([&](Mixer &m) { m.set_master_volume(volume / 100.0f); });
    return ok ? succeed() : fail(BASS_ERROR_INIT);
}

DWORD BASS_GetVolume(void) {
    DWORD volume = Engine::get().with_mixer(
        [](Mixer &m) { return static_cast<DWORD>(std::lround(m.master_volume() * 100)); }, static_cast<DWORD>(-1));
    // with_mixer returns the all-bits-set fallback only when it had no mixer, so that value means
    // the engine is not initialized.
    return volume == static_cast<DWORD>(-1) ? fail<DWORD>(BASS_ERROR_INIT, volume) : succeed(volume);
}

QWORD tw_underruns(void) {
    const QWORD underruns = Engine::get().with_mixer([](Mixer &m) { return QWORD{m.underruns()}; }, static_cast<QWORD>(-1));
    return underruns == static_cast<QWORD>(-1) ? fail<QWORD>(BASS_ERROR_INIT, underruns) : succeed(underruns);
}

DWORD tw_block_times(float *ms, DWORD count) {
    std::vector<float> times;
    if (!Engine::get().on_mixer([&](Mixer &m) { times = m.block_times(); }))
        return fail<DWORD>(BASS_ERROR_INIT, static_cast<DWORD>(-1));
    // The newest times are copied, from the end of the list. For example, with 10 times and a
    // count of 4, the last 4 are copied. A null ms copies none and returns 0.
    const size_t n = std::min<size_t>(times.size(), ms ? count : 0);
    std::copy(times.end() - static_cast<std::ptrdiff_t>(n), times.end(), ms);
    return succeed(static_cast<DWORD>(n));
}

BOOL tw_manual_clock(BOOL manual) {
    Engine::get().set_manual_clock(manual != 0);
    return succeed();
}

DWORD tw_clock_advance(DWORD frames, float *heard) {
    constexpr DWORD kFailed = static_cast<DWORD>(-1);
    // Held by shared ownership, without engine locks: the engine's threads,
    // which this call waits for, may take any of them meanwhile.
    std::shared_ptr<ManualClock> clock = Engine::get().manual_clock();
    if (!clock) return fail<DWORD>(BASS_ERROR_INIT, kFailed);
    const int64_t consumed = clock->advance(frames, heard);
    // kTimedOut is checked before the general negative case, so a timeout is not reported as
    // BASS_ERROR_INIT.
    if (consumed == ManualClock::kTimedOut) return fail<DWORD>(BASS_ERROR_TIMEOUT, kFailed);
    if (consumed < 0) return fail<DWORD>(BASS_ERROR_INIT, kFailed);
    return succeed(static_cast<DWORD>(consumed));
}

}  // extern "C"
