/*
 * Loads a visualization plug-in library on a drawer thread of its own, selects one of its modules,
 * finds or creates the window it draws in, and copies frames from a shared record into the module
 * whenever the host posts a render command. While a drawer runs, the host window's procedure is
 * replaced, so the plug-in's WM_USER requests, WM_GETTEXT and WM_COPYDATA are answered from the
 * start attributes and the current play state. All state lives in one process-wide Driver reached
 * through driver(). Events reach the host as posted messages whose LPARAM points into Driver
 * records. StopVisDrawer posts WM_QUIT and waits up to two seconds; a drawer still running then is
 * abandoned after its windows are stripped and the host procedure is restored.
 */
#include "VisDrive.h"

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "fisSharedMemory.h"
#include "twwin_host.h"
#include "vis_plugin.h"
#include "wa_ipc.h"

namespace {

using Clock = std::chrono::steady_clock;

// Size of the modules array; LoadVisModule stops asking getModule after this many.
constexpr int kMaxModules = 8;
// With the 50 ms pause, the window search lasts about 100 × 50 ms = 5 s before the drawer reports
// that no window was found.
constexpr int kSearchAttempts = 100;
constexpr auto kSearchPause = std::chrono::milliseconds(50);
constexpr auto kStopLimit = std::chrono::seconds(2);
constexpr const char *kFrameClass = "Winamp Gen";
constexpr uint32_t kFrameStyle = 0x82CF0000u & ~WS_VISIBLE;  // WS_POPUP | WS_CLIPCHILDREN | WS_OVERLAPPEDWINDOW
constexpr uint32_t kFrameExStyle = WS_EX_TOOLWINDOW | WS_EX_WINDOWEDGE;
// Upper bound for the embed frame's width and height taken from an embed request's rectangle.
constexpr long long kMaxFrameSide = TW_MAX_SIZE;

// The driver's process-wide state. `start` and the library's fields are
// written by the drawer thread, or by the GUI thread while no drawer runs;
// what both threads touch while one runs is atomic. The report records are
// written by the drawer before each post and read by the host after it.
struct Driver {
    // The caller's start settings, copied by value; the record and semaphore pointers inside are
    // used but not owned.
    VisDrawerStart start;
    // The thread that owns the host window; find_vis_window uses it to pass over windows belonging
    // to the GUI thread.
    uint32_t host_thread = 0;
    VisErrorSink sink;

    void *library = nullptr;
    winampVisGetHeaderType header_function = nullptr;
    // Pointers into the loaded library, valid only while it stays loaded; current is -1 when no
    // module is selected.
    winampVisModule *modules[kMaxModules] = {};
    int module_count = 0;
    int current = -1;
    bool current_quit = false;  // Quit was called after Render asked to stop
    std::string title_copy;     // IPC_GETPLAYLISTTITLE's answer, kept while the plug-in is loaded

    // A TPlayerMode value, written by StartVisDrawer and by VIS_CMD_MODE, and read when the
    // plug-in asks about playback.
    std::atomic<uint8_t> play_state{0};
    std::atomic<uint32_t> output_time_ms{0};
    std::atomic<uint32_t> drawer_thread{0};
    // vis_window is the window the plug-in draws in; embed_frame is set only when the plug-in
    // asked EmbedWindow for a frame; embedded_child is the plug-in window inside that frame.
    std::atomic<HWND> vis_window{nullptr};
    std::atomic<HWND> embed_frame{nullptr};
    std::atomic<HWND> embedded_child{nullptr};
    // detached suppresses frames and the closed report; ending stops IPC_SETVISWND from setting
    // detached while cleanup runs; stop_requested keeps a window's destruction from posting a
    // second quit.
    std::atomic<bool> vis_shown{false}, quit_flag{false}, stop_requested{false}, detached{false}, ending{false};
    std::atomic<bool> closed_reported{false};  // VIS_EVT_CLOSED went for this run's window
    // Copied into thread_info when a window is reported; EmbedWindow sets both to 0.
    std::atomic<int32_t> width_adjust{0}, height_adjust{0};

    // The lock is needed because subclassed procedures run on whichever thread owns the window,
    // while the GUI thread restores the host procedure.
    std::mutex procedures_mutex;
    WNDPROC previous_host_procedure = nullptr;
    std::unordered_map<HWND, WNDPROC> previous_vis_procedures;

    // Records whose address goes out with a posted message; they live in Driver because the host
    // reads them after the post, once the posting function has returned.
    TVisModuleInfo module_info;
    TVisDriveThreadInfo thread_info;

