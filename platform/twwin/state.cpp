/*
 * Holds the layer's process-wide state and the per-thread pieces around it. Each thread has its
 * own last error and a queue, which `current_queue` makes lazily and registers by id. When a
 * thread that had a queue ends, its `ThreadContext` destructor unregisters the queue and drops
 * that thread's windows. Other threads' windows tied to them go to their own queues as orphans,
 * and the sends still waiting get 0. `Registry::changed` builds the display thread's change list,
 * with one entry per known window found through `change_slot`. `call_procedure` and `complete`
 * pass results between threads without holding the registry lock while a procedure runs.
 */
#include "state.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>

namespace twwin {

namespace {

// Per thread, so one thread's failure never overwrites another's code; it starts at 0.
thread_local uint32_t last_error = 0;

// A thread's tie to its queue. When the thread ends its windows go, without
// their procedures (the thread that would run them is gone), and sends
// waiting for it are answered 0.
struct ThreadContext {
    std::shared_ptr<Queue> queue;
    ~ThreadContext() {
        if (queue) thread_ended(queue);
    }
    static void thread_ended(const std::shared_ptr<Queue> &queue);
};

// Built on a thread's first use; its destructor at thread exit is what calls `thread_ended`, and
// only threads that got a queue have one to tear down.
thread_local ThreadContext context;

// The windows are gathered first because erasing from `r.windows` inside the range-for would break
// the iteration. They stay in the map until every release is done, since the parent lookup and
// `release_foreign` find windows by handle.
void ThreadContext::thread_ended(const std::shared_ptr<Queue> &queue) {
    Registry &r = registry();
    std::vector<std::shared_ptr<Window>> gone;
    {
        std::lock_guard lock(r.mutex);
        // Removing the queue first makes later lookups of this thread id fail.
        r.queues.erase(queue->id);
        // With no display queue, `changed` records nothing more.
        if (r.display == queue) r.display.reset();
        for (auto &[id, window] : r.windows)
            if (window->queue == queue) gone.push_back(window);
        for (const auto &window : gone) {
            window->destroyed = true;
            if (Window *parent = r.find(window->parent))
                std::erase(parent->children, window->handle);
            r.release_foreign(window->handle, queue);
        }
        for (const auto &window : gone) {
            window->window_class->windows--;
            r.changed(window->handle, TW_CHANGED_DESTROYED);
            r.windows.erase(reinterpret_cast<uintptr_t>(window->handle));
        }
    }
    // The sends are taken out under this queue's lock but answered after it is released, because
    // `complete` locks each sender's queue. This way two queue locks are never held at once.
    std::deque<std::shared_ptr<PendingSend>> sends;
    {
        std::lock_guard lock(queue->mutex);
        // Once `alive` is false, `notify` drops messages for this thread instead of posting them.
        queue->alive = false;
        sends.swap(queue->sends);
        queue->posted.clear();
    }
    for (const auto &send : sends) complete(send, 0, true);
}

}  // namespace

Queue::~Queue() {
    if (event_fd >= 0) close(event_fd);
}

// Caller holds `mutex`. `arrivals` lets a waiter tell a new arrival from messages its filter
// skipped. The 8-byte write of 1 adds to the eventfd counter, which makes it readable; the write's
// result is ignored.
void Queue::wake() {
    ++arrivals;
    arrived.notify_all();
    if (event_fd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t written = write(event_fd, &one, sizeof one);
    }
}

// Caller holds `mutex`; `posts` is counted apart from `arrivals` so twWaitMessage can tell posts
// it has not yet seen.
void Queue::post(const MSG &msg) {
    posted.push_back(msg);
    ++posts;
    wake();
}

Registry &registry() {
    static Registry *instance = new Registry;  // never destroyed: threads may outlive static destruction
    return *instance;
}

// The first call on a thread makes its queue with the next id from `next_thread`, starting at 1.
// The reference points at this thread's `context` and stays valid for the thread's life.
const std::shared_ptr<Queue> &current_queue() {
    if (!context.queue) {
        Registry &r = registry();
        std::lock_guard lock(r.mutex);
        context.queue = std::make_shared<Queue>(r.next_thread++);
        r.queues.emplace(context.queue->id, context.queue);
    }
    return context.queue;
}

// Caller holds the registry lock; the map key is the handle's integer value, and an unknown handle
// gives null.
Window *Registry::find(HWND hwnd) {
    const auto it = windows.find(reinterpret_cast<uintptr_t>(hwnd));
    return it == windows.end() ? nullptr : it->second.get();
}

// A window that already has an entry only ORs in the new bits. For example, `change_slot` 3
// updates `changes[2]`. A new entry wakes the display queue only when the list goes from empty to
// one entry. The display queue's lock is taken inside the registry lock, in the documented order.
void Registry::changed(HWND hwnd, uint32_t what) {
    if (!display) return;
    Window *w = find(hwnd);
    if (w && w->change_slot) {
        changes[w->change_slot - 1].changes |= what;
        return;
    }
    changes.push_back({hwnd, what});  // the vector's room stays: no allocation once it has grown
    if (w) w->change_slot = changes.size();
    if (changes.size() == 1) {
        std::lock_guard lock(display->mutex);
        display->wake();
    }
}

// Precondition: `count` is at most `changes.size()`. Slots are renumbered before the erase. With 5
// entries and `count` 2, entries 0 and 1 get slot 0, and entries 2, 3 and 4 get slots 1, 2 and 3.
void Registry::forget_changes(size_t count) {
    for (size_t i = 0; i < changes.size(); ++i)
        if (Window *w = find(changes[i].hwnd)) w->change_slot = i < count ? 0 : i - count + 1;
    changes.erase(changes.begin(), changes.begin() + static_cast<std::ptrdiff_t>(count));
}

// Skips windows tied to neither `gone` nor its ownership, windows on `queue` itself (those go with
// their own thread), and windows already destroyed. Each window it releases is queued as an orphan
// and its thread is woken; that queue's lock is taken inside the registry lock.
void Registry::release_foreign(HWND gone, const std::shared_ptr<Queue> &queue) {
    for (auto &[id, other] : windows) {
        if ((other->parent != gone && other->owner != gone) || other->queue == queue || other->destroyed) continue;
        if (other->parent == gone) {
            other->parent = nullptr;
            other->style &= ~WS_CHILD;
            other->visible = false;
            changed(other->handle, TW_CHANGED_PARENT | TW_CHANGED_VISIBILITY);
        }
        other->owner = nullptr;
        std::lock_guard lock(other->queue->mutex);
        other->queue->orphans.push_back(other->handle);
        other->queue->wake();
    }
    // Prunes `gone`'s child list of handles that no longer exist or whose parent is no longer
    // `gone`.
    if (Window *w = find(gone)) std::erase_if(w->children, [&](HWND child) {
        const Window *c = find(child);
        return !c || c->parent != gone;
    });
}

// Steady-clock milliseconds cut to 32 bits, so the value wraps about every 49.7 days; use it only
// for differences.
uint32_t now_ms() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The procedure pointer is loaded atomically under the registry lock, then called with no lock
// held. The procedure can therefore call back into the layer, and other threads can swap it. An
// unknown handle or null procedure answers 0.
LRESULT call_procedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc = nullptr;
    {
        Registry &r = registry();
        std::lock_guard lock(r.mutex);
        if (Window *window = r.find(hwnd)) proc = window->proc.load();
    }
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

// On the window's own thread, the procedure runs at once. Otherwise the message is posted with the
// current time, unless that thread has ended or its queue already holds `TW_MAX_POSTED` messages.
void notify(HWND hwnd, const std::shared_ptr<Queue> &queue, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (queue == current_queue()) {
        call_procedure(hwnd, msg, wParam, lParam);
        return;
    }
    std::lock_guard lock(queue->mutex);
    if (!queue->alive || queue->posted.size() >= TW_MAX_POSTED) return;  // the state itself is already current
    queue->post({hwnd, msg, wParam, lParam, now_ms(), {0, 0}, 0});
}

// The fields are written under the sender's queue lock, so the waiting sender sees `done` together
// with the result, and `notify_all` wakes it.
void complete(const std::shared_ptr<PendingSend> &send, LRESULT result, bool cancelled) {
    std::lock_guard lock(send->sender->mutex);
    send->result = result;
    send->done = true;
    send->cancelled = cancelled;
    send->sender->arrived.notify_all();
}

// Only sends aimed at `hwnd` are removed; the others keep their order. The removed sends are
// answered after the queue lock is released.
void cancel_sends_to(const std::shared_ptr<Queue> &queue, HWND hwnd) {
    std::vector<std::shared_ptr<PendingSend>> cancelled;
    {
        std::lock_guard lock(queue->mutex);
        std::erase_if(queue->sends, [&](const std::shared_ptr<PendingSend> &send) {
            if (send->hwnd != hwnd) return false;
            cancelled.push_back(send);
            return true;
        });
    }
    for (const auto &send : cancelled) complete(send, 0, true);
}

}  // namespace twwin

using namespace twwin;

extern "C" {

uint32_t twGetLastError(void) { return last_error; }

void twSetLastError(uint32_t error) { last_error = error; }

// Gives the calling thread a queue if it had none; this is the id that thread messages are posted
// to.
uint32_t twGetCurrentThreadId(void) { return current_queue()->id; }

uint32_t twGetCurrentProcessId(void) { return static_cast<uint32_t>(getpid()); }

}  // extern "C"
