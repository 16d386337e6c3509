// libbass_fx.so: tempo streams and the effect DSPs.
#include <cmath>

#include "bass_addons.h"
#include "core_link.h"
#include "dsp_effects.h"
#include "tempo_stage.h"

using namespace tw;

namespace {

// Keys of our effects among a channel's effects: "FX" and the type.
constexpr uint32_t effect_key(int type) { return 0x46580000u | static_cast<uint32_t>(type & 0xFFFF); }

// Both bounds are inclusive, and isfinite rejects NaN and the infinities before any comparison is
// made.
bool in_range(float value, float low, float high) { return std::isfinite(value) && value >= low && value <= high; }

// Runs fn(effect, record) on the channel's effect of `type`.
BOOL with_record(DWORD chan, int type, void *record, bool (*fn)(Effect &, void *)) {
    const AddonInterface *core = tw::core();
    // Without the core there is nowhere to record an error, so the call just fails.
    if (!core) return FALSE;
    // A null parameter record is refused with BASS_ERROR_ILLPARAM before any effect is looked up.
    if (!record) {
        core->set_error(BASS_ERROR_ILLPARAM);
        return FALSE;
    }
    // The effect is found by the same per-type key that BASS_FX_DSP_Set stored it under.
    return core->with_effect(chan, effect_key(type), fn, record);
}

// Carries the requested values into the stage callback through its void pointer. applied is set
// only when the callback finds a TempoStage, which separates a channel with no tempo stage from a
// failed lookup.
struct TempoChange {
    float tempo, rate, pitch;
    bool applied = false;
};

}  // namespace

extern "C" {

HSTREAM BASS_FX_TempoCreate(DWORD chan, DWORD flags) {
    const AddonInterface *core = tw::core();
    if (!core) return 0;
    ChannelFormat format{};
    if (!core->channel_format(chan, &format)) return 0;
    // Only a decode-only source channel is accepted; any other fails with BASS_ERROR_DECODE.
    if (!format.decode_only) {
        core->set_error(BASS_ERROR_DECODE);
        return 0;
    }
    // The stage is sized for the source's rate and channel count, read above.
    auto stage = std::make_unique<TempoStage>(format.rate, format.channels);
    // BASS_FX_FREESOURCE is removed from the flags handed to the core and passed as its own
    // boolean instead.
    return core->stream_from_channel(chan, std::move(stage), flags & ~static_cast<DWORD>(BASS_FX_FREESOURCE),
                                     (flags & BASS_FX_FREESOURCE) != 0);
}

BOOL BASS_FX_TempoSet(DWORD chan, float tempo, float rate, float pitch) {
    const AddonInterface *core = tw::core();
    if (!core) return FALSE;
    // BASS_FX_TEMPO_UNCHANGED for tempo or pitch, and 0 for rate, skip the range check because
    // they keep the current value; e.g. rate 0 with tempo 10 changes only the tempo.
    if ((tempo != BASS_FX_TEMPO_UNCHANGED && !in_range(tempo, -95, 5000)) ||
        (pitch != BASS_FX_TEMPO_UNCHANGED && !in_range(pitch, -60, 60)) || (rate != 0 && !in_range(rate, 100, 1e6f))) {
        core->set_error(BASS_ERROR_ILLPARAM);
        return FALSE;
    }
    TempoChange change{tempo, rate, pitch};
    // A lambda without captures converts to the plain function pointer that with_stage takes, so
    // the values travel through context instead.
    auto apply = [](Stage &stage, void *context) {
        auto *tempo_stage = dynamic_cast<TempoStage *>(&stage);
        auto &c = *static_cast<TempoChange *>(context);
        // A stage that is not a TempoStage is left alone, and applied stays false.
        if (!tempo_stage) return;
        tempo_stage->set(c.tempo == BASS_FX_TEMPO_UNCHANGED ? tempo_stage->tempo() : c.tempo,
                         c.rate == 0 ? tempo_stage->play_rate() : c.rate,
                         c.pitch == BASS_FX_TEMPO_UNCHANGED ? tempo_stage->pitch() : c.pitch);
        c.applied = true;
    };
    // A FALSE from with_stage is returned without setting another error here.
    if (!core->with_stage(chan, apply, &change)) return FALSE;
    if (!change.applied) {
        core->set_error(BASS_ERROR_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL BASS_FX_DSP_Set(DWORD chan, int type, int priority) {
    const AddonInterface *core = tw::core();
    if (!core) return FALSE;
    ChannelFormat format{};
    if (!core->channel_format(chan, &format)) return FALSE;
    // The effect receives the channel's rate and channel count once, when it is set, and sizes its
    // buffers from them.
    std::unique_ptr<Effect> effect = fx::make_dsp_effect(type, format.rate, format.channels);
    if (!effect) {
        // make_dsp_effect answers null for an unknown type.
        core->set_error(BASS_ERROR_ILLTYPE);
        return FALSE;
    }
    // Keyed by type, so Remove and the parameter calls find the effect again by that same type.
    return core->add_effect(chan, effect_key(type), std::move(effect), priority);
}

BOOL BASS_FX_DSP_Remove(DWORD chan, int type) {
    const AddonInterface *core = tw::core();
    return core ? core->remove_effect(chan, effect_key(type)) : FALSE;
}

BOOL BASS_FX_DSP_SetParameters(DWORD chan, int type, const void *par) {
    // The cast only carries the caller's const record through with_record's void pointer;
    // set_parameters takes it back as const and only reads it.
    return with_record(chan, type, const_cast<void *>(par),
                       [](Effect &e, void *record) { return e.set_parameters(record); });
}

BOOL BASS_FX_DSP_GetParameters(DWORD chan, int type, void *par) {
    // get_parameters copies the effect's record out into par.
    return with_record(chan, type, par, [](Effect &e, void *record) { return e.get_parameters(record); });
}

}  // extern "C"