    std::thread thread;
    // Set by the drawer as its very last step; StopVisDrawer polls it.
    std::atomic<bool> thread_done{false};
    // Once set, StartVisDrawer refuses every later start.
    bool abandoned = false;
};

Driver &driver() {
    static Driver *d = new Driver;  // a stuck drawer may outlive static destruction
    return *d;
}

void show_error(const char *text, const char *caption) {
    if (driver().sink) driver().sink(text, caption);
}

// The record pointer travels as LPARAM, so it must stay valid until the message window has read
// it.
void report(WPARAM code, const void *record) {
    const Driver &d = driver();
    twPostMessage(d.start.message_window, d.start.message_id, code, reinterpret_cast<LPARAM>(record));
}

// Removes a window without its procedures; the host still hears that the
// plug-in window went, as its destruction would have told it.
void remove_vis_window(HWND hwnd) {
    Driver &d = driver();
    twRemoveWindow(hwnd);
    // exchange makes VIS_EVT_CLOSED go at most once per run, whether it comes from here or from
    // WM_DESTROY in VisWindowProc.
    if (hwnd == d.vis_window.load() && !d.detached && !d.closed_reported.exchange(true))
        report(VIS_EVT_CLOSED, nullptr);
}

// DestroyWindow is only attempted on windows of the calling thread; windows of other threads are
// removed without their procedures instead.
bool owned_by_this_thread(HWND hwnd) { return twGetWindowThreadProcessId(hwnd, nullptr) == twGetCurrentThreadId(); }

// PumpMessages: this thread's pending messages, until none is left or WM_QUIT came.
bool pump_messages() {
    MSG msg;
    // Returns false as soon as WM_QUIT is taken, and that WM_QUIT is consumed, so
    // search_vis_window then gives up without a report.
    while (twPeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) return false;
        twTranslateMessage(&msg);
        twDispatchMessage(&msg);
    }
    return true;
}

uint32_t record_field(size_t offset) {
    const Driver &d = driver();
    // atomic_ref needs the field at offset to be 4-byte aligned; the acquire load pairs with the
    // producer's release store of the same field.
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t *>(d.start.record + offset)).load(
        std::memory_order_acquire);
}

// The release store of kReady = 0 publishes that the frame's data were read before the producer
// may write the next frame.
void set_record_field(size_t offset, uint32_t value) {
    const Driver &d = driver();
    std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t *>(d.start.record + offset))
        .store(value, std::memory_order_release);
}

// A window procedure the library brought: its code lives in the library.
bool in_library(const void *address) {
    const Driver &d = driver();
    Dl_info info{}, library_info{};
    // False when no library is loaded; otherwise true when both addresses fall in the same shared
    // object's mapping, found by comparing the base addresses dladdr reports.
    if (!address || !d.header_function) return false;
    if (!dladdr(address, &info) || !dladdr(reinterpret_cast<const void *>(d.header_function), &library_info))
        return false;
    return info.dli_fbase == library_info.dli_fbase;
}

// ---- the plug-in library -------------------------------------------------

void quit_current_module() {
    Driver &d = driver();
    // Quit runs at most once per selected module: current_quit is set even when no module is
    // selected, and SelectVisModule clears it.
    if (d.current >= 0 && !d.current_quit) d.modules[d.current]->Quit(d.modules[d.current]);
    d.current_quit = true;
}

// Windows and classes the plug-in left behind go before its code does.
void remove_what_the_library_left() {
    // Windows and classes are collected first and acted on afterwards, so no destruction happens
    // while the enumeration runs.
    std::vector<HWND> left;
    twEnumAllWindows(
        [](HWND hwnd, LPARAM list) {
            if (in_library(reinterpret_cast<void *>(twGetWindowLongPtr(hwnd, GWLP_WNDPROC))))
                reinterpret_cast<std::vector<HWND> *>(list)->push_back(hwnd);
            return 1;
        },
        reinterpret_cast<LPARAM>(&left));
    std::vector<std::string> classes;
    twEnumClasses(
        [](const WNDCLASS *c, LPARAM list) {
            if (in_library(reinterpret_cast<void *>(c->lpfnWndProc)))
                reinterpret_cast<std::vector<std::string> *>(list)->push_back(c->lpszClassName);
            return 1;
        },
        reinterpret_cast<LPARAM>(&classes));
    for (HWND hwnd : left) {
        if (!twIsWindow(hwnd)) continue;
        // A window that another thread owns, or that refuses DestroyWindow, is removed without its
        // procedures, which also reports VIS_EVT_CLOSED when it is the plug-in window.
        if (!owned_by_this_thread(hwnd) || !twDestroyWindow(hwnd)) remove_vis_window(hwnd);
    }
    // A class whose windows all went above; any left of another class are gone with its windows too.
    for (const std::string &name : classes) {
        // Windows of the class whose procedure does not lie in the library are removed too, so the
        // class can be unregistered before its code is unmapped.
        twEnumAllWindows(
            [](HWND hwnd, LPARAM name) {
                char class_name[256];
                twGetClassName(hwnd, class_name, sizeof class_name);
                if (std::strcmp(class_name, reinterpret_cast<const char *>(name)) == 0) twRemoveWindow(hwnd);
                return 1;
            },
            reinterpret_cast<LPARAM>(name.c_str()));
        twUnregisterClass(name.c_str(), nullptr);
    }
}

