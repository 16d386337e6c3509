/*
 * Builds a channel around a decoder and registers it with the engine. The sample format comes from
 * the flags and decoder info, and the decode-ahead size comes from the configured milliseconds.
 * The optional stage and network source are attached before the channel becomes reachable by
 * handle.
 */
#include "stream_factory.h"

#include "config.h"
#include "engine.h"
#include "error.h"
#include "net_source.h"

namespace tw {

SampleType sample_type(DWORD flags, const DecoderInfo &info) {
    // The float flag wins over 8-bit, and an 8-bit source reports UInt8 even without its flag.
    if (flags & BASS_SAMPLE_FLOAT) return SampleType::Float32;
    if ((flags & BASS_SAMPLE_8BITS) || info.eight_bit_source) return SampleType::UInt8;
    return SampleType::Int16;
}

// Multiplies before dividing: 44100 Hz at 500 ms gives 22050 frames.
size_t buffer_frames(uint32_t rate) { return static_cast<size_t>(rate) * config().buffer_ms / 1000; }

DWORD register_channel(ObjectKind kind, std::unique_ptr<Decoder> decoder, DWORD flags, std::unique_ptr<Stage> stage,
                       std::shared_ptr<NetSource> net) {
    // The info is read before the decoder is moved, since the pointer is empty after the move.
    const DecoderInfo info = decoder->info();
    auto channel = std::make_shared<Channel>(kind, std::move(decoder), flags, sample_type(flags, info),
                                             buffer_frames(info.rate));
    if (stage) channel->set_stage(std::move(stage));
    if (net) channel->set_net_source(net);
    DWORD handle = Engine::get().add_channel(channel);
    // Metadata news reaches the channel by its handle, never reused: a
    // channel freed meanwhile is simply not found.
    if (handle && net)
        net->on_meta([handle] {
            if (auto found = Engine::get().stream(handle)) found->fire_meta();
        });
    return handle ? succeed(handle) : 0;
}

}  // namespace tw
