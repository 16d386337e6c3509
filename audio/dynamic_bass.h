// The audio engine bound at run time (module Dynamic_Bass): the program
// loads libbass.so from its own folder and looks up every entry point by
// name, so a missing or incomplete engine is reported by the program
// itself. Call the engine as bass::BASS_Xxx(...).
//
// The add-ons (bass_addons.h) are linked normally; they find this same core
// in the process once it is loaded.
#pragma once

#include <string>

#include "bass.h"

#include "bass_entry_points.h"

namespace bass {

#define TONEWELL_DECLARE_POINTER(name) extern decltype(&::name) name;
TONEWELL_BASS_ENTRY_POINTS(TONEWELL_DECLARE_POINTER)
#undef TONEWELL_DECLARE_POINTER

// Number of entry points bound.
constexpr int kEntryPoints = 94;

}  // namespace bass

// Binds the engine at `path` (empty: "libbass.so" on the standard library
// search path). All entry points or nothing: a library missing any one is
// released again. A second call after a successful one answers true at once.
bool LoadAudioLibrary(const std::string &path);
// Calls BASS_Free and releases the engine; does nothing when none is loaded.
void UnloadAudioLibrary();
bool AudioLibraryLoaded();
