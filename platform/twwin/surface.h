// A window's pixels: three buffers, each a memfd mapping (so another process
// could map them later). The writer owns one (the back buffer) and the reader
// one (the front); the third holds the newest whole image. Presenting swaps
// back and newest; reading swaps newest and front when a newer one came.
// Neither side ever waits for the other.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace twwin {

struct SurfaceBuffer {
    int fd = -1;
    void *pixels = nullptr;
    size_t capacity = 0;
    int width = 0, height = 0, stride = 0;
    uint64_t serial = 0;
};

class Surface {
public:
    Surface() = default;
    ~Surface();
    Surface(const Surface &) = delete;
    Surface &operator=(const Surface &) = delete;

    // Writer: the back buffer at this size, or null when another thread holds it or memory fails.
    SurfaceBuffer *lock(int width, int height, uint32_t *error);
    void present();

    // Reader: the newest presented buffer (width 0 before any).
    const SurfaceBuffer &read();
    bool open_reader() { return !reader_open_.exchange(true); }
    void close_reader() { reader_open_ = false; }

private:
    static constexpr uint32_t kFresh = 4;  // in `newest_`: not yet read

    bool fit(SurfaceBuffer &buffer, int width, int height);

    SurfaceBuffer buffers_[3];
    std::atomic<uint32_t> newest_{1};  // index, | kFresh
    int back_ = 0;                     // the writer's; handed over by `locked_`
    int front_ = 2;                    // the reader's
    uint64_t presents_ = 0;            // the writer's
    std::atomic<bool> locked_{false};
    std::atomic<bool> reader_open_{false};
};

}  // namespace twwin