void UnloadVisModule() {
    Driver &d = driver();
    // Order matters: Quit first, then the library's windows and classes, then dlclose, so no
    // library code is called after it is unmapped.
    quit_current_module();
    if (d.library) {
        remove_what_the_library_left();
        dlclose(d.library);
    }
    d.library = nullptr;
    d.header_function = nullptr;
    // Resets every module field, so a later LoadVisModule or SelectVisModule starts from no module
    // at all.
    std::fill(std::begin(d.modules), std::end(d.modules), nullptr);
    d.module_count = 0;
    d.current = -1;
    d.current_quit = false;
    d.title_copy.clear();
}

void LoadVisModule() {
    Driver &d = driver();
    d.module_count = 0;
    d.header_function = nullptr;
    if (d.library) UnloadVisModule();
    // RTLD_NOW resolves all of the plug-in's symbols at load, so a missing import fails here and
    // not during a frame.
    d.library = dlopen(d.start.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!d.library) {
        show_error("Failed loading vis module", "Error");
        return;
    }
    d.header_function = reinterpret_cast<winampVisGetHeaderType>(dlsym(d.library, "winampVisGetHeader"));
    // A library without winampVisGetHeader is closed without an error message; module_count stays
    // 0 and the drawer reports no window.
    if (!d.header_function) {
        dlclose(d.library);
        d.library = nullptr;
        return;
    }
    // Takes modules until getModule returns null or 8 are taken, giving each one the host window
    // as parent and the library handle.
    if (winampVisHeader *header = d.header_function())
        for (int i = 0; i < kMaxModules; ++i) {
            winampVisModule *module = header->getModule(i);
            if (!module) break;
            module->hwndParent = d.start.host_window;
            module->hDllInstance = d.library;
            d.modules[d.module_count++] = module;
        }
    d.current = -1;
    d.current_quit = false;
}

// Returns -1 with no modules, -2 for an index past the end (3 modules, index 3: 3 > 2), -3 for the
// module already selected, and otherwise Init's result, where 0 means success.
int SelectVisModule(uint16_t index) {
    Driver &d = driver();
    if (d.module_count == 0) return -1;
    if (index > d.module_count - 1) return -2;
    if (index == d.current) return -3;
    // The previous module is quit before the new one is initialized, so at most one module is ever
    // active.
    if (d.current >= 0) quit_current_module();
    d.current = index;
    d.current_quit = false;
    winampVisModule *module = d.modules[index];
    // Initial rate and channels come from the start attributes; each frame then overwrites them
    // from the record.
    module->sRate = static_cast<int>(d.start.attributes.SampleRate);
    module->nCh = d.start.attributes.Channels;
    const int result = module->Init(module);
    if (result != 0) show_error("Failed initializing vis module", "Error");
    return result;
}

// ---- frames ----------------------------------------------------------------

void RenderVisFrame() {
    Driver &d = driver();
    // Frames are dropped while stopping or quitting, while hidden or detached, and while no live
    // module is selected.
    if (d.stop_requested || d.quit_flag || !d.vis_shown || d.detached || d.current < 0 || d.current_quit) return;
    // kReady stays nonzero until the frame has been rendered; an early return below leaves it set,
    // so the next render command takes the same frame.
    if (record_field(vis_record::kReady) == 0) return;
    winampVisModule *module = d.modules[d.current];
    // A frame we cannot take now waits for the next.
    if (d.start.record_mutex && !LockRecordMutex(d.start.record_mutex, 5)) return;
    module->sRate = static_cast<int>(record_field(vis_record::kSampleRate));
    module->nCh = static_cast<int>(record_field(vis_record::kChannels));
    d.output_time_ms = record_field(vis_record::kOutputTimeMs);
    const uint8_t *row = d.start.record + vis_record::kData;
    // At most two rows each, spectrum rows first and waveform rows after them: with spectrumNch 1
    // and waveformNch 2, spectrum is read at kData and the waveforms at kData + kRow and kData +
    // 2·kRow.
    for (int i = 0; i < std::min(module->spectrumNch, 2); ++i, row += vis_record::kRow)
        std::memcpy(module->spectrumData[i], row, vis_record::kRow);
    for (int i = 0; i < std::min(module->waveformNch, 2); ++i, row += vis_record::kRow)
        std::memcpy(module->waveformData[i], row, vis_record::kRow);
    // The mutex covers only the copy; it is released before Render, so the producer is not held up
    // for as long as the plug-in draws.
    if (d.start.record_mutex) sem_post(d.start.record_mutex);
    // A nonzero Render result quits the module at once and ends message_loop through quit_flag.
    if (module->Render(module) != 0) {
        module->Quit(module);
        d.current_quit = true;
        d.quit_flag = true;
    }
    set_record_field(vis_record::kReady, 0);
}

