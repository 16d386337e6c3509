// Window classes, windows and their placement.
#include <algorithm>
#include <cstring>
#include <utility>

#include "state.h"

namespace twwin {

namespace {

// Sizes a window gets when twCreateWindowEx is passed CW_USEDEFAULT for width or height; a
// CW_USEDEFAULT position becomes 0 instead.
constexpr int kDefaultWidth = 320;
constexpr int kDefaultHeight = 240;

// Takes a long long so any int converts without loss, then pins it to 0..TW_MAX_SIZE: a width of
// -5 becomes 0, and anything above TW_MAX_SIZE becomes TW_MAX_SIZE.
int clamp_size(long long size) { return static_cast<int>(std::clamp<long long>(size, 0, TW_MAX_SIZE)); }

// Copies UTF-8 text into a buffer of `size` bytes with its NUL, never
// cutting a character; answers the bytes copied.
int copy_text(const std::string &text, char *buffer, long long size) {
    // A null buffer or a size of 0 or less copies nothing, writes no NUL and answers 0.
    if (!buffer || size <= 0) return 0;
    // Leaves one byte for the NUL, then backs off while the byte at n is a UTF-8 continuation byte
    // (10xxxxxx): for the bytes 61 C3 A9 and size 3, n starts at 2, the byte there is A9, so n
    // drops to 1 and only the first byte is copied.
    size_t n = std::min<size_t>(text.size(), static_cast<size_t>(size - 1));
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

// With the registry lock held: whether `ancestor` is `hwnd` or one of its parents.
bool is_ancestor(Registry &r, HWND ancestor, HWND hwnd) {
    // Starts at hwnd itself, so a window counts as its own ancestor; the walk ends when find
    // answers null, at a top-level window or at an unknown handle.
    for (Window *w = r.find(hwnd); w; w = r.find(w->parent))
        if (w->handle == ancestor) return true;
    return false;
}

// Snapshot filled under the registry lock so that the notifications can be sent after the lock is
// released.
struct Placement {
    std::shared_ptr<Queue> queue;
    bool moved = false, sized = false;
    int x = 0, y = 0, width = 0, height = 0;
};

// Moves and sizes a window now; its thread hears of it afterwards.
int place(HWND hwnd, const int *x, const int *y, const int *width, const int *height) {
    // x and y come together, as do width and height: a caller passes both pointers of a pair or
    // neither, and only the first of each pair is tested.
    Placement p;
    {
        Registry &r = registry();
        std::lock_guard lock(r.mutex);
        Window *w = r.find(hwnd);
        if (!w) return fail(TW_ERROR_INVALID_WINDOW, 0);
        if (x) {
            p.moved = w->x != *x || w->y != *y;
            w->x = *x;
            w->y = *y;
        }
        if (width) {
            // Compared after clamping, so a request that clamps to the current size counts as no
            // change and sends no WM_SIZE.
            const int cx = clamp_size(*width), cy = clamp_size(*height);
            p.sized = w->width != cx || w->height != cy;
            w->width = cx;
            w->height = cy;
        }
        // changed() is recorded only when something actually differs; setting the same geometry is
        // silent.
        if (p.moved || p.sized) r.changed(hwnd, TW_CHANGED_GEOMETRY);
        // Copies the final values and the queue out while the window is still known to exist under
        // the lock.
        p = {w->queue, p.moved, p.sized, w->x, w->y, w->width, w->height};
    }
    // Sent with the lock released; WM_MOVE carries the new position and WM_SIZE the new size, each
    // packed into lParam as low and high words.
    if (p.moved) notify(hwnd, p.queue, WM_MOVE, 0, MAKELPARAM(p.x, p.y));
    if (p.sized) notify(hwnd, p.queue, WM_SIZE, SIZE_RESTORED, MAKELPARAM(p.width, p.height));
    return 1;
}

// Answers the previous visibility. When it already matches `shown`, it returns at once, with no
// change recorded and no WM_SHOWWINDOW.
int show(HWND hwnd, bool shown) {
    std::shared_ptr<Queue> queue;
    bool was = false;
    {
        Registry &r = registry();
        std::lock_guard lock(r.mutex);
        Window *w = r.find(hwnd);
        if (!w) return fail(TW_ERROR_INVALID_WINDOW, 0);
        was = w->visible;
        if (was == shown) return was;
        w->visible = shown;
        queue = w->queue;
        r.changed(hwnd, TW_CHANGED_VISIBILITY);
    }
    // wParam is 1 when shown and 0 when hidden; the message goes out after the lock is released.
    notify(hwnd, queue, WM_SHOWWINDOW, shown, 0);
    return was;
}

}  // namespace

// `host` lets TW_WS_EX_HOST windows be destroyed, and only the thread owning the window's queue
// may destroy it. The `destroying` flag makes a repeated call during the teardown answer 1 at
// once, so a procedure that destroys its window again from WM_DESTROY does not recurse.
int destroy_window(HWND hwnd, bool host) {
    const std::shared_ptr<Queue> &me = current_queue();
    std::vector<HWND> children;
    {
        Registry &r = registry();
        std::lock_guard lock(r.mutex);
        Window *w = r.find(hwnd);
        if (!w) return fail(TW_ERROR_INVALID_WINDOW, 0);
        if ((w->ex_style & TW_WS_EX_HOST) && !host) return fail(TW_ERROR_ACCESS_DENIED, 0);
        if (w->queue != me) return fail(TW_ERROR_WRONG_THREAD, 0);
        if (w->destroying) return 1;
        w->destroying = true;
        // Children and owned windows go first: this thread's now, with their
        // procedures; other threads' at their next take.
        r.release_foreign(hwnd, me);
        // Collects children by parent and owned windows by owner, because owners do not list their
        // owned windows; the handles are gathered under the lock, and each window is destroyed
        // after the lock is released.
        for (auto &[id, other] : r.windows)
            if ((other->parent == hwnd || other->owner == hwnd) && other->handle != hwnd) children.push_back(other->handle);
    }
    // Each recursive call makes its own thread and flag checks and takes the lock itself; their
    // results are not used.
    for (HWND child : children) destroy_window(child, host);

    // The registry mutex is not held here, because a procedure may call twDefWindowProc or other
    // functions here that lock it again. WM_DESTROY goes before WM_NCDESTROY, while the window is
    // still registered.
    call_procedure(hwnd, WM_DESTROY, 0, 0);
    call_procedure(hwnd, WM_NCDESTROY, 0, 0);

    HWND parent = nullptr;
    std::shared_ptr<Queue> parent_queue;
    bool tell_parent = false;
    {
        Registry &r = registry();
        std::lock_guard lock(r.mutex);
        Window *w = r.find(hwnd);
        if (!w) return 1;  // its thread ended meanwhile
        w->destroyed = true;
        r.release_foreign(hwnd, nullptr);  // anything that came meanwhile
        parent = w->parent;
        // The parent is told only if it is not being torn down itself and the window lacks
        // WS_EX_NOPARENTNOTIFY.
        if (Window *p = r.find(parent)) {
            std::erase(p->children, hwnd);
            tell_parent = !p->destroying && !(w->ex_style & WS_EX_NOPARENTNOTIFY);
            parent_queue = p->queue;
        }
        // Lowers the class's window count, which twUnregisterClass requires to be 0 before it
        // removes the class.
        w->window_class->windows--;
        r.changed(hwnd, TW_CHANGED_DESTROYED);
        // Erased last, after changed() has seen the window for the final time.
        r.windows.erase(reinterpret_cast<uintptr_t>(hwnd));
    }
    cancel_sends_to(me, hwnd);
    // wParam has WM_DESTROY in its low word, and lParam is the destroyed handle, which is no
    // longer registered by then.
    if (tell_parent)
        notify(parent, parent_queue, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, 0), reinterpret_cast<LPARAM>(hwnd));
    return 1;
}

}  // namespace twwin

