// Effects set on channels: the parametric equalizer band.
#include "engine.h"
#include "error.h"
#include "param_eq.h"

using namespace tw;

namespace {

// The object behind an HFX: the effect and the channel it is set on.
class FxObject final : public HandleObject {
public:
    // The channel is held weakly, so an HFX does not keep its channel alive. The effect is shared
    // with the channel's chain, and dsp_id is what removal passes to remove_dsp.
    FxObject(std::weak_ptr<Channel> channel, std::shared_ptr<Effect> effect, DWORD dsp_id)
        : HandleObject(ObjectKind::Effect), channel(std::move(channel)), effect(std::move(effect)), dsp_id(dsp_id) {}
    std::weak_ptr<Channel> channel;
    std::shared_ptr<Effect> effect;
    DWORD dsp_id;
};

// Fails with BASS_ERROR_HANDLE when the handle is unknown, is not an effect, belongs to a channel
// that is gone, or the channel no longer holds the effect.
template <class F>
BOOL with_fx(HFX handle, F f) {
    auto fx = Engine::get().handles().find_as<FxObject>(handle, ObjectKind::Effect);
    auto channel = fx ? fx->channel.lock() : nullptr;
    if (!channel) return fail(BASS_ERROR_HANDLE);
    return channel->with_effect(fx->effect.get(), f) ? succeed() : fail(BASS_ERROR_HANDLE);
}

}  // namespace

extern "C" {

HFX BASS_ChannelSetFX(DWORD handle, DWORD type, DWORD priority) {
    Engine &engine = Engine::get();
    auto channel = engine.channel(handle);
    if (!channel) return fail<HFX>(BASS_ERROR_HANDLE, 0);
    // The parametric equalizer is the only effect type; every other type gives
    // BASS_ERROR_NOTAVAIL.
    if (type != BASS_FX_PARAMEQ) return fail<HFX>(BASS_ERROR_NOTAVAIL, 0);
    auto effect = std::make_shared<ParamEq>();
    DWORD dsp = channel->add_effect(effect, static_cast<int>(priority));
    if (!dsp) return fail<HFX>(BASS_ERROR_HANDLE, 0);
    HFX fx = engine.handles().insert(std::make_shared<FxObject>(channel, effect, dsp));
    // If the handle cannot be made, the effect is taken off the channel again, so no effect stays
    // set without an HFX to reach it.
    if (!fx) {
        channel->remove_dsp(dsp);
        return fail<HFX>(BASS_ERROR_MEM, 0);
    }
    // The channel becomes owner of the new handle, which ties the HFX to the channel's lifetime.
    channel->own_handle(fx);
    return succeed(fx);
}

BOOL BASS_ChannelRemoveFX(DWORD handle, HFX fx) {
    Engine &engine = Engine::get();
    auto channel = engine.channel(handle);
    auto object = engine.handles().find_as<FxObject>(fx, ObjectKind::Effect);
    // An HFX set on a different channel is refused, even though both handles are valid.
    if (!channel || !object || object->channel.lock() != channel) return fail(BASS_ERROR_HANDLE);
    channel->remove_dsp(object->dsp_id);
    engine.handles().remove(fx);
    return succeed();
}

BOOL BASS_FXSetParameters(HFX handle, const void *par) {
    // The null check comes before the handle lookup, so a null par reports BASS_ERROR_ILLPARAM
    // even for a bad handle.
    if (!par) return fail(BASS_ERROR_ILLPARAM);
    return with_fx(handle, [&](Effect &e) { return e.set_parameters(par); });
}

BOOL BASS_FXGetParameters(HFX handle, void *par) {
    if (!par) return fail(BASS_ERROR_ILLPARAM);
    return with_fx(handle, [&](Effect &e) { return e.get_parameters(par); });
}

}  // extern "C"
