/* twwin: Tonewell's window-message layer, the windows, queues and messages
 * that visualization plug-ins and their host talk through. C API, no toolkit.
 *
 * Threads and queues
 *   Every thread that calls the layer gets, with its first call, a thread id
 *   (from a counter, never reused) and one message queue. Posting to a
 *   thread id without a queue fails. At most TW_MAX_POSTED posted messages
 *   wait in one queue; a post beyond that fails.
 *   A window belongs to the thread that created it; its procedure runs on
 *   that thread only. A send to a window of the calling thread is a direct
 *   call. A send to another thread's window waits until that thread gets or
 *   peeks a message, or itself waits in a send; while waiting, the sender
 *   serves sends aimed at it, so two threads sending to each other never
 *   deadlock. A send whose window is destroyed, or whose thread ends, before
 *   it is served answers 0 at once.
 *   Moving, showing, hiding and re-parenting another thread's window happen
 *   at once; the notifications (WM_MOVE, WM_SIZE, WM_SHOWWINDOW) are posted
 *   to its thread. Nothing waits for another thread except an explicit send.
 *
 * Handles
 *   Window handles are opaque, pointer-sized, from a counter, never reused.
 *   A handle of a destroyed window fails cleanly on every call from any
 *   thread. WPARAM, LPARAM and LRESULT are pointer-sized: addresses travel
 *   in them.
 *
 * Windows have no non-client area: the desktop draws frames, so a window's
 * rectangle is its client rectangle. Text is UTF-8.
 *
 * Errors
 *   A call that fails answers 0 (FALSE, a null handle, 0 characters), or -1
 *   where the call says so, and sets the calling thread's last error
 *   (twGetLastError); a call that succeeds leaves it as it was, except
 *   twSetWindowLongPtr and twSetParent, which set it to 0 so that an answer
 *   of 0 (the previous value) is told from a failure.
 *
 * Drawing
 *   Each window has a surface: twLockSurface hands out its back buffer
 *   (32-bit xRGB at the window's size), twPresentSurface publishes it. The
 *   drawing thread never waits for the reader, and the reader always takes
 *   the newest whole image. */
#ifndef TONEWELL_TWWIN_H
#define TONEWELL_TWWIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TWAPI __attribute__((visibility("default")))

typedef struct HWND__ *HWND;
typedef void *HINSTANCE;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef unsigned int UINT;
typedef uint16_t ATOM;

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef int (*WNDENUMPROC)(HWND, LPARAM);

typedef struct {
    int32_t x, y;
} POINT;

typedef struct {
    int32_t left, top, right, bottom;
} RECT;

typedef struct {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    uint32_t time; /* milliseconds of the monotonic clock when posted */
    POINT pt;
    uint32_t lPrivate;
} MSG;

typedef struct {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra; /* bytes reachable with twSetWindowLongPtr at 0, 8, ... */
    HINSTANCE hInstance;
    void *hIcon;
    void *hCursor;
    intptr_t hbrBackground;
    const char *lpszMenuName;
    const char *lpszClassName;
} WNDCLASS;

typedef struct { /* lParam of WM_CREATE */
    void *lpCreateParams;
    HINSTANCE hInstance;
    void *hMenu;
    HWND hwndParent;
    int cy, cx, y, x;
    uint32_t style;
    const char *lpszName;
    const char *lpszClass;
    uint32_t dwExStyle;
} CREATESTRUCT;

typedef struct { /* lParam of WM_COPYDATA */
    uintptr_t dwData;
    uint32_t cbData;
    void *lpData;
} COPYDATASTRUCT;

typedef struct {
    void *pixels; /* rows of 32-bit 0x00RRGGBB */
    int width, height;
    int stride; /* bytes from one row to the next */
} TWSURFACE;

/* Limits */
#define TW_MAX_POSTED 10000
#define TW_MAX_SIZE 4096 /* a window's width and height are clamped to 0..4096 */

/* twGetLastError */
#define TW_ERROR_INVALID_WINDOW 1400  /* no such window, or it is destroyed */
#define TW_ERROR_INVALID_THREAD 1444  /* no thread with a queue has that id */
#define TW_ERROR_QUEUE_FULL 1816      /* TW_MAX_POSTED messages already wait */
#define TW_ERROR_TIMEOUT 1460         /* twSendMessageTimeout ran out of time */
#define TW_ERROR_WRONG_THREAD 1408    /* only the window's own thread may do that */
#define TW_ERROR_CLASS_EXISTS 1410    /* a class of that name is registered */
#define TW_ERROR_NO_CLASS 1411        /* no class of that name */
#define TW_ERROR_CLASS_HAS_WINDOWS 1412
#define TW_ERROR_INVALID_PARAMETER 87
#define TW_ERROR_ACCESS_DENIED 5      /* the program's own windows cannot be destroyed by plug-ins */
#define TW_ERROR_OUT_OF_MEMORY 8
#define TW_ERROR_SURFACE_BUSY 170     /* another thread holds the surface locked */