using namespace twwin;

extern "C" {

// Requires a non-empty name, a procedure and cbWndExtra from 0 to 4096; a name already registered
// fails with TW_ERROR_CLASS_EXISTS.
ATOM twRegisterClass(const WNDCLASS *windowClass) {
    if (!windowClass || !windowClass->lpszClassName || !*windowClass->lpszClassName || !windowClass->lpfnWndProc ||
        windowClass->cbWndExtra < 0 || windowClass->cbWndExtra > 4096)
        return fail(TW_ERROR_INVALID_PARAMETER, ATOM{0});
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    if (r.classes.contains(windowClass->lpszClassName)) return fail(TW_ERROR_CLASS_EXISTS, ATOM{0});
    // Atoms of unregistered classes come round again: a plug-in registers its class at every load.
    ATOM atom = 0;
    // Once next_atom is within 0xC000..0xFFFF, it cycles through those 0x4000 values, wrapping
    // from 0xFFFF back to 0xC000. The loop therefore tests each of them at most once and skips
    // atoms still held by a registered class. When all are taken, the call fails with
    // TW_ERROR_OUT_OF_MEMORY.
    for (int tries = 0; tries < 0x4000 && !atom; ++tries) {
        const ATOM candidate = r.next_atom;
        r.next_atom = r.next_atom == 0xFFFF ? 0xC000 : r.next_atom + 1;
        if (std::ranges::none_of(r.classes, [&](const auto &c) { return c.second->atom == candidate; }))
            atom = candidate;
    }
    if (!atom) return fail(TW_ERROR_OUT_OF_MEMORY, ATOM{0});
    auto c = std::make_shared<WindowClass>();
    c->name = windowClass->lpszClassName;
    // The caller's strings are not kept: the name lives in c->name and both pointers in the copy
    // are nulled. twEnumClasses points lpszClassName back at the stored name.
    c->info = *windowClass;
    c->info.lpszClassName = nullptr;
    c->info.lpszMenuName = nullptr;
    c->atom = atom;
    r.classes.emplace(c->name, c);
    return c->atom;
}

// The instance is ignored, since classes are keyed by name alone; a class fails to unregister
// while any window of it remains.
int twUnregisterClass(const char *className, HINSTANCE) {
    if (!className) return fail(TW_ERROR_INVALID_PARAMETER, 0);
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.classes.find(className);
    if (it == r.classes.end()) return fail(TW_ERROR_NO_CLASS, 0);
    if (it->second->windows > 0) return fail(TW_ERROR_CLASS_HAS_WINDOWS, 0);
    r.classes.erase(it);
    return 1;
}

HWND twCreateWindowEx(uint32_t exStyle, const char *className, const char *windowName, uint32_t style, int x, int y,
                      int width, int height, HWND parent, void *menu, HINSTANCE instance, void *param) {
    const std::shared_ptr<Queue> &me = current_queue();
    HWND hwnd = nullptr;
    {
        Registry &r = registry();
        std::lock_guard lock(r.mutex);
        const auto c = className ? r.classes.find(className) : r.classes.end();
        if (c == r.classes.end()) return fail(TW_ERROR_NO_CLASS, HWND{nullptr});
        // A parent must exist and must not be in the middle of its destruction.
        if (parent && (!r.find(parent) || r.find(parent)->destroying)) return fail(TW_ERROR_INVALID_WINDOW, HWND{nullptr});
        if ((style & WS_CHILD) && !parent) return fail(TW_ERROR_INVALID_PARAMETER, HWND{nullptr});
        auto w = std::make_shared<Window>();
        // Handles come from the counter r.next_window, taken once per window here.
        hwnd = reinterpret_cast<HWND>(r.next_window++);
        w->handle = hwnd;
        w->window_class = c->second;
        w->proc = c->second->info.lpfnWndProc;
        w->queue = me;
        (style & WS_CHILD ? w->parent : w->owner) = parent;
        // Visibility is kept in w->visible, not in the style. show() sets it after WM_CREATE, so
        // WM_SHOWWINDOW always follows WM_CREATE.
        w->style = style & ~WS_VISIBLE;
        w->ex_style = exStyle;
        w->x = x == CW_USEDEFAULT ? 0 : x;
        w->y = y == CW_USEDEFAULT ? 0 : y;
        w->width = width == CW_USEDEFAULT ? kDefaultWidth : clamp_size(width);
        w->height = height == CW_USEDEFAULT ? kDefaultHeight : clamp_size(height);
        w->text = windowName ? windowName : "";
        w->instance = instance;
        w->id = reinterpret_cast<intptr_t>(menu);
        // The extra bytes are stored as 8-byte slots, rounded up: cbWndExtra 12 gives (12 + 7) / 8
        // = 2 slots, reached with indexes 0 and 8.
        w->extra.resize(static_cast<size_t>(c->second->info.cbWndExtra + 7) / 8);
        c->second->windows++;
        // Only a child joins its parent's children list; owned windows stay unlisted.
        if (Window *p = r.find(w->parent)) p->children.push_back(hwnd);
        r.windows.emplace(reinterpret_cast<uintptr_t>(hwnd), std::move(w));
        r.changed(hwnd, TW_CHANGED_CREATED);
    }
    CREATESTRUCT create{param,  instance, menu,      parent, height,  width,
                        y,      x,        style,     windowName, className, exStyle};
    // A result of -1 from WM_CREATE destroys the window with host rights, so a TW_WS_EX_HOST
    // window can be removed too, and creation fails.
    if (call_procedure(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        destroy_window(hwnd, true);
        return fail(TW_ERROR_INVALID_PARAMETER, HWND{nullptr});
    }
    if (style & WS_VISIBLE) show(hwnd, true);
    return hwnd;
}

// Refuses TW_WS_EX_HOST windows, with TW_ERROR_ACCESS_DENIED.
int twDestroyWindow(HWND hwnd) { return destroy_window(hwnd, false); }

// Destroys host windows as well.
int twDestroyHostWindow(HWND hwnd) { return destroy_window(hwnd, true); }

LRESULT twDefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_SYSCOMMAND:
        // The low four bits of wParam are masked off before the test. SC_CLOSE turns into a sent
        // WM_CLOSE, whose default handling below destroys the window.
        return (wParam & 0xFFF0) == SC_CLOSE ? twSendMessage(hwnd, WM_CLOSE, 0, 0) : 0;
    case WM_CLOSE:
        twDestroyWindow(hwnd);
        return 0;
    // wParam is the buffer size in bytes and lParam the buffer; the answer is the number of bytes
    // copied, without the NUL.
    case WM_GETTEXT: {
        Registry &r = registry();
        std::lock_guard lock(r.mutex);
        Window *w = r.find(hwnd);
        return w ? copy_text(w->text, reinterpret_cast<char *>(lParam), static_cast<long long>(wParam)) : 0;
    }
    case WM_GETTEXTLENGTH: {
        Registry &r = registry();
        std::lock_guard lock(r.mutex);
        Window *w = r.find(hwnd);
        // The length is in bytes of UTF-8, not in characters.
        return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_SETTEXT: {
        Registry &r = registry();
        std::lock_guard lock(r.mutex);
        Window *w = r.find(hwnd);
        if (!w) return 0;
        // A null lParam empties the text.
        w->text = lParam ? reinterpret_cast<const char *>(lParam) : "";
        r.changed(hwnd, TW_CHANGED_TEXT);
        return 1;
    }
    default:
        return 0;
    }
}

// A null procedure answers 0 without calling anything.
LRESULT twCallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

// Answers the previous value. On success it sets the last error to 0, and on failure it answers 0
// through fail().
intptr_t twSetWindowLongPtr(HWND hwnd, int index, intptr_t value) {
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    Window *w = r.find(hwnd);
    if (!w) return fail(TW_ERROR_INVALID_WINDOW, intptr_t{0});
    intptr_t previous = 0;
    switch (index) {
    case GWLP_WNDPROC:
        if (!value) return fail(TW_ERROR_INVALID_PARAMETER, intptr_t{0});
        // The procedure is swapped atomically. A null procedure is refused, and this path returns
        // without resetting the last error.
        return reinterpret_cast<intptr_t>(w->proc.exchange(reinterpret_cast<WNDPROC>(value)));
    case GWLP_USERDATA:
        previous = std::exchange(w->user_data, value);
        break;
    case GWLP_ID:
        previous = std::exchange(w->id, value);
        break;
    case GWL_STYLE:
        // WS_VISIBLE is dropped, because visibility changes only through show().
        previous = std::exchange(w->style, static_cast<uint32_t>(value) & ~WS_VISIBLE);
        break;
    case GWL_EXSTYLE:
        // TW_WS_EX_HOST can be neither set nor cleared here; its current bit is carried over.
        previous = std::exchange(w->ex_style, (static_cast<uint32_t>(value) & ~TW_WS_EX_HOST) |
                                                  (w->ex_style & TW_WS_EX_HOST));
        break;
    default:
        // Extra slots are addressed by byte offsets that are multiples of 8: with 2 slots, 0 and 8
        // are valid, while 4, 16 and -8 fail.
        if (index < 0 || index % 8 != 0 || static_cast<size_t>(index / 8) >= w->extra.size())
            return fail(TW_ERROR_INVALID_PARAMETER, intptr_t{0});
        previous = std::exchange(w->extra[static_cast<size_t>(index / 8)], value);
    }
    twSetLastError(0);  // a previous value of 0 is then told from a failure
    return previous;
}

intptr_t twGetWindowLongPtr(HWND hwnd, int index) {
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    Window *w = r.find(hwnd);
    if (!w) return fail(TW_ERROR_INVALID_WINDOW, intptr_t{0});
    switch (index) {
    case GWLP_WNDPROC:
        return reinterpret_cast<intptr_t>(w->proc.load());
    case GWLP_HINSTANCE:
        return reinterpret_cast<intptr_t>(w->instance);
    case GWLP_USERDATA:
        return w->user_data;
    case GWLP_ID:
        return w->id;
    case GWL_STYLE:
        // WS_VISIBLE is reported from the visible flag rather than from the stored style.
        return static_cast<intptr_t>(w->style | (w->visible ? WS_VISIBLE : 0));
    case GWL_EXSTYLE:
        return static_cast<intptr_t>(w->ex_style);
    default:
        // Uses the same offset rule as twSetWindowLongPtr.
        if (index < 0 || index % 8 != 0 || static_cast<size_t>(index / 8) >= w->extra.size())
            return fail(TW_ERROR_INVALID_PARAMETER, intptr_t{0});
        return w->extra[static_cast<size_t>(index / 8)];
    }
}

int twIsWindow(HWND hwnd) {
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    return r.find(hwnd) != nullptr;
}

// Visible only if the window and every ancestor up its parent chain are visible.
int twIsWindowVisible(HWND hwnd) {
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    Window *w = r.find(hwnd);
    for (; w; w = r.find(w->parent))
        if (!w->visible) return 0;
    // An unknown handle skips the loop and ends here with 0.
    return r.find(hwnd) != nullptr;
}

// Any command other than SW_HIDE shows the window; the answer is the previous visibility.
int twShowWindow(HWND hwnd, int command) { return show(hwnd, command != SW_HIDE); }

// The repaint flag is ignored, and the window is always both moved and sized.
int twMoveWindow(HWND hwnd, int x, int y, int width, int height, int) { return place(hwnd, &x, &y, &width, &height); }

int twSetWindowPos(HWND hwnd, HWND, int x, int y, int width, int height, UINT flags) {
    // The insert-after handle is ignored. SWP_NOMOVE and SWP_NOSIZE pass null pointers, so place()
    // skips that pair.
    if (!place(hwnd, flags & SWP_NOMOVE ? nullptr : &x, flags & SWP_NOMOVE ? nullptr : &y,
               flags & SWP_NOSIZE ? nullptr : &width, flags & SWP_NOSIZE ? nullptr : &height))
        return 0;
    // These run after the placement; with both flags set, the window ends hidden.
    if (flags & SWP_SHOWWINDOW) show(hwnd, true);
    if (flags & SWP_HIDEWINDOW) show(hwnd, false);
    return 1;
}

int twGetWindowRect(HWND hwnd, RECT *rect) {
    if (!rect) return fail(TW_ERROR_INVALID_PARAMETER, 0);
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    Window *w = r.find(hwnd);
    if (!w) return fail(TW_ERROR_INVALID_WINDOW, 0);
    long long left = 0, top = 0;
    // Adds the offsets up the parent chain in 64 bits, then clamps to int32: a child at (2,2) in a
    // panel at (150,20) inside a top-level window at (0,0) gives left 152 and top 22.
    for (Window *a = w; a; a = r.find(a->parent)) {
        left += a->x;
        top += a->y;
    }
    auto clamp32 = [](long long v) { return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX)); };
    *rect = {clamp32(left), clamp32(top), clamp32(left + w->width), clamp32(top + w->height)};
    return 1;
}

