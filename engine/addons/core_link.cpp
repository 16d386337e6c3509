#include "core_link.h"

#include <dlfcn.h>

#include <atomic>
#include <string>

namespace tw {

namespace {

void *find_loaded_core() {
    // By its soname, however the program named it when loading it...
    if (void *lib = dlopen("libbass.so", RTLD_NOW | RTLD_NOLOAD)) return lib;
    // ...or by the path next to this add-on.
    Dl_info self{};
    if (!dladdr(reinterpret_cast<void *>(&find_loaded_core), &self) || !self.dli_fname) return nullptr;
    std::string path = self.dli_fname;
    path = path.substr(0, path.find_last_of('/') + 1) + "libbass.so";
    return dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
}

}  // namespace

const AddonInterface *core() {
    // Found once; the reference taken by dlopen keeps the core loaded.
    static std::atomic<const AddonInterface *> found{nullptr};
    if (const AddonInterface *known = found.load(std::memory_order_acquire)) return known;
    void *lib = find_loaded_core();
    if (!lib) return nullptr;
    using Lookup = const AddonInterface *(*)(unsigned);
    auto lookup = reinterpret_cast<Lookup>(dlsym(lib, "tw_addon_interface"));
    const AddonInterface *api = lookup ? lookup(kAddonInterfaceVersion) : nullptr;
    if (!api) {
        dlclose(lib);
        return nullptr;
    }
    found.store(api, std::memory_order_release);
    return api;
}

}  // namespace tw
