// How the add-on libraries (tempo and effects, CD, WMA, AC3) reach the
// core. The core exports one function, tw_addon_interface(); an add-on
// finds the core already loaded in the process (dlopen with RTLD_NOLOAD),
// so linking an add-on never makes a program need libbass.so to start.
//
// Objects cross in both directions as C++ objects: both sides are built
// together from this tree. What an add-on creates (decoders, stages,
// effects) the core owns and destroys.
#pragma once

#include <cstdint>
#include <memory>

#include "bass.h"
#include "decoder.h"
#include "effect.h"
#include "stage.h"

namespace tw {

constexpr unsigned kAddonInterfaceVersion = 1;

// Answers the type code of audio of FFmpeg codec `codec` in FFmpeg
// container `demuxer` (both by FFmpeg's names), or 0 to refuse it.
using CodecClassifier = DWORD (*)(const char *demuxer, const char *codec);

struct ChannelFormat {
    DWORD rate;
    DWORD channels;
    bool decode_only;
};

// Every call sets the calling thread's error code, as the BASS_* calls do.
struct AddonInterface {
    unsigned version;
    void (*set_error)(int code);

    // New streams; each answers the handle, or 0 with the error code set.
    HSTREAM (*stream_from_decoder)(std::unique_ptr<Decoder> decoder, DWORD flags);
    HSTREAM (*stream_from_file)(CodecClassifier classify, BOOL mem, const void *file, QWORD offset, QWORD length,
                                DWORD flags);
    // A stream that pulls the decoding channel `source` through `stage`;
    // with free_source, freeing it frees the source too.
    HSTREAM (*stream_from_channel)(DWORD source, std::unique_ptr<Stage> stage, DWORD flags, bool free_source);
    // Runs fn on the stage of a stream made above, with the stream locked.
    BOOL (*with_stage)(DWORD stream, void (*fn)(Stage &, void *), void *context);

    BOOL (*channel_format)(DWORD channel, ChannelFormat *format);

    // Effects addressed by channel and key, one of each key per channel.
    // add_effect answers TRUE also when the key is already set (the first stays).
    BOOL (*add_effect)(DWORD channel, uint32_t key, std::shared_ptr<Effect> effect, int priority);
    BOOL (*remove_effect)(DWORD channel, uint32_t key);
    // Runs fn on the effect with the channel locked; answers fn's result.
    BOOL (*with_effect)(DWORD channel, uint32_t key, bool (*fn)(Effect &, void *), void *context);
};

}  // namespace tw

extern "C" BASS_EXPORT const tw::AddonInterface *tw_addon_interface(unsigned version);
