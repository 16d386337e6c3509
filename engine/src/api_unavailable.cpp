// Features this engine does not provide: plug-in loading, 3D sound, EAX,
// samples and recording. Each entry point fails with BASS_ERROR_NOTAVAIL.
#include "error.h"

using tw::fail;

namespace {
// The one error code that every entry point below reports.
constexpr int kNotAvailable = BASS_ERROR_NOTAVAIL;
}

extern "C" {

// Functions that answer a handle return 0 through fail<T>, which records the error code and
// returns the given value.
HPLUGIN BASS_PluginLoad(const char *) { return fail<HPLUGIN>(kNotAvailable, 0); }
BOOL BASS_PluginFree(HPLUGIN) { return fail(kNotAvailable); }
const BASS_PLUGININFO *BASS_PluginGetInfo(HPLUGIN) { return fail<const BASS_PLUGININFO *>(kNotAvailable, nullptr); }

BOOL BASS_Set3DFactors(float, float, float) { return fail(kNotAvailable); }
BOOL BASS_Get3DFactors(float *, float *, float *) { return fail(kNotAvailable); }
BOOL BASS_Set3DPosition(const BASS_3DVECTOR *, const BASS_3DVECTOR *, const BASS_3DVECTOR *, const BASS_3DVECTOR *) {
    return fail(kNotAvailable);
}
BOOL BASS_Get3DPosition(BASS_3DVECTOR *, BASS_3DVECTOR *, BASS_3DVECTOR *, BASS_3DVECTOR *) { return fail(kNotAvailable); }
// This function has no result to return, so only the error code is recorded.
void BASS_Apply3D(void) { tw::set_error(kNotAvailable); }
BOOL BASS_SetEAXParameters(int, float, float, float) { return fail(kNotAvailable); }
BOOL BASS_GetEAXParameters(DWORD *, float *, float *, float *) { return fail(kNotAvailable); }
BOOL BASS_ChannelSet3DAttributes(DWORD, int, float, float, int, int, int) { return fail(kNotAvailable); }
BOOL BASS_ChannelGet3DAttributes(DWORD, DWORD *, float *, float *, DWORD *, DWORD *, DWORD *) {
    return fail(kNotAvailable);
}
BOOL BASS_ChannelSet3DPosition(DWORD, const BASS_3DVECTOR *, const BASS_3DVECTOR *, const BASS_3DVECTOR *) {
    return fail(kNotAvailable);
}
BOOL BASS_ChannelGet3DPosition(DWORD, BASS_3DVECTOR *, BASS_3DVECTOR *, BASS_3DVECTOR *) { return fail(kNotAvailable); }
BOOL BASS_ChannelSetEAXMix(DWORD, float) { return fail(kNotAvailable); }
BOOL BASS_ChannelGetEAXMix(DWORD, float *) { return fail(kNotAvailable); }

HSAMPLE BASS_SampleLoad(BOOL, const void *, QWORD, DWORD, DWORD, DWORD) { return fail<HSAMPLE>(kNotAvailable, 0); }
void *BASS_SampleCreate(DWORD, DWORD, DWORD, DWORD, DWORD) { return fail<void *>(kNotAvailable, nullptr); }
HSAMPLE BASS_SampleCreateDone(void) { return fail<HSAMPLE>(kNotAvailable, 0); }
BOOL BASS_SampleFree(HSAMPLE) { return fail(kNotAvailable); }
BOOL BASS_SampleGetInfo(HSAMPLE, BASS_SAMPLE *) { return fail(kNotAvailable); }
BOOL BASS_SampleSetInfo(HSAMPLE, const BASS_SAMPLE *) { return fail(kNotAvailable); }
HCHANNEL BASS_SampleGetChannel(HSAMPLE, BOOL) { return fail<HCHANNEL>(kNotAvailable, 0); }
BOOL BASS_SampleStop(HSAMPLE) { return fail(kNotAvailable); }

const char *BASS_RecordGetDeviceDescription(DWORD) { return fail<const char *>(kNotAvailable, nullptr); }
BOOL BASS_RecordInit(int) { return fail(kNotAvailable); }
BOOL BASS_RecordSetDevice(DWORD) { return fail(kNotAvailable); }
// The DWORD getters answer static_cast<DWORD>(-1), all bits set, as their failure value, while the
// handle functions answer 0.
DWORD BASS_RecordGetDevice(void) { return fail<DWORD>(kNotAvailable, static_cast<DWORD>(-1)); }
BOOL BASS_RecordFree(void) { return fail(kNotAvailable); }
BOOL BASS_RecordGetInfo(BASS_RECORDINFO *) { return fail(kNotAvailable); }
const char *BASS_RecordGetInputName(int) { return fail<const char *>(kNotAvailable, nullptr); }
BOOL BASS_RecordSetInput(int, DWORD) { return fail(kNotAvailable); }
DWORD BASS_RecordGetInput(int) { return fail<DWORD>(kNotAvailable, static_cast<DWORD>(-1)); }
// The callback and user pointer are neither stored nor called.
HRECORD BASS_RecordStart(DWORD, DWORD, DWORD, RECORDPROC *, void *) { return fail<HRECORD>(kNotAvailable, 0); }

}  // extern "C"
