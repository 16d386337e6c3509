// The add-on interface: what libbass_fx.so, libbasscd.so, libbasswma.so
// and libbass_ac3.so use of the core.
extern "C" {
#include <libavcodec/avcodec.h>
}

#include "addon_interface.h"
#include "byte_source.h"
#include "channel_source_decoder.h"
#include "engine.h"
#include "error.h"
#include "ffmpeg_decoder.h"
#include "stream_factory.h"

using namespace tw;

namespace {

// The initialization check comes before the null check, so an uninitialized engine reports
// BASS_ERROR_INIT even for a null decoder. A requested prescan runs before register_channel takes
// ownership, so it is finished before the handle exists.
HSTREAM stream_from_decoder(std::unique_ptr<Decoder> decoder, DWORD flags) {
    if (!Engine::get().initialized()) return fail<HSTREAM>(BASS_ERROR_INIT, 0);
    if (!decoder) return fail<HSTREAM>(BASS_ERROR_ILLPARAM, 0);
    if (flags & BASS_STREAM_PRESCAN) decoder->prescan();
    return register_channel(ObjectKind::Stream, std::move(decoder), flags);
}

// Opens bytes the way the core does, but the add-on's classify decides the channel type. When
// open_source or FFmpegDecoder::open fails, 0 is returned without an error code being set here.
HSTREAM stream_from_file(CodecClassifier classify, BOOL mem, const void *file, QWORD offset, QWORD length,
                         DWORD flags) {
    if (!Engine::get().initialized()) return fail<HSTREAM>(BASS_ERROR_INIT, 0);
    auto source = open_source(mem, file, offset, length);
    if (!source) return 0;
    // Each demuxer/codec pair FFmpeg reports is forwarded to the add-on's classifier.
    auto by_name = [classify](const char *demuxer, int codec) {
        return classify(demuxer, avcodec_get_name(static_cast<AVCodecID>(codec)));
    };
    auto decoder = FFmpegDecoder::open(std::move(source), by_name);
    if (!decoder) return 0;
    return stream_from_decoder(std::move(decoder), flags);
}

// Builds a stream whose decoder pulls from another, decode-only channel and runs stage on what it
// pulls. A playing source is refused with BASS_ERROR_DECODE.
HSTREAM stream_from_channel(DWORD source_handle, std::unique_ptr<Stage> stage, DWORD flags, bool free_source) {
    Engine &engine = Engine::get();
    if (!engine.initialized()) return fail<HSTREAM>(BASS_ERROR_INIT, 0);
    auto source = engine.channel(source_handle);
    if (!source) return fail<HSTREAM>(BASS_ERROR_HANDLE, 0);
    if (!source->decode_only()) return fail<HSTREAM>(BASS_ERROR_DECODE, 0);
    // The sample format is the source's, whatever the flags ask.
    const SampleType type = source->format().type;
    // For example, a Float32 source with flags asking for BASS_SAMPLE_8BITS ends up with only
    // BASS_SAMPLE_FLOAT set, and an Int16 source ends up with neither bit.
    flags &= ~static_cast<DWORD>(BASS_SAMPLE_FLOAT | BASS_SAMPLE_8BITS);
    flags |= type == SampleType::Float32 ? BASS_SAMPLE_FLOAT : type == SampleType::UInt8 ? BASS_SAMPLE_8BITS : 0;
    auto decoder = std::make_unique<ChannelSourceDecoder>(source);
    DWORD handle = register_channel(ObjectKind::Stream, std::move(decoder), flags, std::move(stage));
    // Ownership of the source handle moves to the new stream only when registration succeeded, so
    // a failed call leaves the source as it was.
    if (handle && free_source) engine.stream(handle)->own_handle(source_handle);
    return handle;
}

BOOL with_stage(DWORD handle, void (*fn)(Stage &, void *), void *context) {
    auto channel = Engine::get().stream(handle);
    // Only stream handles qualify. A missing stream and a false result from the channel's
    // with_stage are both reported as BASS_ERROR_HANDLE.
    if (!channel || !channel->with_stage([&](Stage &s) { fn(s, context); })) return fail(BASS_ERROR_HANDLE);
    return succeed();
}

BOOL channel_format(DWORD handle, ChannelFormat *format) {
    auto channel = Engine::get().channel(handle);
    if (!channel) return fail(BASS_ERROR_HANDLE);
    *format = {channel->format().rate, channel->format().channels, channel->decode_only()};
    return succeed();
}

BOOL add_effect(DWORD handle, uint32_t key, std::shared_ptr<Effect> effect, int priority) {
    auto channel = Engine::get().channel(handle);
    if (!channel) return fail(BASS_ERROR_HANDLE);
    // A second effect of a key already set leaves the first in place (also
    // when another thread set it between the look and the add).
    auto present = [&] { return channel->with_keyed_effect(key, [](Effect &) { return true; }); };
    // Short-circuit order matters. If an effect of this key is already present, nothing is added.
    // If the add fails, the second look succeeds when another thread added the same key meanwhile.
    // Only when all three are false is BASS_ERROR_HANDLE reported.
    if (present() || channel->add_effect(std::move(effect), priority, key) || present()) return succeed();
    return fail(BASS_ERROR_HANDLE);
}

BOOL remove_effect(DWORD handle, uint32_t key) {
    auto channel = Engine::get().channel(handle);
    if (!channel) return fail(BASS_ERROR_HANDLE);
    return channel->remove_keyed_effect(key) ? succeed() : fail(BASS_ERROR_HANDLE);
}

BOOL with_effect(DWORD handle, uint32_t key, bool (*fn)(Effect &, void *), void *context) {
    auto channel = Engine::get().channel(handle);
    if (!channel) return fail(BASS_ERROR_HANDLE);
    // found tells a missing key (BASS_ERROR_HANDLE) apart from fn returning false
    // (BASS_ERROR_ILLPARAM).
    bool found = false, result = channel->with_keyed_effect(key, [&](Effect &e) {
        found = true;
        return fn(e, context);
    });
    if (!found) return fail(BASS_ERROR_HANDLE);
    return result ? succeed() : fail(BASS_ERROR_ILLPARAM);
}

// Aggregate initialization is positional, so this order must match the field order of
// AddonInterface.
constexpr AddonInterface kInterface = {
    kAddonInterfaceVersion, set_error,  stream_from_decoder, stream_from_file, stream_from_channel,
    with_stage,             channel_format, add_effect,       remove_effect,    with_effect,
};

}  // namespace

extern "C" const AddonInterface *tw_addon_interface(unsigned version) {
    // An add-on built against another interface version gets nullptr instead of a table with a
    // different layout.
    return version == kAddonInterfaceVersion ? &kInterface : nullptr;
}