int twGetClientRect(HWND hwnd, RECT *rect) {
    if (!rect) return fail(TW_ERROR_INVALID_PARAMETER, 0);
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    Window *w = r.find(hwnd);
    if (!w) return fail(TW_ERROR_INVALID_WINDOW, 0);
    *rect = {0, 0, w->width, w->height};
    return 1;
}

HWND twSetParent(HWND child, HWND newParent) {
    HWND previous = nullptr;
    {
        Registry &r = registry();
        std::lock_guard lock(r.mutex);
        Window *w = r.find(child);
        if (!w) return fail(TW_ERROR_INVALID_WINDOW, HWND{nullptr});
        if (newParent && (!r.find(newParent) || r.find(newParent)->destroying))
            return fail(TW_ERROR_INVALID_WINDOW, HWND{nullptr});
        // Host windows cannot be re-parented.
        if (w->ex_style & TW_WS_EX_HOST) return fail(TW_ERROR_ACCESS_DENIED, HWND{nullptr});
        // Refuses a new parent that is the child itself or one of its descendants, so the parent
        // chains stay free of cycles.
        if (newParent && is_ancestor(r, child, newParent)) return fail(TW_ERROR_INVALID_PARAMETER, HWND{nullptr});
        previous = w->parent;
        if (Window *old = r.find(w->parent)) std::erase(old->children, child);
        w->parent = newParent;
        // A parented window becomes WS_CHILD and loses its owner; a null parent makes it top-level
        // and clears WS_CHILD.
        if (newParent) {
            w->style |= WS_CHILD;
            w->owner = nullptr;
            r.find(newParent)->children.push_back(child);
        } else {
            w->style &= ~WS_CHILD;
        }
        r.changed(child, TW_CHANGED_PARENT);
    }
    twSetLastError(0);  // a top-level window had no parent: NULL is then no failure
    return previous;
}

