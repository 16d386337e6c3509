/*
 * Binds the engine's entry points from a shared library into the bass:: pointers, which stay null
 * until a load succeeds and are nulled again on failure or unload; the file-static handle marks
 * whether an engine is loaded.
 */
#include "dynamic_bass.h"

#include <dlfcn.h>

namespace bass {

#define TONEWELL_DEFINE_POINTER(name) decltype(&::name) name = nullptr;
TONEWELL_BASS_ENTRY_POINTS(TONEWELL_DEFINE_POINTER)
#undef TONEWELL_DEFINE_POINTER

}  // namespace bass

namespace {

void *library = nullptr;  // the loaded engine; main thread only

void forget_pointers() {
#define TONEWELL_CLEAR_POINTER(name) bass::name = nullptr;
    TONEWELL_BASS_ENTRY_POINTS(TONEWELL_CLEAR_POINTER)
#undef TONEWELL_CLEAR_POINTER
}

}  // namespace

bool LoadAudioLibrary(const std::string &path) {
    if (library) return true;
    // dlopen searches the standard library path for a bare name.
    void *handle = dlopen(path.empty() ? "libbass.so" : path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!handle) return false;
    int found = 0;
#define TONEWELL_BIND_POINTER(name)                                                        \
    bass::name = reinterpret_cast<decltype(bass::name)>(dlsym(handle, #name));             \
    found += bass::name != nullptr;
    TONEWELL_BASS_ENTRY_POINTS(TONEWELL_BIND_POINTER)
#undef TONEWELL_BIND_POINTER
    if (found != bass::kEntryPoints) {
        forget_pointers();
        dlclose(handle);
        return false;
    }
    library = handle;
    return true;
}

void UnloadAudioLibrary() {
    if (library) {
        // BASS_Free is called while the library is still mapped, before dlclose unmaps its code.
        bass::BASS_Free();
        dlclose(library);
    }
    library = nullptr;
    forget_pointers();
}

bool AudioLibraryLoaded() { return library != nullptr; }