/* Messages */
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_SHOWWINDOW 0x0018
#define WM_COPYDATA 0x004A
#define WM_NCDESTROY 0x0082
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSCOMMAND 0x0112
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MOUSEWHEEL 0x020A
#define WM_PARENTNOTIFY 0x0210
#define WM_USER 0x0400
/* twRegisterWindowMessage answers ids from 0xC000 to 0xFFFF */

#define SC_CLOSE 0xF060
#define SIZE_RESTORED 0

/* Styles */
#define WS_OVERLAPPED 0x00000000u
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_VISIBLE 0x10000000u
#define WS_CLIPCHILDREN 0x02000000u
#define WS_CAPTION 0x00C00000u
#define WS_SYSMENU 0x00080000u
#define WS_THICKFRAME 0x00040000u
#define WS_MINIMIZEBOX 0x00020000u
#define WS_MAXIMIZEBOX 0x00010000u
#define WS_OVERLAPPEDWINDOW 0x00CF0000u
#define WS_EX_NOPARENTNOTIFY 0x00000004u
#define WS_EX_TOOLWINDOW 0x00000080u
#define WS_EX_WINDOWEDGE 0x00000100u
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CW_USEDEFAULT ((int)0x80000000)

/* twShowWindow */
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_SHOWNA 8

/* twSetWindowPos */
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOACTIVATE 0x0010
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080

/* twGetWindowLongPtr / twSetWindowLongPtr */
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)

/* twGetWindow */
#define GW_HWNDNEXT 2
#define GW_OWNER 4
#define GW_CHILD 5

/* twPeekMessage */
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

/* twSendMessageTimeout: SMTO_BLOCK serves no sends aimed at the sender while it waits */
#define SMTO_NORMAL 0x0000
#define SMTO_BLOCK 0x0001

/* wParam of mouse messages; lParam holds x (low 16 bits) and y (high 16 bits), signed */
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

/* Virtual keys (wParam of WM_KEYDOWN and WM_KEYUP); '0'..'9' and 'A'..'Z' are themselves */
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_DELETE 0x2E
#define VK_F1 0x70

#define LOWORD(l) ((uint16_t)((uintptr_t)(l) & 0xFFFF))
#define HIWORD(l) ((uint16_t)(((uintptr_t)(l) >> 16) & 0xFFFF))
#define MAKELPARAM(lo, hi) ((LPARAM)(uint32_t)(((uint32_t)(uint16_t)(lo)) | (((uint32_t)(uint16_t)(hi)) << 16)))
#define MAKEWPARAM(lo, hi) ((WPARAM)(uint32_t)(((uint32_t)(uint16_t)(lo)) | (((uint32_t)(uint16_t)(hi)) << 16)))

TWAPI uint32_t twGetLastError(void);
TWAPI void twSetLastError(uint32_t error);

/* Threads and queues */
TWAPI uint32_t twGetCurrentThreadId(void);
TWAPI uint32_t twGetCurrentProcessId(void);
TWAPI int twPostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
TWAPI int twPostThreadMessage(uint32_t threadId, UINT msg, WPARAM wParam, LPARAM lParam);
TWAPI void twPostQuitMessage(int exitCode); /* WM_QUIT comes once the posted messages are taken */
TWAPI LRESULT twSendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
/* Non-zero when the window's procedure answered within timeoutMs; its answer in *result. A send
 * that timed out while its procedure was already running still finishes: pass no address that
 * dies with the caller's frame to a thread that may be slow. */
TWAPI LRESULT twSendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                                   LRESULT *result);
/* > 0 for a message, 0 for WM_QUIT (from twPostQuitMessage or posted), -1 on a bad filter window. Filters: hwnd NULL takes every
 * message of the thread; min = max = 0 takes every message number. */
TWAPI int twGetMessage(MSG *msg, HWND hwnd, UINT min, UINT max);
TWAPI int twPeekMessage(MSG *msg, HWND hwnd, UINT min, UINT max, UINT remove);
/* Waits at most timeoutMs (UINT32_MAX: no limit) until a message was posted since the thread last
 * got or peeked, serving sends meanwhile; non-zero when one was. */
