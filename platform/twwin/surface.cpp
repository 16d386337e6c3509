/*
 * Implements a triple buffer. `lock` claims the writer side through the `locked_` flag and sizes
 * the back buffer. `present` stamps that buffer with its present count and trades it for the
 * newest slot. `read` trades the front slot for the newest one only when the fresh bit is set.
 */
#include "surface.h"

#include <sys/mman.h>
#include <unistd.h>

#include "twwin.h"

namespace twwin {

Surface::~Surface() {
    for (SurfaceBuffer &b : buffers_) {
        if (b.pixels) munmap(b.pixels, b.capacity);
        if (b.fd >= 0) close(b.fd);
    }
}

// The mapping only grows. A 100 x 50 window needs 20000 bytes at 4 per pixel, and a smaller later
// size reuses it. A size of zero needs no bytes and maps nothing, and a failure leaves the buffer
// as it was.
bool Surface::fit(SurfaceBuffer &b, int width, int height) {
    const size_t stride = static_cast<size_t>(width) * 4;
    const size_t needed = stride * static_cast<size_t>(height);
    if (needed > b.capacity) {
        if (b.fd < 0) b.fd = memfd_create("twwin-surface", MFD_CLOEXEC);
        if (b.fd < 0 || ftruncate(b.fd, static_cast<off_t>(needed)) != 0) return false;
        void *pixels = mmap(nullptr, needed, PROT_READ | PROT_WRITE, MAP_SHARED, b.fd, 0);
        if (pixels == MAP_FAILED) return false;
        if (b.pixels) munmap(b.pixels, b.capacity);
        b.pixels = pixels;
        b.capacity = needed;
    }
    b.width = width;
    b.height = height;
    b.stride = static_cast<int>(stride);
    return true;
}

SurfaceBuffer *Surface::lock(int width, int height, uint32_t *error) {
    if (locked_.exchange(true, std::memory_order_acquire)) {
        *error = TW_ERROR_SURFACE_BUSY;
        return nullptr;
    }
    SurfaceBuffer &back = buffers_[back_];
    if (!fit(back, width, height)) {
        locked_.store(false, std::memory_order_release);
        *error = TW_ERROR_OUT_OF_MEMORY;
        return nullptr;
    }
    return &back;
}

void Surface::present() {
    buffers_[back_].serial = ++presents_;
    // The back index goes into `newest_` with `kFresh` set, and the slot that was newest becomes
    // the next back; `& 3` strips the flag.
    back_ = static_cast<int>(newest_.exchange(static_cast<uint32_t>(back_) | kFresh, std::memory_order_acq_rel) & 3);
    locked_.store(false, std::memory_order_release);
}

const SurfaceBuffer &Surface::read() {
    if (newest_.load(std::memory_order_acquire) & kFresh)
        front_ = static_cast<int>(newest_.exchange(static_cast<uint32_t>(front_), std::memory_order_acq_rel) & 3);
    return buffers_[front_];
}

}  // namespace twwin
