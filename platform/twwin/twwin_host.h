/* twwin, the program's side: what the display thread needs to show the
 * layer's windows and to wake up for its queue. Plug-ins never use this. */
#ifndef TONEWELL_TWWIN_HOST_H
#define TONEWELL_TWWIN_HOST_H

#include "twwin.h"

#ifdef __cplusplus
extern "C" {
#endif

/* An eventfd of the calling thread's queue: readable whenever a message is posted, a send waits
 * or (on the display thread) a window changed. Read it, then take messages with twPeekMessage
 * (which also serves waiting sends) and changes with twTakeWindowChanges. */
TWAPI int twGetQueueEventFd(void);

/* Makes the calling thread the display thread, which learns of window changes; the changes pile
 * up for it until it stops watching. */
TWAPI void twWatchWindows(void);
TWAPI void twStopWatchingWindows(void);

/* What changed in a window since it was last taken. */
#define TW_CHANGED_CREATED 0x01
#define TW_CHANGED_DESTROYED 0x02
#define TW_CHANGED_GEOMETRY 0x04
#define TW_CHANGED_VISIBILITY 0x08
#define TW_CHANGED_PARENT 0x10
#define TW_CHANGED_TEXT 0x20
#define TW_CHANGED_PRESENTED 0x40

typedef struct {
    HWND hwnd;
    uint32_t changes; /* TW_CHANGED_* since the last take, ORed together */
} TWWINDOWCHANGE;

/* Takes at most `capacity` pending changes, one entry a window, oldest change first; answers
 * how many. A window created and destroyed between two takes still appears once. */
TWAPI size_t twTakeWindowChanges(TWWINDOWCHANGE *changes, size_t capacity);

/* A window of the program (the main window, a panel): plug-ins can neither destroy it nor
 * re-parent it; twDestroyHostWindow ends it. */
#define TW_WS_EX_HOST 0x80000000u
TWAPI int twDestroyHostWindow(HWND hwnd);

/* Posts a key message carrying the character its key typed, so that twTranslateMessage of the
 * WM_KEYDOWN posts WM_CHAR with it (0: the key types nothing). Key messages posted otherwise
 * translate letters, digits and a few control keys as typed without modifiers. */
TWAPI int twPostKeyMessage(HWND hwnd, UINT msg, WPARAM virtualKey, LPARAM lParam, uint32_t character);

/* Every window of the process, children too, oldest first (the callback may destroy windows). */
TWAPI int twEnumAllWindows(WNDENUMPROC callback, LPARAM lParam);
/* Every registered class, with its procedure (lpszClassName holds the name during the call). */
typedef int (*TWCLASSENUMPROC)(const WNDCLASS *windowClass, LPARAM lParam);
TWAPI int twEnumClasses(TWCLASSENUMPROC callback, LPARAM lParam);
/* Removes a window of any thread, and its children, without calling their procedures: for the
 * windows of a plug-in whose thread no longer answers. Sends waiting for them answer 0. */
TWAPI int twRemoveWindow(HWND hwnd);

/* Reading a window's surface: a reader keeps the surface alive after the window is gone. */
typedef struct TWSURFACEREADER__ *TWSURFACEREADER;
typedef struct {
    const void *pixels; /* NULL before the first present, and for an empty image */
    int width, height, stride;
    uint64_t serial; /* counts the presents */
} TWIMAGE;
TWAPI TWSURFACEREADER twOpenSurfaceReader(HWND hwnd);
/* The newest whole image; it stays valid and unchanged until the next read or the close. */
TWAPI int twReadSurface(TWSURFACEREADER reader, TWIMAGE *image);
TWAPI void twCloseSurfaceReader(TWSURFACEREADER reader);

#ifdef __cplusplus
}
#endif

#endif
