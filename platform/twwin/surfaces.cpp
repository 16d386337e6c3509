// Windows' surfaces: the drawing side and the reading side.
#include <algorithm>
#include <vector>

#include "state.h"
#include "surface.h"

namespace twwin {

namespace {

// The surfaces this thread holds locked, kept alive until presented even
// if their window goes meanwhile. A few at most, so a frame allocates nothing
// once the room is there.
thread_local std::vector<std::pair<HWND, std::shared_ptr<Surface>>> locked_here;

auto locked_entry(HWND hwnd) {
    return std::ranges::find_if(locked_here, [hwnd](const auto &entry) { return entry.first == hwnd; });
}

// The window's surface, made on first use, and its current size.
std::shared_ptr<Surface> surface_of(HWND hwnd, int *width = nullptr, int *height = nullptr) {
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    Window *w = r.find(hwnd);
    if (!w) return nullptr;
    if (!w->surface) w->surface = std::make_shared<Surface>();
    if (width) *width = w->width;
    if (height) *height = w->height;
    return w->surface;
}

}  // namespace

}  // namespace twwin

struct TWSURFACEREADER__ {
    std::shared_ptr<twwin::Surface> surface;
};

using namespace twwin;

extern "C" {

int twLockSurface(HWND hwnd, TWSURFACE *surface) {
    if (!surface) return fail(TW_ERROR_INVALID_PARAMETER, 0);
    if (locked_entry(hwnd) != locked_here.end()) return fail(TW_ERROR_SURFACE_BUSY, 0);
    int width = 0, height = 0;
    std::shared_ptr<Surface> s = surface_of(hwnd, &width, &height);
    if (!s) return fail(TW_ERROR_INVALID_WINDOW, 0);
    uint32_t error = 0;
    SurfaceBuffer *back = s->lock(width, height, &error);
    if (!back) return fail(error, 0);
    const bool empty = back->width == 0 || back->height == 0;
    *surface = {empty ? nullptr : back->pixels, back->width, back->height, back->stride};
    if (locked_here.capacity() == 0) locked_here.reserve(4);
    locked_here.emplace_back(hwnd, std::move(s));
    return 1;
}

int twPresentSurface(HWND hwnd) {
    const auto it = locked_entry(hwnd);
    if (it == locked_here.end()) return fail(TW_ERROR_WRONG_THREAD, 0);  // not locked by this thread
    const std::shared_ptr<Surface> s = std::move(it->second);
    locked_here.erase(it);
    s->present();
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    if (!r.find(hwnd)) return fail(TW_ERROR_INVALID_WINDOW, 0);
    r.changed(hwnd, TW_CHANGED_PRESENTED);
    return 1;
}

TWSURFACEREADER twOpenSurfaceReader(HWND hwnd) {
    std::shared_ptr<Surface> s = surface_of(hwnd);
    if (!s) return fail(TW_ERROR_INVALID_WINDOW, TWSURFACEREADER{nullptr});
    if (!s->open_reader()) return fail(TW_ERROR_SURFACE_BUSY, TWSURFACEREADER{nullptr});
    return new TWSURFACEREADER__{std::move(s)};
}

int twReadSurface(TWSURFACEREADER reader, TWIMAGE *image) {
    if (!reader || !image) return fail(TW_ERROR_INVALID_PARAMETER, 0);
    const SurfaceBuffer &b = reader->surface->read();
    const bool empty = b.width == 0 || b.height == 0;
    *image = {empty ? nullptr : b.pixels, b.width, b.height, b.stride, b.serial};
    return 1;
}

void twCloseSurfaceReader(TWSURFACEREADER reader) {
    if (!reader) return;
    reader->surface->close_reader();
    delete reader;
}

}  // extern "C"
