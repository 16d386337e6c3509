/*
 * Keeps one pointer per add-on entry point, starting at the linked function, and swaps the whole
 * table to a dlopen handle's functions or back to the linked ones.
 */
#include "addon_calls.h"

#include <dlfcn.h>

namespace addons {

#define TONEWELL_DEFINE_ADDON_POINTER(name) decltype(&::name) name = &::name;
TONEWELL_ADDON_ENTRY_POINTS(TONEWELL_DEFINE_ADDON_POINTER)
#undef TONEWELL_DEFINE_ADDON_POINTER

bool bind_from(void *library) {
// Every name is looked up before any pointer is assigned, so a library lacking one leaves the
// table untouched.
#define TONEWELL_CHECK_ADDON_POINTER(name) \
    if (!library || !dlsym(library, #name)) return false;
    TONEWELL_ADDON_ENTRY_POINTS(TONEWELL_CHECK_ADDON_POINTER)
#undef TONEWELL_CHECK_ADDON_POINTER
#define TONEWELL_BIND_ADDON_POINTER(name) name = reinterpret_cast<decltype(name)>(dlsym(library, #name));
    TONEWELL_ADDON_ENTRY_POINTS(TONEWELL_BIND_ADDON_POINTER)
#undef TONEWELL_BIND_ADDON_POINTER
    return true;
}

void bind_linked() {
#define TONEWELL_RESET_ADDON_POINTER(name) name = &::name;
    TONEWELL_ADDON_ENTRY_POINTS(TONEWELL_RESET_ADDON_POINTER)
#undef TONEWELL_RESET_ADDON_POINTER
}

}  // namespace addons