// ---- window procedures -------------------------------------------------

WNDPROC previous_vis_procedure(HWND hwnd) {
    Driver &d = driver();
    // Called from the procedure of any subclassed window, on that window's thread, hence the lock.
    std::lock_guard lock(d.procedures_mutex);
    const auto it = d.previous_vis_procedures.find(hwnd);
    return it == d.previous_vis_procedures.end() ? nullptr : it->second;
}

LRESULT VisWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

void subclass_vis_window(HWND hwnd) {
    Driver &d = driver();
    std::lock_guard lock(d.procedures_mutex);
    // Subclasses each window at most once; a null previous procedure is not stored, and
    // VisWindowProc then falls back to DefWindowProc.
    if (d.previous_vis_procedures.contains(hwnd)) return;
    const auto previous = reinterpret_cast<WNDPROC>(
        twSetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<intptr_t>(&VisWindowProc)));
    if (previous) d.previous_vis_procedures[hwnd] = previous;
}

// InFrame and both offsets are always 0 here; the adjustments are whatever EmbedWindow last set.
void fill_thread_info(HWND child) {
    Driver &d = driver();
    d.thread_info.ThreadId = d.drawer_thread;
    d.thread_info.VisHandle = d.vis_window;
    d.thread_info.ChildHandle = child;
    d.thread_info.InFrame = 0;
    d.thread_info.OffsetX = 0;
    d.thread_info.OffsetY = 0;
    d.thread_info.WidthAdjust = d.width_adjust;
    d.thread_info.HeightAdjust = d.height_adjust;
}

LRESULT VisWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Driver &d = driver();
    const WNDPROC previous = previous_vis_procedure(hwnd);
    switch (msg) {
    case WM_DESTROY: {
        d.vis_shown = false;
        // Reports the closing once, moves the embedded child back under this window, and ends the
        // drawer's loop unless the plug-in detached its window or a stop is already under way.
        if (!d.detached && !d.closed_reported.exchange(true)) report(VIS_EVT_CLOSED, nullptr);
        const HWND child = d.embedded_child;
        // Reparenting makes the child go down with this window instead of being left in another
        // parent.
        if (child && twIsWindow(child) && twGetParent(child) != hwnd) twSetParent(child, hwnd);
        if (!d.detached && !d.stop_requested) {
            d.quit_flag = true;
            twPostThreadMessage(d.drawer_thread, WM_QUIT, 0, 0);
        }
        break;
    }
    case WM_KEYDOWN:
    case WM_CHAR:
        // Keys are forwarded only when an embed frame exists; WM_KEYDOWN is also translated so the
        // character message follows.
        if (const HWND child = d.embedded_child; d.embed_frame && child) {
            twPostMessage(child, msg, wParam, lParam);
            if (msg == WM_KEYDOWN) {
                const MSG key{hwnd, msg, wParam, lParam, 0, {0, 0}, 0};
                twTranslateMessage(&key);
            }
        }
        break;
    default:
        break;
    }
    // Our handling always comes first; the previous procedure then sees every message, including
    // the ones handled above.
    const LRESULT result = twCallWindowProc(previous ? previous : twDefWindowProc, hwnd, msg, wParam, lParam);
    // The map entry is dropped only after WM_NCDESTROY, the last message, so the previous
    // procedure is still found for every message before it.
    if (msg == WM_NCDESTROY) {
        std::lock_guard lock(d.procedures_mutex);
        d.previous_vis_procedures.erase(hwnd);
    }
    return result;
}

