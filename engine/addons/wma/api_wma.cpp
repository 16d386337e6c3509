// libbasswma.so: Windows Media audio (WMA 1, 2, Pro, Lossless) in ASF
// files, decoded by the core's FFmpeg decoder.
#include <string_view>

#include "bass_addons.h"
#include "core_link.h"

namespace {

DWORD classify_wma(const char *demuxer, const char *codec) {
    if (std::string_view(demuxer) != "asf") return 0;
    const std::string_view name = codec;
    return name == "wmav1" || name == "wmav2" || name == "wmapro" || name == "wmalossless" ? BASS_CTYPE_STREAM_WMA : 0;
}

}  // namespace

extern "C" HSTREAM BASS_WMA_StreamCreateFileAuth(BOOL mem, const void *file, QWORD offset, QWORD length, DWORD flags,
                                                 const char *, const char *) {
    const tw::AddonInterface *core = tw::core();
    if (!core) return 0;
    return core->stream_from_file(classify_wma, mem, file, offset, length, flags);
}
