/*
 * Replaces malloc, calloc, realloc, posix_memalign and aligned_alloc with versions that bump one
 * shared counter while the calling thread's counting flag is set. Each then forwards to the C
 * library's internal __libc_ allocator. free is not wrapped, and each thread's flag starts false.
 */
#include "allocation_counter.h"

#include <cerrno>

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
}

namespace allocation_counter {

thread_local bool counting = false;
size_t allocations = 0;

namespace {

void count() {
    if (counting) ++allocations;
}

}  // namespace

}  // namespace allocation_counter

using allocation_counter::count;

extern "C" {
void *malloc(size_t size) {
    count();
    return __libc_malloc(size);
}
void *calloc(size_t n, size_t size) {
    count();
    return __libc_calloc(n, size);
}
void *realloc(void *p, size_t size) {
    count();
    return __libc_realloc(p, size);
}
int posix_memalign(void **p, size_t alignment, size_t size) {
    count();
    *p = __libc_memalign(alignment, size);
    // Failure is reported as ENOMEM through the return value, as POSIX specifies for
    // posix_memalign, not through errno.
    return *p ? 0 : ENOMEM;
}
void *aligned_alloc(size_t alignment, size_t size) {
    count();
    return __libc_memalign(alignment, size);
}
}
