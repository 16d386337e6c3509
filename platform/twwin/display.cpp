// What the display thread uses to follow the windows of every thread.
#include <sys/eventfd.h>

#include <algorithm>

#include "state.h"

using namespace twwin;

extern "C" {

// The thread's eventfd is made on the first call only, non-blocking and closed on exec. Anything
// already waiting then is woken at once, since an earlier wake had no fd to signal; pending window
// changes count only when this thread is the display.
int twGetQueueEventFd(void) {
    const std::shared_ptr<Queue> &me = current_queue();
    Registry &r = registry();
    std::lock_guard registry_lock(r.mutex);  // before the queue's: changes may be waiting for it
    std::lock_guard lock(me->mutex);
    if (me->event_fd < 0) {
        me->event_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (me->event_fd < 0) return fail(TW_ERROR_OUT_OF_MEMORY, -1);
        const bool changes = r.display == me && !r.changes.empty();
        if (!me->posted.empty() || !me->sends.empty() || !me->orphans.empty() || me->quit || changes) me->wake();
    }
    return me->event_fd;
}

void twWatchWindows(void) {
    const std::shared_ptr<Queue> &me = current_queue();
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    // Changes recorded before are dropped, so the new display thread starts from nothing.
    r.forget_changes(r.changes.size());
    r.display = me;
}

void twStopWatchingWindows(void) {
    const std::shared_ptr<Queue> &me = current_queue();
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    // Only the watching thread can stop; a call from any other leaves the display as it is.
    if (r.display != me) return;
    r.forget_changes(r.changes.size());
    r.display.reset();
}

size_t twTakeWindowChanges(TWWINDOWCHANGE *changes, size_t capacity) {
    if (!changes) return 0;
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    const size_t n = std::min(capacity, r.changes.size());
    std::copy_n(r.changes.begin(), n, changes);
    r.forget_changes(n);
    // When changes remain beyond capacity, the display is woken again to take the rest.
    if (!r.changes.empty() && r.display) {
        std::lock_guard queue_lock(r.display->mutex);
        r.display->wake();
    }
    return n;
}

}  // extern "C"
