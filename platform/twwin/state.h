// The layer's process-wide state: windows, classes, thread queues and the
// display thread's change list.
//
// Locks: `Registry::mutex` guards the registry's maps and every window field
// that is not atomic; each queue's `mutex` guards that queue. The registry
// lock is taken before a queue's, never the other way round, and no lock is
// held while a window procedure runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "twwin_host.h"

namespace twwin {

class Surface;
struct Queue;

// A send waiting for another thread's window procedure. `result` and
// `done` are written under the sender's queue mutex.
struct PendingSend {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::shared_ptr<Queue> sender;
    LRESULT result = 0;
    bool done = false;
    bool cancelled = false;  // the window or its thread went first
};

// One thread's queue. Its thread takes from it; any thread adds to it.
struct Queue {
    explicit Queue(uint32_t id) : id(id) {}
    ~Queue();

    const uint32_t id;
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<PendingSend>> sends;
    std::vector<HWND> orphans;  // this thread's windows whose parent went: destroyed at its next take
    bool quit = false;
    int quit_code = 0;
    bool alive = true;
    int event_fd = -1;
    uint64_t arrivals = 0;    // counts what came, so a wait sees what is new, not what its filter left
    uint64_t posts = 0;       // counts posted messages and quits
    uint64_t posts_seen = 0;  // `posts` at the last get or peek: later ones are new to twWaitMessage

    // With `mutex` held: counts an arrival and wakes the thread, in a wait or through its eventfd.
    void wake();
    // With `mutex` held: queues a posted message and wakes the thread.
    void post(const MSG &msg);
};

struct WindowClass {
    ATOM atom = 0;
    std::string name;
    WNDCLASS info{};  // lpszClassName and lpszMenuName point at nothing here
    int windows = 0;
};

struct Window {
    HWND handle = nullptr;
    std::shared_ptr<WindowClass> window_class;
    std::atomic<WNDPROC> proc{nullptr};
    std::shared_ptr<Queue> queue;  // the owning thread's
    HWND parent = nullptr;         // a child's parent
    HWND owner = nullptr;          // a top-level window's owner
    std::vector<HWND> children;    // oldest first
    uint32_t style = 0;
    uint32_t ex_style = 0;
    bool visible = false;
    int x = 0, y = 0, width = 0, height = 0;
    std::string text;
    intptr_t user_data = 0;
    intptr_t id = 0;
    HINSTANCE instance = nullptr;
    std::vector<intptr_t> extra;
    bool destroying = false;
    std::atomic<bool> destroyed{false};
    std::shared_ptr<Surface> surface;
    size_t change_slot = 0;  // 1 + its entry in the registry's `changes`; 0: none
};

struct Registry {
    std::mutex mutex;
    uintptr_t next_window = 0x10000;
    uint32_t next_thread = 1;
    ATOM next_atom = 0xC000;
    UINT next_message = 0xC000;
    std::map<uintptr_t, std::shared_ptr<Window>> windows;  // by handle: creation order
    std::unordered_map<uint32_t, std::shared_ptr<Queue>> queues;
    std::unordered_map<std::string, std::shared_ptr<WindowClass>> classes;
    std::unordered_map<std::string, UINT> messages;

    std::shared_ptr<Queue> display;
    std::vector<TWWINDOWCHANGE> changes;  // one entry a window, oldest first

    // With `mutex` held.
    Window *find(HWND hwnd);
    void changed(HWND hwnd, uint32_t what);
    // Drops the first `count` changes (taken by the display thread, or all of them).
    void forget_changes(size_t count);
    // Lets go of the windows of other threads inside or owned by `gone`:
    // hidden, parentless and no longer children now, destroyed by their
    // own threads at their next take.
    void release_foreign(HWND gone, const std::shared_ptr<Queue> &queue);
};

Registry &registry();

// The calling thread's queue, made with its first call.
const std::shared_ptr<Queue> &current_queue();

// Sets the last error and answers `answer`.
template <class T>
T fail(uint32_t error, T answer) {
    twSetLastError(error);
    return answer;
}

uint32_t now_ms();

// The window's procedure, called with no lock held.
LRESULT call_procedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Delivers a notification about `hwnd`: a direct call on its own thread,
// else a post to its thread.
void notify(HWND hwnd, const std::shared_ptr<Queue> &queue, UINT msg, WPARAM wParam, LPARAM lParam);

// Answers the sends waiting for `hwnd` (destroyed) with 0.
void cancel_sends_to(const std::shared_ptr<Queue> &queue, HWND hwnd);
void complete(const std::shared_ptr<PendingSend> &send, LRESULT result, bool cancelled = false);

// Destroys a window of the calling thread; `host` allows the program's own.
int destroy_window(HWND hwnd, bool host);

}  // namespace twwin