HWND twGetParent(HWND hwnd) {
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    Window *w = r.find(hwnd);
    if (!w) return fail(TW_ERROR_INVALID_WINDOW, HWND{nullptr});
    // Answers the parent, or the owner when there is no parent.
    return w->parent ? w->parent : w->owner;
}

HWND twGetWindow(HWND hwnd, UINT command) {
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    Window *w = r.find(hwnd);
    if (!w) return fail(TW_ERROR_INVALID_WINDOW, HWND{nullptr});
    switch (command) {
    case GW_CHILD:
        // The first child in the order the children were linked.
        return w->children.empty() ? nullptr : w->children.front();
    case GW_OWNER:
        return w->owner;
    case GW_HWNDNEXT: {
        // A child's next sibling in its parent's list, or null when it is last.
        if (Window *p = r.find(w->parent)) {
            auto it = std::ranges::find(p->children, hwnd);
            return it != p->children.end() && it + 1 != p->children.end() ? *(it + 1) : nullptr;
        }
        // A top-level window's next is the following top-level window in handle order in
        // r.windows.
        for (auto it = r.windows.upper_bound(reinterpret_cast<uintptr_t>(hwnd)); it != r.windows.end(); ++it)
            if (!it->second->parent) return it->second->handle;
        return nullptr;
    }
    default:
        return fail(TW_ERROR_INVALID_PARAMETER, HWND{nullptr});
    }
}

