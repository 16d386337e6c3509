// The add-ons' entry points the player calls (tempo and effect DSPs, CD
// tracks, WMA, AC3). The program links the add-ons; it calls them through
// this table, as addons::BASS_Xxx(...), so that the player's rules can also
// run against a fake engine that provides them.
#pragma once

#include "bass_addons.h"

#define TONEWELL_ADDON_ENTRY_POINTS(X)                                                                     \
    X(BASS_FX_TempoCreate)                                                                                 \
    X(BASS_FX_TempoSet)                                                                                    \
    X(BASS_FX_DSP_Set)                                                                                     \
    X(BASS_FX_DSP_Remove)                                                                                  \
    X(BASS_FX_DSP_SetParameters)                                                                           \
    X(BASS_FX_DSP_GetParameters)                                                                           \
    X(BASS_CD_StreamCreateFile)                                                                            \
    X(BASS_WMA_StreamCreateFileAuth)                                                                       \
    X(BASS_AC3_StreamCreateFile)

namespace addons {

#define TONEWELL_DECLARE_ADDON_POINTER(name) extern decltype(&::name) name;
TONEWELL_ADDON_ENTRY_POINTS(TONEWELL_DECLARE_ADDON_POINTER)
#undef TONEWELL_DECLARE_ADDON_POINTER

// Takes every entry point from `library` (a dlopen handle); when one is
// missing nothing changes and the answer is false.
bool bind_from(void *library);
// Back to the linked add-ons.
void bind_linked();

}  // namespace addons
