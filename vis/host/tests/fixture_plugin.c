/* Plug-ins for the driver's tests: modules that each behave one way and log
 * what they got, read by the test through fixture_count and fixture_value;
 * module 0 also stamps each Render for the cadence benchmark (fixture_stamps).
 * Built several times: FIXTURE_NO_EXPORT (no winampVisGetHeader),
 * FIXTURE_TEN_MODULES (ten plain modules), FIXTURE_OWN_THREAD (module 0's
 * window made on a thread of the plug-in's own), FIXTURE_HANG (module 0's
 * Render never returns, as module 4's). */
#include <pthread.h>
#include <stdatomic.h>
#include <string.h>
#include <time.h>

#include "vis_plugin.h"
#include "wa_ipc.h"

#define EXPORT __attribute__((visibility("default")))

enum { MODULES = 8 };
enum Count { INITS, RENDERS, QUITS, COUNTS };
enum Value {
    SAMPLE_RATE,     /* sRate at the last Render */
    CHANNELS,        /* nCh at the last Render */
    SPECTRUM_0,      /* first byte of each row at the last Render */
    SPECTRUM_1,
    WAVEFORM_0,
    WAVEFORM_1,
    IS_PLAYING,      /* IPC_ISPLAYING asked in the last Render */
    OUTPUT_TIME,     /* IPC_GETOUTPUTTIME 0 asked in the last Render */
    WINDOW,          /* the module's window */
    FRAME,           /* the frame it was embedded in */
    ANSWERS,         /* Init's requests to the parent, in the order of `requests` below */
    VALUES = ANSWERS + 16
};

static atomic_int counts[COUNTS];
static atomic_intptr_t values[VALUES];
static atomic_int released;

EXPORT int fixture_count(int which) { return atomic_load(&counts[which]); }
EXPORT intptr_t fixture_value(int which) { return atomic_load(&values[which]); }
EXPORT void fixture_release(void) { atomic_store(&released, 1); }

/* Module 0's Render times (CLOCK_MONOTONIC, ns), the newest STAMPS kept: a minute of frames at 10 ms. */
enum { STAMPS = 8192 };
static atomic_llong stamps[STAMPS];
static atomic_int stamp_count;

/* Copies the newest min(count, capacity) stamps, oldest first; answers how many. */
EXPORT int fixture_stamps(long long *out, int capacity) {
    const int count = atomic_load(&stamp_count);
    int n = count < STAMPS ? count : STAMPS;
    if (n > capacity) n = capacity;
    for (int i = 0; i < n; ++i) out[i] = atomic_load(&stamps[(count - n + i) % STAMPS]);
    return n;
}