// The handles are snapshotted under the lock, and the callback runs without it, so it may create
// or destroy windows. Each handle is rechecked first, and a false answer from the callback stops
// the walk. The answer is 1 whenever a callback is given.
int twEnumWindows(WNDENUMPROC callback, LPARAM lParam) {
    if (!callback) return fail(TW_ERROR_INVALID_PARAMETER, 0);
    std::vector<HWND> top_level;
    {
        Registry &r = registry();
        std::lock_guard lock(r.mutex);
        for (const auto &[id, w] : r.windows)
            if (!w->parent) top_level.push_back(w->handle);
    }
    for (HWND hwnd : top_level)
        if (twIsWindow(hwnd) && !callback(hwnd, lParam)) break;
    return 1;
}

// A null class or name matches anything; otherwise the match is exact. The first matching
// top-level window in handle order wins.
HWND twFindWindow(const char *className, const char *windowName) {
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    for (const auto &[id, w] : r.windows)
        if (!w->parent && (!className || w->window_class->name == className) &&
            (!windowName || w->text == windowName))
            return w->handle;
    return nullptr;
}

uint32_t twGetWindowThreadProcessId(HWND hwnd, uint32_t *processId) {
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    Window *w = r.find(hwnd);
    if (!w) return fail(TW_ERROR_INVALID_WINDOW, 0u);
    // Every window reports the current process's id; the answer is the owning queue's id.
    if (processId) *processId = twGetCurrentProcessId();
    return w->queue->id;
}

