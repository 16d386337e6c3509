/* The visualization plug-in interface: what a plug-in library exports and
 * the records the player and the plug-in share. C and C++; native sizes with
 * natural alignment (64-bit: the offsets pinned below).
 *
 * A plug-in exports winampVisGetHeader. The player writes hwndParent and
 * hDllInstance when it loads the library, sRate and nCh before Init and
 * before every Render, and fills spectrumNch rows of spectrumData and
 * waveformNch rows of waveformData before every Render:
 *   spectrumData: 576 magnitudes from low to high frequency, 0 = silence;
 *   waveformData: 576 samples, each the signed high byte of a 16-bit sample.
 * Init and Render answer 0 for success; a Render that answers non-zero is
 * followed by Quit. Windows come from the window-message layer (twwin.h). */
#ifndef TONEWELL_VIS_PLUGIN_H
#define TONEWELL_VIS_PLUGIN_H

#include "twwin.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VIS_HDRVER 0x101

typedef struct winampVisModule {
    char *description;
    HWND hwndParent;
    HINSTANCE hDllInstance;
    int sRate;
    int nCh;
    int latencyMs;
    int delayMs; /* the pace the plug-in wants frames at */
    int spectrumNch; /* rows wanted: 0, 1 or 2 */
    int waveformNch;
    unsigned char spectrumData[2][576];
    unsigned char waveformData[2][576];
    void (*Config)(struct winampVisModule *module);
    int (*Init)(struct winampVisModule *module);
    int (*Render)(struct winampVisModule *module);
    void (*Quit)(struct winampVisModule *module);
    void *userData;
} winampVisModule;

typedef struct {
    int version;
    char *description;
    winampVisModule *(*getModule)(int index); /* NULL past the last module */
} winampVisHeader;

typedef winampVisHeader *(*winampVisGetHeaderType)(void);

/* A plug-in's request for a window embedded in the player: with `me` NULL
 * the player makes a frame, stores it in `me` and sizes it to `r` when `r`
 * is not empty; with `me` set, that window is put into a new frame. */
typedef struct {
    HWND me;
    int flags;
    RECT r;
    void *user_ptr;
    int extra_data[64]; /* the plug-in's own */
} embedWindowState;

typedef HWND (*embedWindowFunction)(embedWindowState *request);

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && defined(__LP64__)
static_assert(offsetof(winampVisModule, spectrumData) == 48);
static_assert(offsetof(winampVisModule, waveformData) == 1200);
static_assert(offsetof(winampVisModule, Config) == 2352);
static_assert(offsetof(winampVisModule, Render) == 2368);
static_assert(sizeof(winampVisModule) == 2392);
static_assert(offsetof(winampVisHeader, getModule) == 16);
static_assert(offsetof(embedWindowState, r) == 12);
#elif defined(__LP64__)
_Static_assert(offsetof(winampVisModule, spectrumData) == 48, "layout");
_Static_assert(offsetof(winampVisModule, waveformData) == 1200, "layout");
_Static_assert(offsetof(winampVisModule, Config) == 2352, "layout");
_Static_assert(offsetof(winampVisModule, Render) == 2368, "layout");
_Static_assert(sizeof(winampVisModule) == 2392, "layout");
_Static_assert(offsetof(winampVisHeader, getModule) == 16, "layout");
_Static_assert(offsetof(embedWindowState, r) == 12, "layout");
#endif

/* The export every plug-in defines. */
#ifdef __cplusplus
extern "C"
#endif
    __attribute__((visibility("default"))) winampVisHeader *
    winampVisGetHeader(void);

#endif
