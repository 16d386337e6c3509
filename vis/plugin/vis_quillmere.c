/* vis_Quillmere: a visualization plug-in of our own. Log-frequency bars with
 * falling caps and two oscilloscope traces, drawn straight into the window's
 * surface. Links libtwwin and the C library only, so the logarithms, sines
 * and the FFT it needs are written here. */
#include <stdint.h>
#include <string.h>

#include "vis_plugin.h"
#include "wa_ipc.h"

#define QM_CLASS "QuillmereVis"
#define QM_TITLE "Quillmere"
#define QM_BINS 576
#define QM_MAX_BARS 96
#define QM_MODULES 3

/* The program skin's colours: left red, right aqua, on black. */
#define QM_RED 0xFF0000u
#define QM_AQUA 0x00FFFFu

/* Spectrum bytes are magnitude x 10, so 1..255 spans only 48 dB: a 32 dB
 * window under the ceiling keeps quiet music visible, and a ceiling never
 * below 34 dB puts a byte of 1 (0 dB) under the window, so near-silence
 * draws nothing. Falls are per frame (delayMs 25: 40 frames a second). */
#define QM_RANGE_DB 32.0f
#define QM_FLOOR_DB 34.0f
#define QM_CEILING_FALL_DB 0.06f
#define QM_BAR_FALL 0.06f
#define QM_CAP_FALL 0.012f
/* A module that gets waveform rows makes its own spectrum from them, in dB under
 * a full-scale sine: the host's bytes leave music quieter than about -15 dBFS at
 * 0. The 8-bit samples' own noise lies near -72 dB a bin, under the window. */
#define QM_WAVE_RANGE_DB 45.0f
#define QM_WAVE_FLOOR_DB (-20.0f)
#define QM_FFT 2048 /* zero-padded, so its bin k + 1 is the host's bin k */

enum { LAYOUT_BOTH, LAYOUT_SPECTRUM, LAYOUT_SCOPE, LAYOUT_COUNT };

typedef struct {
    int active;  /* between a successful Init and its Quit */
    HWND window; /* the frame's child, or a top-level window of our own */
    HWND frame;  /* the player's frame around window; NULL without embedding */
    HWND parent; /* the player's window that embedded us, told when we go */
    int layout;
    int cycles; /* the module gets both kinds of rows, so a click may change what is drawn */
    /* The player may keep this request's address for as long as the frame lives. */
    embedWindowState request;
    int width; /* the width the bars below were laid out for; -1 before the first frame */
    int bars;
    int barLeft[QM_MAX_BARS + 1];
    int binFrom[QM_MAX_BARS], binTo[QM_MAX_BARS]; /* bar i shows bins binFrom[i] .. binTo[i] - 1 */
    float level[QM_MAX_BARS];                     /* 0..1 of the spectrum's height */
    float cap[QM_MAX_BARS];
    float ceilingDb;
} State;

static State states[QM_MODULES];
static int classUsers;
static HINSTANCE classInstance;
static float dbOfByte[256];
static float fftSin[QM_FFT]; /* sin(2 pi k / QM_FFT) */
static float hann[QM_BINS];  /* over the row, scaled so a full-scale sine's bin reads 1 */