int twSetWindowText(HWND hwnd, const char *text) {
    const std::shared_ptr<Queue> &me = current_queue();
    {
        Registry &r = registry();
        std::lock_guard lock(r.mutex);
        Window *w = r.find(hwnd);
        if (!w) return fail(TW_ERROR_INVALID_WINDOW, 0);
        // Here the window's procedure never sees WM_SETTEXT.
        if (w->queue != me) {  // another thread's window: set at once, as for placement
            w->text = text ? text : "";
            r.changed(hwnd, TW_CHANGED_TEXT);
            return 1;
        }
    }
    // On the owning thread, the text goes through the procedure, which may handle WM_SETTEXT
    // itself.
    return static_cast<int>(twSendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)));
}

int twGetWindowText(HWND hwnd, char *buffer, int size) {
    // Emptied first, so a failed call leaves an empty string.
    if (buffer && size > 0) buffer[0] = '\0';
    const std::shared_ptr<Queue> &me = current_queue();
    {
        Registry &r = registry();
        std::lock_guard lock(r.mutex);
        Window *w = r.find(hwnd);
        if (!w) return fail(TW_ERROR_INVALID_WINDOW, 0);
        if (w->queue != me) return copy_text(w->text, buffer, size);
    }
    // A negative size is sent as 0, so nothing is copied.
    return static_cast<int>(
        twSendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(std::max(size, 0)), reinterpret_cast<LPARAM>(buffer)));
}