LRESULT EmbedFrameProc(HWND frame, UINT msg, WPARAM wParam, LPARAM lParam) {
    Driver &d = driver();
    // The frame's first child is the plug-in window it hosts, or null before one has been put
    // inside.
    const HWND child = twGetWindow(frame, GW_CHILD);
    switch (msg) {
    case WM_DESTROY:
        if (child && owned_by_this_thread(child)) twDestroyWindow(child);
        break;
    case WM_SIZE:
        // Keeps the child filling the frame's client area as the frame resizes.
        if (child) twSetWindowPos(child, nullptr, 0, 0, LOWORD(lParam), HIWORD(lParam), SWP_NOMOVE | SWP_NOZORDER);
        break;
    case WM_SHOWWINDOW:
        if (wParam) {
            d.vis_shown = true;
            RECT client{};
            twGetClientRect(frame, &client);
            if (child) twSetWindowPos(child, nullptr, 0, 0, client.right, client.bottom, SWP_NOZORDER);
            // Only the first showing records the child and reports VIS_EVT_WINDOW; later showings
            // just show the child again.
            if (!d.embedded_child) {
                d.embedded_child = child;
                fill_thread_info(child);
                report(VIS_EVT_WINDOW, &d.thread_info);
            } else if (child) {
                twShowWindow(child, SW_SHOW);
            }
            d.detached = false;
        } else {
            // A child the main window took into its panel keeps rendering.
            const HWND embedded = d.embedded_child;
            if (embedded && twGetParent(embedded) == d.vis_window.load()) d.vis_shown = false;
            if (child) twShowWindow(child, SW_HIDE);
        }
        break;
    case WM_SYSCOMMAND:
        // The close box hides the frame rather than destroying it when the child belongs to this
        // thread, so the plug-in keeps its window.
        if ((wParam & 0xFFF0) == SC_CLOSE && child && owned_by_this_thread(child)) {
            twShowWindow(frame, SW_HIDE);
            return 0;
        }
        break;
    case WM_PARENTNOTIFY:
        // When a child of another thread is destroyed, the frame goes with it.
        if (LOWORD(wParam) == WM_DESTROY && !(child && owned_by_this_thread(child))) twDestroyWindow(frame);
        break;
    default:
        break;
    }
    return twDefWindowProc(frame, msg, wParam, lParam);
}

// WM_GETTEXT: the title and " - Winamp", cut to the buffer on a character's
// boundary; nothing at all into a buffer of no size.
LRESULT window_text(WPARAM size, LPARAM buffer) {
    const Driver &d = driver();
    if (size == 0 || !buffer) return 0;
    const std::string text = d.start.attributes.Title + " - Winamp";
    // With title "Abc" and size 8, the text "Abc - Winamp" is cut to 7 bytes, "Abc - W", and 7 is
    // returned; the returned count excludes the terminator.
    size_t n = std::min<size_t>(text.size(), size - 1);
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    auto *out = reinterpret_cast<char *>(buffer);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return static_cast<LRESULT>(n);
}

LRESULT winamp_request(WPARAM wParam, LPARAM code) {
    Driver &d = driver();
    const auto playing = static_cast<uint8_t>(TPlayerMode::plmPlaying);
    switch (code) {
    case IPC_GETVERSION:
        return 0x5010;
    case IPC_ISPLAYING:
        // Answers 1 while playing, 3 while paused and 0 otherwise.
        return d.play_state == playing ? 1 : d.play_state == static_cast<uint8_t>(TPlayerMode::plmPaused) ? 3 : 0;
    case IPC_GETOUTPUTTIME:
        // wParam 0 gives the position in ms while playing and -1 otherwise; wParam 1 gives the
        // length in seconds (215000 ms → 215); any other value gives 0.
        if (wParam == 0) return d.play_state == playing ? static_cast<LRESULT>(d.output_time_ms.load()) : -1;
        return wParam == 1 ? static_cast<LRESULT>(d.start.attributes.LengthMs / 1000) : 0;
    // A playlist of exactly one entry, always at position 0.
    case IPC_GETLISTLENGTH:
        return 1;
    case IPC_GETLISTPOS:
        return 0;
    case IPC_GETINFO:
        return wParam == 0   ? d.start.attributes.SampleRate
               : wParam == 1 ? d.start.attributes.Bitrate
               : wParam == 2 ? d.start.attributes.Channels
                             : 0;
    case IPC_GETPLAYLISTTITLE:
        // The copy keeps the returned pointer valid until the next such request or until
        // UnloadVisModule clears it.
        d.title_copy = d.start.attributes.Title;
        return reinterpret_cast<LRESULT>(d.title_copy.c_str());
    case IPC_GET_EMBEDIF:
        // wParam 0 asks for the EmbedWindow function itself; any other wParam is an embed request
        // to carry out at once.
        return wParam == 0 ? reinterpret_cast<LRESULT>(&EmbedWindow)
                           : reinterpret_cast<LRESULT>(EmbedWindow(reinterpret_cast<void *>(wParam)));
    case IPC_SETVISWND:
        // wParam 0 marks the window as detached, except while cleanup runs, and forgets the
        // embedded child; a nonzero value re-attaches and shows it.
        if (wParam == 0) {
            if (!d.ending) d.detached = true;
            d.embedded_child = nullptr;
        } else {
            d.vis_shown = true;
            d.detached = false;
        }
        return 0;
    default:
        return 0;
    }
}

