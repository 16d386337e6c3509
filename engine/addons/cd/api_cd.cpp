// libbasscd.so: audio CD tracks of drives and .cue/.bin images.
#include "bass_addons.h"
#include "cd_address.h"
#include "cd_track_decoder.h"
#include "core_link.h"

// Returns 0 when the core library cannot be found, and in that case sets no error code.
extern "C" HSTREAM BASS_CD_StreamCreateFile(const char *file, DWORD flags) {
    const tw::AddonInterface *core = tw::core();
    if (!core) return 0;
    // A null name is handled like an unrecognised one and fails with BASS_ERROR_FILEOPEN.
    auto address = file ? tw::cd::parse_track_name(file) : std::nullopt;
    if (!address) {
        core->set_error(BASS_ERROR_FILEOPEN);
        return 0;
    }
    // open reports its own failure through set_error, so a null decoder simply returns 0 here.
    auto decoder = tw::cd::CdTrackDecoder::open(*address, core->set_error);
    if (!decoder) return 0;
    // The core takes ownership of the decoder.
    return core->stream_from_decoder(std::move(decoder), flags);
}