int twGetClassName(HWND hwnd, char *buffer, int size) {
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    Window *w = r.find(hwnd);
    if (!w) return fail(TW_ERROR_INVALID_WINDOW, 0);
    return copy_text(w->window_class->name, buffer, size);
}

// Unlike twEnumWindows, this includes child windows, with the same snapshot and recheck.
int twEnumAllWindows(WNDENUMPROC callback, LPARAM lParam) {
    if (!callback) return fail(TW_ERROR_INVALID_PARAMETER, 0);
    std::vector<HWND> all;
    {
        Registry &r = registry();
        std::lock_guard lock(r.mutex);
        for (const auto &[id, w] : r.windows) all.push_back(w->handle);
    }
    for (HWND hwnd : all)
        if (twIsWindow(hwnd) && !callback(hwnd, lParam)) break;
    return 1;
}

int twEnumClasses(TWCLASSENUMPROC callback, LPARAM lParam) {
    if (!callback) return fail(TW_ERROR_INVALID_PARAMETER, 0);
    std::vector<std::pair<std::string, WNDCLASS>> classes;
    {
        Registry &r = registry();
        std::lock_guard lock(r.mutex);
        // Copies the class data under the lock; each name pointer is valid only during its
        // callback.
        for (const auto &[name, c] : r.classes) classes.emplace_back(name, c->info);
    }
    for (auto &[name, info] : classes) {
        info.lpszClassName = name.c_str();
        if (!callback(&info, lParam)) break;
    }
    return 1;
}

// Unregisters a window and its children from any thread, without calling their procedures or
// checking thread or host rights.
int twRemoveWindow(HWND hwnd) {
    std::vector<std::pair<HWND, std::shared_ptr<Queue>>> removed;
    {
        Registry &r = registry();
        std::lock_guard lock(r.mutex);
        if (!r.find(hwnd)) return fail(TW_ERROR_INVALID_WINDOW, 0);
        std::vector<HWND> pending{hwnd};
        while (!pending.empty()) {
            const HWND next = pending.back();
            pending.pop_back();
            Window *w = r.find(next);
            // The destroyed flag marks windows already collected, so a window that is reached
            // twice, or is already torn down, is skipped.
            if (!w || w->destroyed) continue;
            w->destroyed = true;
            pending.insert(pending.end(), w->children.begin(), w->children.end());
            removed.emplace_back(next, w->queue);
        }
        // Second pass, run while every collected window is still in the map: each one is unlinked
        // from its parent, its class count is lowered and its change is recorded.
        for (const auto &[gone, queue] : removed) {
            Window *w = r.find(gone);
            r.release_foreign(gone, queue);
            if (Window *p = r.find(w->parent)) std::erase(p->children, gone);
            w->window_class->windows--;
            r.changed(gone, TW_CHANGED_DESTROYED);
        }
        // Erased only after both passes, since r.find in the second pass needs every window still
        // present.
        for (const auto &[gone, queue] : removed) r.windows.erase(reinterpret_cast<uintptr_t>(gone));
    }
    // Pending sends to each removed window are cancelled after the lock is released.
    for (const auto &[gone, queue] : removed) cancel_sends_to(queue, gone);
    return 1;
}

}  // extern "C"