LRESULT HostWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Driver &d = driver();
    if (msg == WM_USER) return winamp_request(wParam, lParam);
    if (msg == WM_COPYDATA) {
        const auto *data = reinterpret_cast<const COPYDATASTRUCT *>(lParam);
        // Other WM_COPYDATA kinds fall through to the previous procedure.
        if (data && data->dwData == 100) return 0;  // a request to play a file: nothing plays, so no
    }
    if (msg == WM_GETTEXT) return window_text(wParam, lParam);
    // The previous procedure is read under the lock because restore_host_window may clear it at
    // the same time.
    WNDPROC previous = nullptr;
    {
        std::lock_guard lock(d.procedures_mutex);
        previous = d.previous_host_procedure;
    }
    return twCallWindowProc(previous ? previous : twDefWindowProc, hwnd, msg, wParam, lParam);
}

void subclass_host_window() {
    Driver &d = driver();
    std::lock_guard lock(d.procedures_mutex);
    // Keeps whatever procedure was installed before, to be put back by restore_host_window.
    d.previous_host_procedure = reinterpret_cast<WNDPROC>(
        twSetWindowLongPtr(d.start.host_window, GWLP_WNDPROC, reinterpret_cast<intptr_t>(&HostWindowProc)));
}

void restore_host_window() {
    Driver &d = driver();
    std::lock_guard lock(d.procedures_mutex);
    // Puts the old procedure back only if ours is still installed, so a procedure set later by
    // someone else is not overwritten; the saved one is cleared either way.
    if (d.previous_host_procedure &&
        reinterpret_cast<WNDPROC>(twGetWindowLongPtr(d.start.host_window, GWLP_WNDPROC)) == &HostWindowProc)
        twSetWindowLongPtr(d.start.host_window, GWLP_WNDPROC, reinterpret_cast<intptr_t>(d.previous_host_procedure));
    d.previous_host_procedure = nullptr;
}

// FindVisWindow: a visible top-level window of the drawer thread, or of
// another thread than the host window's; never the host window itself.
int find_vis_window(HWND hwnd, LPARAM found) {
    const Driver &d = driver();
    if (!twIsWindowVisible(hwnd) || hwnd == d.start.host_window) return 1;
    const uint32_t thread = twGetWindowThreadProcessId(hwnd, nullptr);
    if (thread == d.drawer_thread || thread != d.host_thread) {
        *reinterpret_cast<HWND *>(found) = hwnd;
        return 0;
    }
    return 1;
}

// Values above 4 fall back to standby.
void set_play_state(uint32_t mode) { driver().play_state = static_cast<uint8_t>(mode <= 4 ? mode : 0); }

// ---- the drawer thread ---------------------------------------------------

// Steps 8 to 9; false when the search ended without a window or with a stop.
bool search_vis_window() {
    Driver &d = driver();
    for (int attempt = 0; attempt < kSearchAttempts; ++attempt) {
        // A frame from EmbedWindow takes precedence over enumerating top-level windows.
        HWND found = d.embed_frame;
        if (!found) twEnumWindows(find_vis_window, reinterpret_cast<LPARAM>(&found));
        if (found) {
            d.vis_window = found;
            // Only a window found by enumeration is reported here; an embed frame reports when
            // EmbedFrameProc handles its first WM_SHOWWINDOW.
            if (!d.embed_frame) {
                d.vis_shown = true;
                fill_thread_info(d.embedded_child);
                report(VIS_EVT_WINDOW, &d.thread_info);
            }
            subclass_vis_window(found);
            return true;
        }
        std::this_thread::sleep_for(kSearchPause);
        // Pumping between attempts lets the drawer thread's own windows get created and answered;
        // a WM_QUIT here ends the search without a report.
        if (!pump_messages()) return false;
    }
    // After every attempt has failed, a null window is reported.
    report(VIS_EVT_WINDOW, nullptr);
    return false;
}

void message_loop() {
    Driver &d = driver();
    // Cleared on entry, so a stop requested before the loop starts is carried only by the WM_QUIT
    // already queued.
    d.stop_requested = false;
    MSG msg;
    // GetMessage returns 0 on WM_QUIT and -1 on error, and both end the loop.
    while (!d.quit_flag && twGetMessage(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_CLOSE) {
            d.quit_flag = true;
        } else if (msg.message == d.start.message_id) {
            // Render and mode commands are handled here and never dispatched to a window
            // procedure.
            if (msg.wParam == VIS_CMD_RENDER) RenderVisFrame();
            if (msg.wParam == VIS_CMD_MODE) set_play_state(record_field(vis_record::kPlayerMode));
            continue;
        }
        twTranslateMessage(&msg);
        twDispatchMessage(&msg);
    }
}