TWAPI int twWaitMessage(UINT timeoutMs);
TWAPI LRESULT twDispatchMessage(const MSG *msg);
/* For WM_KEYDOWN of a key that types a character, posts WM_CHAR with it; non-zero then. */
TWAPI int twTranslateMessage(const MSG *msg);
TWAPI UINT twRegisterWindowMessage(const char *name);

/* Classes and windows. A class belongs to the process: its name is unique there (the instance is
 * not compared), and any thread may make windows of it. */
TWAPI ATOM twRegisterClass(const WNDCLASS *windowClass);
TWAPI int twUnregisterClass(const char *className, HINSTANCE instance);
/* A child (WS_CHILD) lives inside parent; any other window is top-level and parent is its owner.
 * Sends WM_CREATE with a CREATESTRUCT; an answer of -1 destroys the window and fails the call.
 * x, y, width or height CW_USEDEFAULT: 0, 0, 320, 240. */
TWAPI HWND twCreateWindowEx(uint32_t exStyle, const char *className, const char *windowName, uint32_t style, int x,
                            int y, int width, int height, HWND parent, void *menu, HINSTANCE instance, void *param);
/* Only the window's thread destroys it. Children go first, each with WM_DESTROY; then the window
 * gets WM_DESTROY and WM_NCDESTROY, and its parent WM_PARENTNOTIFY (WM_DESTROY in the low word,
 * the window in lParam) unless WS_EX_NOPARENTNOTIFY. Children and owned windows of other threads
 * are destroyed by their own threads when they next take a message; until then they are hidden,
 * parentless and no longer children. A window being destroyed takes no new child. */
TWAPI int twDestroyWindow(HWND hwnd);
/* WM_SYSCOMMAND SC_CLOSE sends WM_CLOSE; WM_CLOSE destroys the window; WM_GETTEXT,
 * WM_GETTEXTLENGTH and WM_SETTEXT use the window's text; anything else answers 0. */
TWAPI LRESULT twDefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
TWAPI LRESULT twCallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
/* GWLP_WNDPROC swaps the procedure atomically: a dispatch on another thread calls the old one or
 * the new one, never neither. Answers the previous value (0 with an error set on failure). */
TWAPI intptr_t twSetWindowLongPtr(HWND hwnd, int index, intptr_t value);
TWAPI intptr_t twGetWindowLongPtr(HWND hwnd, int index);
TWAPI int twIsWindow(HWND hwnd);
TWAPI int twIsWindowVisible(HWND hwnd); /* the window and all its parents are shown */
TWAPI int twShowWindow(HWND hwnd, int command); /* answers whether it was shown before */
TWAPI int twMoveWindow(HWND hwnd, int x, int y, int width, int height, int repaint);
TWAPI int twSetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, UINT flags);
TWAPI int twGetWindowRect(HWND hwnd, RECT *rect); /* in screen coordinates */
TWAPI int twGetClientRect(HWND hwnd, RECT *rect); /* 0, 0, width, height */
/* NULL makes the window top-level (and no longer a child); answers the previous parent. */
TWAPI HWND twSetParent(HWND child, HWND newParent);
TWAPI HWND twGetParent(HWND hwnd); /* a child's parent, or a top-level window's owner */
TWAPI HWND twGetWindow(HWND hwnd, UINT command);
TWAPI int twEnumWindows(WNDENUMPROC callback, LPARAM lParam); /* top-level windows, oldest first */
TWAPI HWND twFindWindow(const char *className, const char *windowName); /* NULL matches any */
TWAPI uint32_t twGetWindowThreadProcessId(HWND hwnd, uint32_t *processId); /* processId may be NULL */
/* On the window's own thread these send WM_SETTEXT and WM_GETTEXT; another thread's window has its
 * text set or read at once, as for placement. */
TWAPI int twSetWindowText(HWND hwnd, const char *text);
TWAPI int twGetWindowText(HWND hwnd, char *buffer, int size); /* never cuts a UTF-8 character */
TWAPI int twGetClassName(HWND hwnd, char *buffer, int size);

/* Surfaces: one writer thread at a time; the thread that locked presents, and the buffer stays
 * valid for it until then, even if the window is destroyed meanwhile (the present then fails).
 * A window of width or height 0 locks with pixels NULL and presents an empty image. */
TWAPI int twLockSurface(HWND hwnd, TWSURFACE *surface);
TWAPI int twPresentSurface(HWND hwnd);

#ifdef __cplusplus
}
#endif

#endif