/* ln and exp of doubles for the tables made once at Init: libm is no dependency of ours. */
static double ln_of(double x) {
    uint64_t bits;
    memcpy(&bits, &x, sizeof bits);
    int exponent = (int)((bits >> 52) & 0x7FF) - 1023;
    bits = (bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull;
    double m;
    memcpy(&m, &bits, sizeof m);
    if (m > 1.4142135623730951) {
        m *= 0.5;
        ++exponent;
    }
    /* ln m = 2 atanh s with |s| < 0.172: twenty odd powers are far past double precision. */
    const double s = (m - 1.0) / (m + 1.0), s2 = s * s;
    double term = s, sum = 0.0;
    for (int k = 1; k < 40; k += 2) {
        sum += term / k;
        term *= s2;
    }
    return 2.0 * sum + exponent * 0.6931471805599453;
}

static double exp_of(double x) {
    const double ln2 = 0.6931471805599453;
    const int k = (int)(x / ln2 + (x >= 0 ? 0.5 : -0.5));
    const double r = x - k * ln2;
    double term = 1.0, sum = 1.0;
    for (int n = 1; n < 24; ++n) {
        term *= r / n;
        sum += term;
    }
    uint64_t bits = (uint64_t)(k + 1023) << 52;
    double scale;
    memcpy(&scale, &bits, sizeof scale);
    return sum * scale;
}

/* sin x for |x| <= 2 pi: thirty terms of the series are past double precision there. */
static double sin_of(double x) {
    double term = x, sum = x;
    for (int n = 1; n < 30; ++n) {
        term *= -x * x / ((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

static void make_tables(void) {
    if (dbOfByte[0] != 0.0f) return; /* made by an earlier Init */
    const double dbPerLn = 20.0 / ln_of(10.0);
    dbOfByte[0] = -1000.0f;
    for (int v = 1; v < 256; ++v) dbOfByte[v] = (float)(dbPerLn * ln_of(v));
    const double pi = 3.14159265358979323846;
    for (int k = 0; k < QM_FFT; ++k) fftSin[k] = (float)sin_of(2.0 * pi * (k < QM_FFT / 2 ? k : k - QM_FFT) / QM_FFT);
    double window[QM_BINS], sum = 0.0;
    for (int n = 0; n < QM_BINS; ++n) {
        const double half = sin_of(pi * n / (QM_BINS - 1));
        window[n] = half * half; /* Hann: 0.5 - 0.5 cos(2 pi n / (N - 1)) */
        sum += window[n];
    }
    /* A sine of amplitude 128 (bytes) peaks at 128 sum / 2 in its bin. */
    for (int n = 0; n < QM_BINS; ++n) hann[n] = (float)(window[n] * 2.0 / (128.0 * sum));
}

static int index_of(const winampVisModule *module);

static State *state_of(winampVisModule *module) {
    const int index = index_of(module);
    return index < 0 ? NULL : &states[index];
}

/* Bars spread evenly over the width and over a log-frequency axis, bin k covering
 * ln(k + 1) .. ln(k + 2). A bar takes the bins whose centres fall in its range; a low
 * bar narrower than a bin takes the bin it lies in, so the bass shows as wide blocks
 * rather than squeezing the axis linear. */
static void lay_out_bars(State *st, int width) {
    int bars = width / 5;
    if (bars < 1) bars = 1;
    if (bars > QM_MAX_BARS) bars = QM_MAX_BARS;
    st->bars = bars;
    st->width = width;
    const double top = ln_of(QM_BINS + 1);
    double from = 0.0;
    for (int i = 0; i < bars; ++i) {
        const double to = i + 1 == bars ? QM_BINS : exp_of(top * (i + 1) / bars) - 1.0;
        int first = (int)(from + 0.5), end = (int)(to + 0.5);
        if (end <= first) {
            first = (int)((from + to) / 2);
            end = first + 1;
        }
        st->binFrom[i] = first < QM_BINS - 1 ? first : QM_BINS - 1;
        st->binTo[i] = end < QM_BINS ? end : QM_BINS;
        from = to;
    }
    for (int i = 0; i <= bars; ++i) st->barLeft[i] = (int)((long)i * width / bars);
    for (int i = 0; i < bars; ++i) st->level[i] = st->cap[i] = 0.0f;
}

/* In-place radix-2 FFT of QM_FFT complex values. */
static void fft(float *re, float *im) {
    for (int i = 1, j = 0; i < QM_FFT; ++i) {
        int bit = QM_FFT >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j |= bit;
        if (i < j) {
            float t = re[i];
            re[i] = re[j];
            re[j] = t;
            t = im[i];
            im[i] = im[j];
            im[j] = t;
        }
    }
    for (int size = 2; size <= QM_FFT; size <<= 1) {
        const int half = size >> 1, step = QM_FFT / size;
        for (int start = 0; start < QM_FFT; start += size)
            for (int k = 0; k < half; ++k) {
                const float c = fftSin[(k * step + QM_FFT / 4) % QM_FFT], sn = -fftSin[k * step];
                const int a = start + k, b = a + half;
                const float tr = re[b] * c - im[b] * sn, ti = re[b] * sn + im[b] * c;
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
            }
    }
}

/* Power of bins 1..QM_BINS of each waveform row (a second row or the first again), the louder of the two
 * per bin: both rows go through one complex FFT, the left as real part and the right as imaginary. */
static void wave_power(const winampVisModule *module, float *power) {
    static float re[QM_FFT], im[QM_FFT]; /* one drawer thread renders; 16 KB off its stack */
    const signed char *left = (const signed char *)module->waveformData[0];
    const signed char *right = (const signed char *)module->waveformData[module->waveformNch >= 2 ? 1 : 0];
    float meanL = 0.0f, meanR = 0.0f; /* the high bytes lean half a step negative */
    for (int n = 0; n < QM_BINS; ++n) {
        meanL += left[n];
        meanR += right[n];
    }
    meanL /= QM_BINS;
    meanR /= QM_BINS;
    for (int n = 0; n < QM_FFT; ++n) {
        re[n] = n < QM_BINS ? (left[n] - meanL) * hann[n] : 0.0f;
        im[n] = n < QM_BINS ? (right[n] - meanR) * hann[n] : 0.0f;
    }
    fft(re, im);
    for (int k = 1; k <= QM_BINS; ++k) {
        const int m = QM_FFT - k; /* L = (Z[k] + conj Z[-k]) / 2, R = (Z[k] - conj Z[-k]) / 2i */
        const float lr = (re[k] + re[m]) * 0.5f, li = (im[k] - im[m]) * 0.5f;
        const float rr = (im[k] + im[m]) * 0.5f, ri = (re[m] - re[k]) * 0.5f;
        const float pl = lr * lr + li * li, pr = rr * rr + ri * ri;
        power[k - 1] = pl > pr ? pl : pr;
    }
}

/* New levels from each bar's loudness in dB: the ceiling follows the loudest bar
 * (falling slowly, never under floorDb), and the bars show rangeDb under it. */
static void follow_levels(State *st, const float *barDb, float floorDb, float rangeDb) {
    float loudest = -1000.0f;
    for (int i = 0; i < st->bars; ++i)
        if (barDb[i] > loudest) loudest = barDb[i];
    float ceiling = st->ceilingDb - QM_CEILING_FALL_DB;
    if (loudest > ceiling) ceiling = loudest;
    if (ceiling < floorDb) ceiling = floorDb;
    st->ceilingDb = ceiling;
    const float base = ceiling - rangeDb;
    for (int i = 0; i < st->bars; ++i) {
        float level = (barDb[i] - base) / rangeDb;
        if (level < 0.0f) level = 0.0f;
        if (level > 1.0f) level = 1.0f;
        const float fallen = st->level[i] - QM_BAR_FALL;
        st->level[i] = level > fallen ? level : fallen;
        const float capFallen = st->cap[i] - QM_CAP_FALL;
        st->cap[i] = st->level[i] > capFallen ? st->level[i] : capFallen;
    }
}

static void follow_spectrum(State *st, const winampVisModule *module) {
    float barDb[QM_MAX_BARS];
    if (module->waveformNch >= 1) {
        float power[QM_BINS];
        wave_power(module, power);
        const double dbPerLn = 10.0 / 2.302585092994046;
        for (int i = 0; i < st->bars; ++i) {
            float p = 0.0f;
            for (int k = st->binFrom[i]; k < st->binTo[i]; ++k)
                if (power[k] > p) p = power[k];
            barDb[i] = p > 1e-12f ? (float)(dbPerLn * ln_of(p)) : -1000.0f;
        }
        follow_levels(st, barDb, QM_WAVE_FLOOR_DB, QM_WAVE_RANGE_DB);
        return;
    }
    const unsigned char *left = module->spectrumData[0];
    const unsigned char *right = module->spectrumNch >= 2 ? module->spectrumData[1] : module->spectrumData[0];
    for (int i = 0; i < st->bars; ++i) {
        int p = 0;
        for (int k = st->binFrom[i]; k < st->binTo[i]; ++k) {
            const int v = left[k] > right[k] ? left[k] : right[k];
            if (v > p) p = v;
        }
        barDb[i] = dbOfByte[p];
    }
    follow_levels(st, barDb, QM_FLOOR_DB, QM_RANGE_DB);
}

static void fill_span(uint32_t *p, int n, uint32_t colour) {
    for (int i = 0; i < n; ++i) p[i] = colour;
}

static uint32_t *row_at(const TWSURFACE *s, int y) {
    return (uint32_t *)((char *)s->pixels + (ptrdiff_t)y * s->stride);
}

static void draw_spectrum(const State *st, const TWSURFACE *s, int top, int rows) {
    if (rows <= 0) return;
    const int bottom = top + rows - 1;
    int barTop[QM_MAX_BARS], capRow[QM_MAX_BARS], highest = bottom + 1;
    for (int i = 0; i < st->bars; ++i) {
        int h = (int)(st->level[i] * rows);
        if (h > rows) h = rows;
        barTop[i] = bottom - h + 1;
        const int c = (int)(st->cap[i] * rows);
        capRow[i] = c < 1 ? -1 : c >= rows ? top : bottom - c;
        if (barTop[i] < highest) highest = barTop[i];
        if (capRow[i] >= 0 && capRow[i] < highest) highest = capRow[i];
    }
    for (int y = highest; y <= bottom; ++y) {
        uint32_t *row = row_at(s, y);
        for (int i = 0; i < st->bars; ++i) {
            const int left = st->barLeft[i], pitch = st->barLeft[i + 1] - left;
            const int width = pitch >= 3 ? pitch - 1 : pitch;
            if (y == capRow[i])
                fill_span(row + left, width, QM_RED);
            else if (y >= barTop[i])
                fill_span(row + left, width, QM_AQUA);
        }
    }
}

/* +127 on the area's top row, -127 (and -128) on its bottom row. */
static int scope_row(int sample, int top, int rows) {
    if (sample < -127) sample = -127;
    return top + ((127 - sample) * (rows - 1) + 127) / 254;
}

/* Each column spans the extremes of its samples and joins the previous column's last one. */
static void draw_scope(const TWSURFACE *s, int top, int rows, const unsigned char *samples, uint32_t colour) {
    if (rows <= 0) return;
    const int width = s->width;
    int previous = -1;
    for (int x = 0; x < width; ++x) {
        const int from = (int)((long)x * QM_BINS / width);
        int to = (int)((long)(x + 1) * QM_BINS / width);
        if (to <= from) to = from + 1;
        int most = -128, least = 127;
        for (int k = from; k < to; ++k) {
            const int v = (signed char)samples[k];
            if (v > most) most = v;
            if (v < least) least = v;
        }
        int y0 = scope_row(most, top, rows), y1 = scope_row(least, top, rows);
        if (previous >= 0) {
            if (previous < y0) y0 = previous;
            if (previous > y1) y1 = previous;
        }
        previous = scope_row((signed char)samples[to - 1], top, rows);
        char *p = (char *)row_at(s, y0) + (ptrdiff_t)x * 4;
        for (int y = y0; y <= y1; ++y, p += s->stride) *(uint32_t *)p = colour;
    }
}

static void draw(State *st, const winampVisModule *module, const TWSURFACE *s) {
    for (int y = 0; y < s->height; ++y) memset(row_at(s, y), 0, (size_t)s->width * 4);
    const int h = s->height;
    const unsigned char *left = module->waveformData[0], *right = module->waveformData[1];
    switch (st->layout) {
    case LAYOUT_BOTH: {
        const int spectrum = h / 2, scope = h - spectrum;
        draw_spectrum(st, s, 0, spectrum);
        draw_scope(s, spectrum, scope / 2, left, QM_RED);
        draw_scope(s, spectrum + scope / 2, scope - scope / 2, right, QM_AQUA);
        break;
    }
    case LAYOUT_SPECTRUM:
        draw_spectrum(st, s, 0, h);
        break;
    default:
        draw_scope(s, 0, h / 2, left, QM_RED);
        draw_scope(s, h / 2, h - h / 2, right, QM_AQUA);
        break;
    }
}

static LRESULT window_procedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    State *st = (State *)twGetWindowLongPtr(hwnd, GWLP_USERDATA);
    switch (msg) {
    case WM_CREATE:
        twSetWindowLongPtr(hwnd, GWLP_USERDATA, (intptr_t)((const CREATESTRUCT *)lParam)->lpCreateParams);
        return 0;
    case WM_LBUTTONDOWN:
        if (st && st->cycles) st->layout = (st->layout + 1) % LAYOUT_COUNT;
        return 0;
    case WM_DESTROY:
        if (st && st->window == hwnd) st->window = NULL;
        return 0;
    default:
        return twDefWindowProc(hwnd, msg, wParam, lParam);
    }
}

static int use_class(HINSTANCE instance) {
    if (classUsers > 0) {
        ++classUsers;
        return 1;
    }
    WNDCLASS wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = window_procedure;
    wc.hInstance = instance;
    wc.lpszClassName = QM_CLASS;
    /* A class left by a copy of us that was unloaded without Quit would call freed code. */
    if (!twRegisterClass(&wc) && !(twUnregisterClass(QM_CLASS, instance) && twRegisterClass(&wc))) return 0;
    classInstance = instance;
    classUsers = 1;
    return 1;
}

static void leave_class(void) {
    if (classUsers > 0 && --classUsers == 0) twUnregisterClass(QM_CLASS, classInstance);
}

static int owned_here(HWND hwnd) {
    uint32_t process = 0;
    return twGetWindowThreadProcessId(hwnd, &process) == twGetCurrentThreadId();
}

static HWND embed_in_player(State *st, winampVisModule *module) {
    const embedWindowFunction embed =
        (embedWindowFunction)twSendMessage(module->hwndParent, WM_USER, 0, IPC_GET_EMBEDIF);
    if (!embed) return NULL;
    memset(&st->request, 0, sizeof st->request);
    st->request.r.right = 320;
    st->request.r.bottom = 240;
    HWND frame = embed(&st->request);
    if (!frame) return NULL;
    RECT client = {0, 0, 320, 240};
    twGetClientRect(frame, &client);
    HWND child = twCreateWindowEx(0, QM_CLASS, QM_TITLE, WS_CHILD | WS_VISIBLE, 0, 0, client.right, client.bottom,
                                  frame, NULL, classInstance, st);
    if (!child) {
        if (owned_here(frame)) twDestroyWindow(frame);
        return NULL;
    }
    st->frame = frame;
    st->parent = module->hwndParent;
    twSetWindowText(frame, QM_TITLE);
    twSendMessage(module->hwndParent, WM_USER, (WPARAM)child, IPC_SETVISWND);
    twShowWindow(frame, SW_SHOW);
    return child;
}

static void config(winampVisModule *module) {}

static int init(winampVisModule *module) {
    State *st = state_of(module);
    if (!st) return 1;
    if (st->active) return 0;
    make_tables();
    if (!use_class(module->hDllInstance)) return 1;
    st->frame = st->parent = NULL;
    st->width = -1;
    st->ceilingDb = module->waveformNch >= 1 ? QM_WAVE_FLOOR_DB : QM_FLOOR_DB;
    st->layout = index_of(module) == 1 ? LAYOUT_SPECTRUM : index_of(module) == 2 ? LAYOUT_SCOPE : LAYOUT_BOTH;
    st->cycles = st->layout == LAYOUT_BOTH;
    st->window = embed_in_player(st, module);
    if (!st->window)
        st->window = twCreateWindowEx(0, QM_CLASS, QM_TITLE, WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT,
                                      CW_USEDEFAULT, 320, 240, module->hwndParent, NULL, classInstance, st);
    if (!st->window) {
        leave_class();
        return 1;
    }
    st->active = 1;
    return 0;
}

/* Non-zero once the window is gone (closed by its user), so the player ends us. */
static int render(winampVisModule *module) {
    State *st = state_of(module);
    if (!st || !st->active || !st->window) return 1;
    TWSURFACE s;
    if (!twLockSurface(st->window, &s)) return twIsWindow(st->window) ? 0 : 1;
    if (s.width != st->width) lay_out_bars(st, s.width);
    follow_spectrum(st, module);
    if (s.width > 0 && s.height > 0) draw(st, module, &s);
    twPresentSurface(st->window);
    return 0;
}

static void quit(winampVisModule *module) {
    State *st = state_of(module);
    if (!st || !st->active) return;
    st->active = 0;
    if (st->parent) twSendMessage(st->parent, WM_USER, 0, IPC_SETVISWND);
    /* A frame another thread made is the player's to end (hidden, as we showed it); ours goes with its child. */
    if (st->frame && twIsWindow(st->frame) && !owned_here(st->frame)) twShowWindow(st->frame, SW_HIDE);
    if (st->frame && twIsWindow(st->frame) && owned_here(st->frame) && twDestroyWindow(st->frame)) st->window = NULL;
    if (st->window) twDestroyWindow(st->window);
    st->window = st->frame = st->parent = NULL;
    leave_class();
}

static winampVisModule modules[QM_MODULES] = {
    {.description = "Spectrum and scope",
     .delayMs = 25,
     .spectrumNch = 2,
     .waveformNch = 2,
     .Config = config,
     .Init = init,
     .Render = render,
     .Quit = quit},
    {.description = "Spectrum",
     .delayMs = 25,
     .spectrumNch = 1,
     .waveformNch = 0,
     .Config = config,
     .Init = init,
     .Render = render,
     .Quit = quit},
    {.description = "Oscilloscope",
     .delayMs = 25,
     .spectrumNch = 0,
     .waveformNch = 2,
     .Config = config,
     .Init = init,
     .Render = render,
     .Quit = quit},
};

static int index_of(const winampVisModule *module) {
    for (int i = 0; i < QM_MODULES; ++i)
        if (module == &modules[i]) return i;
    return -1;
}

static winampVisModule *get_module(int index) { return index >= 0 && index < QM_MODULES ? &modules[index] : NULL; }

static winampVisHeader header = {VIS_HDRVER, "Quillmere", get_module};

winampVisHeader *winampVisGetHeader(void) { return &header; }