void cleanup() {
    Driver &d = driver();
    d.vis_shown = false;
    // ending is set before the unload, so an IPC_SETVISWND 0 sent during Quit does not mark the
    // window detached.
    d.ending = true;
    UnloadVisModule();
    // A frame the plug-in asked for through the host window belongs to the GUI thread: it goes too.
    if (const HWND frame = d.embed_frame.exchange(nullptr); frame && twIsWindow(frame)) {
        // The frame is destroyed normally only on its own thread; otherwise it is removed without
        // its procedures.
        if (!owned_by_this_thread(frame) || !twDestroyWindow(frame)) remove_vis_window(frame);
    }
    d.vis_window = nullptr;
    d.embedded_child = nullptr;
    restore_host_window();
    // Cleared last, so VisDrawerThreadId reads 0 only once everything else has been torn down.
    d.drawer_thread = 0;
}

void lower_priority() {
    const auto thread = static_cast<id_t>(syscall(SYS_gettid));
    // errno is cleared first because getpriority can return -1 as a valid nice value.
    errno = 0;
    const int nice_value = getpriority(PRIO_PROCESS, thread);
    // Raises the calling thread's nice value by 2, capped at 19; with a thread id from gettid,
    // Linux applies PRIO_PROCESS to that thread only.
    if (errno == 0) setpriority(PRIO_PROCESS, thread, std::min(nice_value + 2, 19));
}

void VisDrawerThread(uint16_t index, std::promise<uint32_t> started) {
    Driver &d = driver();
    d.vis_shown = false;
    started.set_value(twGetCurrentThreadId());  // the queue exists from here on
    lower_priority();
    d.ending = false;
    d.quit_flag = false;
    d.detached = false;
    subclass_host_window();
    LoadVisModule();
    bool run = true;
    // No modules, or an index past the last one: the host hears a null window and the drawer goes
    // straight to cleanup.
    if (d.module_count < 1 || index >= d.module_count) {
        report(VIS_EVT_WINDOW, nullptr);
        run = false;
    }
    if (run) {
        const winampVisModule *module = d.modules[index];
        // The module's latency, delay and channel counts are reported before its Init runs.
        d.module_info = {static_cast<uint32_t>(module->latencyMs), static_cast<uint32_t>(module->delayMs),
                         static_cast<uint32_t>(module->spectrumNch), static_cast<uint32_t>(module->waveformNch)};
        report(VIS_EVT_MODULE_INFO, &d.module_info);
        if (SelectVisModule(index) != 0) {
            report(VIS_EVT_WINDOW, nullptr);
            run = false;
        }
    }
    // The message loop runs only once a window was found.
    if (run && search_vis_window()) message_loop();
    cleanup();
    // Set after cleanup, so the reports cleanup posted are already queued when StopVisDrawer sees
    // it.
    d.thread_done = true;
}

}  // namespace

