// Surfaces, and what the display thread uses to follow the windows.
#include <sys/eventfd.h>

#include <algorithm>

#include "state.h"
#include "surface.h"

namespace twwin {

namespace {

// The window's surface, made on first use, and its current size.
std::shared_ptr<Surface> surface_of(HWND hwnd, int *width = nullptr, int *height = nullptr) {
    // The surface is made under the registry lock, so two threads asking at once share one; an
    // unknown window gives null, and width and height are only filled when the window is found.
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

// Holds a shared reference, so the surface stays alive for the reader even after the window lets
// go of its own.
struct TWSURFACEREADER__ {
    std::shared_ptr<twwin::Surface> surface;
};

using namespace twwin;

extern "C" {

int twLockSurface(HWND hwnd, TWSURFACE *surface) {
    if (!surface) return fail(TW_ERROR_INVALID_PARAMETER, 0);
    int width = 0, height = 0;
    const std::shared_ptr<Surface> s = surface_of(hwnd, &width, &height);
    if (!s) return fail(TW_ERROR_INVALID_WINDOW, 0);
    uint32_t error = 0;
    // Locks a back buffer at the window's current size; on failure the surface's own error code is
    // passed to the caller.
    SurfaceBuffer *back = s->lock(width, height, &error);
    if (!back) return fail(error, 0);
    *surface = {back->pixels, back->width, back->height, back->stride};
    return 1;
}

int twPresentSurface(HWND hwnd) {
    const std::shared_ptr<Surface> s = surface_of(hwnd);
    if (!s) return fail(TW_ERROR_INVALID_WINDOW, 0);
    // A failed present is reported as an invalid parameter; a successful one is recorded as
    // TW_CHANGED_PRESENTED for the display thread.
    if (!s->present()) return fail(TW_ERROR_INVALID_PARAMETER, 0);
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    r.changed(hwnd, TW_CHANGED_PRESENTED);
    return 1;
}

TWSURFACEREADER twOpenSurfaceReader(HWND hwnd) {
    std::shared_ptr<Surface> s = surface_of(hwnd);
    if (!s) return fail(TW_ERROR_INVALID_WINDOW, TWSURFACEREADER{nullptr});
    // When open_reader refuses, the caller gets TW_ERROR_SURFACE_BUSY and no handle.
    if (!s->open_reader()) return fail(TW_ERROR_SURFACE_BUSY, TWSURFACEREADER{nullptr});
    // Heap-allocated and owned by the caller until twCloseSurfaceReader.
    return new TWSURFACEREADER__{std::move(s)};
}

int twReadSurface(TWSURFACEREADER reader, TWIMAGE *image) {
    if (!reader || !image) return fail(TW_ERROR_INVALID_PARAMETER, 0);
    const SurfaceBuffer &b = reader->surface->read();
    *image = {b.width > 0 ? b.pixels : nullptr, b.width, b.height, b.stride, b.serial};
    return 1;
}

void twCloseSurfaceReader(TWSURFACEREADER reader) {
    if (!reader) return;
    // The surface is told the reader is gone before the handle, and its reference, are freed.
    reader->surface->close_reader();
    delete reader;
}

int twGetQueueEventFd(void) {
    const std::shared_ptr<Queue> &me = current_queue();
    std::lock_guard lock(me->mutex);
    if (me->event_fd < 0) {
        me->event_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (me->event_fd < 0) return fail(TW_ERROR_OUT_OF_MEMORY, -1);
        // A wake sent before the fd existed could not be seen, so anything already posted, sent or
        // quit is signalled now.
        if (!me->posted.empty() || !me->sends.empty() || me->quit) me->wake();
    }
    return me->event_fd;
}

void twWatchWindows(void) {
    const std::shared_ptr<Queue> &me = current_queue();
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    // Makes this thread the display and drops changes recorded before.
    r.display = me;
    r.changes.clear();
    r.change_index.clear();
}

size_t twTakeWindowChanges(TWWINDOWCHANGE *changes, size_t capacity) {
    if (!changes) return 0;
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    const size_t n = std::min(capacity, r.changes.size());
    std::copy_n(r.changes.begin(), n, changes);
    // The index maps each window to its slot in changes; erasing from the front shifts every slot,
    // so it is rebuilt from what remains, e.g. taking 2 of 5 moves the entry at 4 to 2.
    r.changes.erase(r.changes.begin(), r.changes.begin() + static_cast<std::ptrdiff_t>(n));
    r.change_index.clear();
    for (size_t i = 0; i < r.changes.size(); ++i) r.change_index[r.changes[i].hwnd] = i;
    if (!r.changes.empty() && r.display) {
        std::lock_guard queue_lock(r.display->mutex);
        r.display->wake();
    }
    return n;
}

}  // extern "C"
