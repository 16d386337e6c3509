// libbass_ac3.so: Dolby Digital (AC3) files, decoded by the core's FFmpeg
// decoder with the same seek index as the core's files.
#include <string_view>

#include "bass_addons.h"
#include "core_link.h"

namespace {

DWORD classify_ac3(const char *demuxer, const char *codec) {
    const std::string_view container = demuxer;
    if (container != "ac3" && container != "eac3") return 0;
    const std::string_view name = codec;
    return name == "ac3" || name == "eac3" ? BASS_CTYPE_STREAM_AC3 : 0;
}

}  // namespace

extern "C" HSTREAM BASS_AC3_StreamCreateFile(BOOL mem, const void *file, QWORD offset, QWORD length, DWORD flags) {
    const tw::AddonInterface *core = tw::core();
    if (!core) return 0;
    return core->stream_from_file(classify_ac3, mem, file, offset, length, flags);
}