// Registers the frame class once per process and remembers a failed registration, then creates a
// hidden 320×240 frame at (10,10) owned by the host window, which becomes both embed_frame and
// vis_window.
extern "C" HWND EmbedWindow(void *request_address) {
    Driver &d = driver();
    static std::once_flag registered;
    static bool class_ready = false;
    std::call_once(registered, [] {
        WNDCLASS c{};
        c.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
        c.lpfnWndProc = EmbedFrameProc;
        c.hbrBackground = 5;
        c.lpszClassName = kFrameClass;
        class_ready = twRegisterClass(&c) != 0;
    });
    if (!class_ready) return nullptr;
    const HWND frame = twCreateWindowEx(kFrameExStyle, kFrameClass, "Embed target", kFrameStyle, 10, 10, 320, 240,
                                        d.start.host_window, nullptr, nullptr, nullptr);
    if (!frame) return nullptr;
    d.embed_frame = frame;
    d.vis_window = frame;
    // The frame is subclassed here only while the plug-in's window is detached.
    if (d.detached) subclass_vis_window(frame);
    auto *request = static_cast<embedWindowState *>(request_address);
    if (!request) return frame;
    // A request that already names a window only has that window moved into the new frame.
    if (request->me) {
        twSetParent(request->me, frame);
        return frame;
    }
    request->me = frame;
    d.width_adjust = 0;  // no frame borders: the desktop draws them
    d.height_adjust = 0;
    const RECT r = request->r;
    // An empty or inverted rectangle leaves the frame at 320×240; with r = {0,0,400,300} it
    // becomes 400×300, placed at the host window's right edge and top.
    if (r.left < r.right && r.top < r.bottom) {
        const int width = static_cast<int>(std::min<long long>(static_cast<long long>(r.right) - r.left, kMaxFrameSide));
        const int height =
            static_cast<int>(std::min<long long>(static_cast<long long>(r.bottom) - r.top, kMaxFrameSide));
        RECT host{};
        if (d.start.host_window && twGetWindowRect(d.start.host_window, &host))
            twSetWindowPos(frame, nullptr, host.right, host.top, width, height, SWP_NOZORDER);
        else
            twSetWindowPos(frame, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
    }
    return frame;
}

bool StartVisDrawer(const VisDrawerStart &start) {
    Driver &d = driver();
    // Refuses an empty path, and refuses any start once a plug-in was abandoned; a running drawer
    // is stopped first, and a failed stop abandons it.
    if (start.path.empty() || d.abandoned) return false;
    if (d.thread.joinable() && !StopVisDrawer()) return false;
    d.start = start;
    d.host_thread = twGetWindowThreadProcessId(start.host_window, nullptr);
    // A mode above 4 leaves the previous play state in place.
    if (static_cast<uint8_t>(start.mode) <= 4) d.play_state = static_cast<uint8_t>(start.mode);
    d.stop_requested = false;
    d.thread_done = false;
    // Per-run fields are reset here, before the thread exists, so the new drawer never sees the
    // previous run's windows or records.
    d.closed_reported = false;
    d.embed_frame = nullptr;
    d.vis_window = nullptr;
    d.embedded_child = nullptr;
    d.thread_info = {};
    std::promise<uint32_t> started;
    std::future<uint32_t> thread_id = started.get_future();
    try {
        d.thread = std::thread(VisDrawerThread, start.module_index, std::move(started));
    } catch (const std::system_error &) {
        show_error("Unable to create thread !", "Error!");
        return false;
    }
    // Blocks until the drawer has set its thread id, so the id is known, and its queue exists,
    // before this returns.
    d.drawer_thread = thread_id.get();
    return true;
}

void StopVisDrawerNoWait() {
    Driver &d = driver();
    // stop_requested is set before the post, so a window destroyed during teardown does not post a
    // second quit.
    d.stop_requested = true;
    if (const uint32_t drawer = d.drawer_thread) twPostThreadMessage(drawer, WM_QUIT, 0, 0);
}

bool StopVisDrawer() {
    Driver &d = driver();
    // Returns true when no drawer thread exists.
    if (!d.thread.joinable()) return true;
    StopVisDrawerNoWait();
    // The calling thread's queue is served meanwhile; a WM_QUIT taken there is its loop's, posted again.
    std::optional<WPARAM> quit;
    auto serve = [&] {
        MSG msg;
        while (twPeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = msg.wParam;
                continue;
            }
            twTranslateMessage(&msg);
            twDispatchMessage(&msg);
        }
    };
    const auto until = Clock::now() + kStopLimit;
    // Polls thread_done until the limit, serving the caller's queue between waits so that requests
    // the plug-in sends to the host window are still answered.
    while (!d.thread_done && Clock::now() < until) {
        serve();
        twWaitMessage(5);
    }
    const bool ended = d.thread_done;
    if (ended) {
        d.thread.join();
        serve();  // the reports the drawer posted as it ended
    }
    // The WM_QUIT taken while serving is posted again, so the caller's own message loop still
    // ends.
    if (quit) twPostQuitMessage(static_cast<int>(*quit));
    if (ended) return true;
    // The plug-in does not end: its windows go without their procedures and
    // the host window is given back; its thread keeps the library and record.
    d.abandoned = true;
    if (const HWND vis = d.vis_window; vis && twIsWindow(vis)) remove_vis_window(vis);
    if (const HWND frame = d.embed_frame; frame && twIsWindow(frame)) twRemoveWindow(frame);
    // Also removes every window of the drawer thread and every window whose procedure lies in the
    // library.
    twEnumAllWindows(
        [](HWND hwnd, LPARAM drawer) {
            if (twGetWindowThreadProcessId(hwnd, nullptr) == static_cast<uint32_t>(drawer) ||
                in_library(reinterpret_cast<void *>(twGetWindowLongPtr(hwnd, GWLP_WNDPROC))))
                twRemoveWindow(hwnd);
            return 1;
        },
        static_cast<LPARAM>(d.drawer_thread.load()));
    restore_host_window();
    // Detaching keeps the std::thread destructor from terminating the process while the stuck
    // thread still runs.
    d.thread.detach();
    return false;
}

uint32_t VisDrawerThreadId() { return driver().drawer_thread; }

bool VisDrawerAbandoned() { return driver().abandoned; }

void SetVisErrorSink(VisErrorSink sink) { driver().sink = std::move(sink); }