static void stamp(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int n = atomic_load(&stamp_count);
    atomic_store(&stamps[n % STAMPS], (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
    atomic_store(&stamp_count, n + 1);
}

static LRESULT window_procedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return twDefWindowProc(hwnd, msg, wParam, lParam);
}

static int registered;
static void use_class(void) {
    if (registered) return;
    WNDCLASS c;
    memset(&c, 0, sizeof c);
    c.lpfnWndProc = window_procedure;
    c.lpszClassName = "FixtureWindow";
    registered = twRegisterClass(&c) != 0;
}

static HWND own_window(const char *title) {
    use_class();
    return twCreateWindowEx(0, "FixtureWindow", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 80, NULL, NULL,
                            NULL, NULL);
}

/* The requests Init makes, answers logged from ANSWERS on. */
static void ask_the_parent(winampVisModule *m) {
    static char text[64];
    int n = ANSWERS;
    HWND p = m->hwndParent;
    atomic_store(&values[n++], twSendMessage(p, WM_USER, 0, IPC_GETVERSION));
    atomic_store(&values[n++], twSendMessage(p, WM_USER, 0, IPC_GETLISTLENGTH));
    atomic_store(&values[n++], twSendMessage(p, WM_USER, 0, IPC_GETLISTPOS));
    for (WPARAM i = 0; i < 4; ++i) atomic_store(&values[n++], twSendMessage(p, WM_USER, i, IPC_GETINFO));
    atomic_store(&values[n++], twSendMessage(p, WM_USER, 1, IPC_GETOUTPUTTIME));
    atomic_store(&values[n++], twSendMessage(p, WM_USER, 2, IPC_GETOUTPUTTIME));
    const char *title = (const char *)twSendMessage(p, WM_USER, 0, IPC_GETPLAYLISTTITLE);
    atomic_store(&values[n++], title ? (intptr_t)strlen(title) : -1);
    atomic_store(&values[n++], twSendMessage(p, WM_USER, 0, 999));
    COPYDATASTRUCT play = {100, 4, "x.mp"};
    atomic_store(&values[n++], twSendMessage(p, WM_COPYDATA, 0, (LPARAM)&play));
    /* WM_GETTEXT into 10 bytes, then into none: guard bytes must stay. */
    memset(text, '#', sizeof text);
    atomic_store(&values[n++], twSendMessage(p, WM_GETTEXT, 10, (LPARAM)text));
    atomic_store(&values[n++], text[9] == '\0' && text[10] == '#');
    atomic_store(&values[n++], twSendMessage(p, WM_GETTEXT, 0, (LPARAM)(text + 20)) == 0 && text[20] == '#');
}

#ifdef FIXTURE_OWN_THREAD
static pthread_t window_thread;
static atomic_int window_thread_end;
static void *run_window_thread(void *unused) {
    HWND w = own_window("own thread");
    atomic_store(&values[WINDOW], (intptr_t)w);
    while (!atomic_load(&window_thread_end)) {
        MSG msg;
        while (twPeekMessage(&msg, NULL, 0, 0, PM_REMOVE)) twDispatchMessage(&msg);
        twWaitMessage(10);
    }
    twDestroyWindow(w);
    return NULL;
}
#endif

static embedWindowState request;

static int embed(winampVisModule *m, int by_message) {
    memset(&request, 0, sizeof request);
    request.r.right = 200;
    request.r.bottom = 100;
    HWND frame;
    if (by_message) {
        frame = (HWND)twSendMessage(m->hwndParent, WM_USER, (WPARAM)&request, IPC_GET_EMBEDIF);
    } else {
        embedWindowFunction function = (embedWindowFunction)twSendMessage(m->hwndParent, WM_USER, 0, IPC_GET_EMBEDIF);
        frame = function ? function(&request) : NULL;
    }
    if (!frame) return 1;
    use_class();
    HWND child = twCreateWindowEx(0, "FixtureWindow", "child", WS_CHILD | WS_VISIBLE, 0, 0, 200, 100, frame, NULL,
                                  NULL, NULL);
    atomic_store(&values[FRAME], (intptr_t)frame);
    atomic_store(&values[WINDOW], (intptr_t)child);
    twSendMessage(m->hwndParent, WM_USER, (WPARAM)child, IPC_SETVISWND);
    twShowWindow(frame, SW_SHOW);
    return 0;
}

static int index_of(winampVisModule *m);

static int init(winampVisModule *m) {
    atomic_fetch_add(&counts[INITS], 1);
    switch (index_of(m)) {
    case 0:
        ask_the_parent(m);
#ifdef FIXTURE_OWN_THREAD
        atomic_store(&window_thread_end, 0);
        return pthread_create(&window_thread, NULL, run_window_thread, NULL) != 0;
#else
        atomic_store(&values[WINDOW], (intptr_t)own_window("module 0"));
        return 0;
#endif
    case 1:
        return 1;
    case 2:
        return 0;
    case 6:
        return embed(m, 0);
    case 7:
        return embed(m, 1);
    default:
        atomic_store(&values[WINDOW], (intptr_t)own_window("module"));
        return 0;
    }
}

static int render(winampVisModule *m) {
    if (index_of(m) == 0) stamp(); /* first: the requests below wait for the host's thread */
    atomic_store(&values[SAMPLE_RATE], m->sRate);
    atomic_store(&values[CHANNELS], m->nCh);
    atomic_store(&values[SPECTRUM_0], m->spectrumData[0][0]);
    atomic_store(&values[SPECTRUM_1], m->spectrumData[1][0]);
    atomic_store(&values[WAVEFORM_0], m->waveformData[0][0]);
    atomic_store(&values[WAVEFORM_1], m->waveformData[1][0]);
    atomic_store(&values[IS_PLAYING], twSendMessage(m->hwndParent, WM_USER, 0, IPC_ISPLAYING));
    atomic_store(&values[OUTPUT_TIME], twSendMessage(m->hwndParent, WM_USER, 0, IPC_GETOUTPUTTIME));
    atomic_fetch_add(&counts[RENDERS], 1);
    int index = index_of(m);
#ifdef FIXTURE_HANG
    if (index == 0) index = 4;
#endif
    switch (index) {
    case 3:
        return 1;
    case 4: {
        const struct timespec pause = {0, 1000000};
        while (!atomic_load(&released)) nanosleep(&pause, NULL);
        return 0;
    }
    default:
        return 0;
    }
}

static void quit(winampVisModule *m) {
    atomic_fetch_add(&counts[QUITS], 1);
    const int index = index_of(m);
    if (index == 5) return; /* leaves its window and class behind */
#ifdef FIXTURE_OWN_THREAD
    if (index == 0) {
        atomic_store(&window_thread_end, 1);
        pthread_join(window_thread, NULL);
        return;
    }
#endif
    HWND frame = (HWND)atomic_load(&values[FRAME]);
    HWND window = (HWND)atomic_load(&values[WINDOW]);
    if (frame) {
        twSendMessage(m->hwndParent, WM_USER, 0, IPC_SETVISWND);
        if (twGetWindowThreadProcessId(frame, NULL) == twGetCurrentThreadId())
            twDestroyWindow(frame);
        else
            twDestroyWindow(window);
    } else if (window) {
        twDestroyWindow(window);
    }
    atomic_store(&values[FRAME], 0);
    atomic_store(&values[WINDOW], 0);
    if (registered && twUnregisterClass("FixtureWindow", NULL)) registered = 0;
}

static void config(winampVisModule *m) {}

#define MODULE(name, spectrum, waveform) \
    {.description = name, .delayMs = 25, .spectrumNch = spectrum, .waveformNch = waveform, \
     .Config = config, .Init = init, .Render = render, .Quit = quit}

static winampVisModule modules[MODULES] = {
    MODULE("own window", 2, 2),   MODULE("init fails", 1, 0),   MODULE("no window", 0, 1),
    MODULE("render stops", 1, 1), MODULE("render hangs", 1, 1), MODULE("quit leaves", 0, 0),
    MODULE("embeds", 2, 2),       MODULE("embeds by message", 2, 2),
};

static int index_of(winampVisModule *m) { return (int)(m - modules); }

static winampVisModule *get_module(int index) {
#ifdef FIXTURE_TEN_MODULES
    return index >= 0 && index < 10 ? &modules[2] : NULL; /* ten listed; "no window" each */
#else
    return index >= 0 && index < MODULES ? &modules[index] : NULL;
#endif
}

static winampVisHeader header = {VIS_HDRVER, "Fixture", get_module};

#ifndef FIXTURE_NO_EXPORT
EXPORT winampVisHeader *winampVisGetHeader(void) { return &header; }
#else
EXPORT winampVisHeader *somethingElse(void) { return &header; }
#endif
