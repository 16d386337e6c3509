/* A fake engine, with the add-on entry points the player calls, for tests
 * of the player's rules: no sound, no decoding, no clock of its own.
 *
 * A "media file" is a text file whose first line says what it is:
 *     stream|module FREQ CHANS CTYPE(hex) SECONDS [notempo]
 * Files open only as their kind (StreamCreateFile, the CD, WMA and AC3
 * calls: stream; MusicLoad: module); anything else fails to open.
 * "notempo" makes BASS_FX_TempoCreate refuse the file's channel.
 *
 * Time moves only when the test calls fake_advance(). Every call that
 * changes something is written to a log the test reads (fake_log), queries
 * are not; fake_note() adds the test's own lines to the same log.
 *
 * Sample data is a constant signal the test sets (fake_set_signal): every
 * frame left, right and silence on further channels, every FFT magnitude
 * the same; fake_data_requests() counts the asks. */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bass.h"
#include "bass_addons.h"

#define EXPORT __attribute__((visibility("default")))
#define MAX_CHANNELS 4096

enum { FREE_SLOT, STREAM, MODULE, ANY_KIND };
enum { STOPPED, PLAYING, PAUSED };

struct channel {
    int kind;
    BASS_CHANNELINFO info;
    QWORD length, position; /* bytes */
    int state;
    int no_tempo;
    DWORD source; /* a tempo stream's source, freed with it */
};

static struct channel channels[MAX_CHANNELS]; /* indexed by handle; handles are never reused */
static DWORD next_handle = 1;
static char log_text[1 << 22];
static size_t log_used;

/* Adds a line to the log; a full log aborts the test rather than drop lines. */
EXPORT void fake_note(const char *format, ...) {
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(log_text + log_used, sizeof log_text - log_used, format, args);
    va_end(args);
    if (n < 0 || log_used + (size_t)n + 2 > sizeof log_text) abort();
    log_used += (size_t)n;
    log_text[log_used++] = '\n';
    log_text[log_used] = 0;
}

EXPORT const char *fake_log(void) { return log_text; }
EXPORT void fake_clear_log(void) {
    log_used = 0;
    log_text[0] = 0;
}

static struct channel *find(DWORD handle, int kind) {
    if (handle == 0 || handle >= MAX_CHANNELS || channels[handle].kind == FREE_SLOT) return NULL;
    if (kind != ANY_KIND && channels[handle].kind != kind) return NULL;
    return &channels[handle];
}

static QWORD bytes_per_second(const struct channel *c) {
    return (QWORD)c->info.freq * c->info.chans * ((c->info.flags & BASS_SAMPLE_FLOAT) ? 4 : 2);
}

/* Moves every playing channel on by `seconds`; one that reaches its end stops there. */
EXPORT void fake_advance(double seconds) {
    for (DWORD h = 1; h < next_handle; ++h) {
        struct channel *c = &channels[h];
        if (c->kind == FREE_SLOT || c->state != PLAYING) continue;
        c->position += (QWORD)(seconds * (double)bytes_per_second(c));
        if (c->position >= c->length) {
            c->position = c->length;
            c->state = STOPPED;
        }
    }
}

static const char *base_name(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

static DWORD new_channel(int kind, const BASS_CHANNELINFO *info, QWORD length) {
    if (next_handle >= MAX_CHANNELS) return 0;
    DWORD h = next_handle++;
    memset(&channels[h], 0, sizeof channels[h]);
    channels[h].kind = kind;
    channels[h].info = *info;
    channels[h].length = length;
    return h;
}

/* Opens the media file at `path` as `kind`; 0 when it is not one. */
static DWORD open_file(const char *call, int kind, const char *path, DWORD flags) {
    char what[16] = "";
    unsigned freq = 0, chans = 0, ctype = 0;
    double seconds = 0;
    char extra[16] = "";
    DWORD h = 0;
    FILE *f = fopen(path, "r");
    if (f && fscanf(f, "%15s %u %u %x %lf %15s", what, &freq, &chans, &ctype, &seconds, extra) >= 5 &&
        strcmp(what, kind == STREAM ? "stream" : "module") == 0) {
        BASS_CHANNELINFO info = {freq, chans, flags, ctype, 16, 0};
        struct channel probe = {0};
        probe.info = info;
        h = new_channel(kind, &info, (QWORD)(seconds * (double)bytes_per_second(&probe)) / 4 * 4);
        if (h) channels[h].no_tempo = strcmp(extra, "notempo") == 0;
    }
    if (f) fclose(f);
    fake_note("%s %s 0x%x = %u", call, base_name(path), flags, h);
    return h;
}

static int free_channel(const char *call, DWORD handle, int kind) {
    struct channel *c = find(handle, kind);
    if (!c) return FALSE;
    fake_note("%s %u", call, handle);
    DWORD source = c->source;
    c->kind = FREE_SLOT;
    if (source && find(source, ANY_KIND)) channels[source].kind = FREE_SLOT;
    return TRUE;
}

static float signal_left, signal_right, signal_magnitude;
static unsigned data_requests;

EXPORT void fake_set_signal(float left, float right, float magnitude) {
    signal_left = left;
    signal_right = right;
    signal_magnitude = magnitude;
}
EXPORT unsigned fake_data_requests(void) { return data_requests; }

/* --- the core ------------------------------------------------------------ */

EXPORT DWORD BASS_GetVersion(void) { return 0x02030001; }
EXPORT int BASS_ErrorGetCode(void) { return 0; }
EXPORT BOOL BASS_Init(int device, DWORD freq, DWORD flags, void *win, const void *clsid) {
    (void)device, (void)freq, (void)flags, (void)win, (void)clsid;
    return TRUE;
}
EXPORT BOOL BASS_GetInfo(BASS_INFO *info) {
    memset(info, 0, sizeof *info);
    info->dsver = 9;
    return TRUE;
}
EXPORT BOOL BASS_SetConfig(DWORD option, DWORD_PTR value) {
    (void)option, (void)value;
    return TRUE;
}
EXPORT BOOL BASS_Stop(void) {
    fake_note("Stop");
    for (DWORD h = 1; h < next_handle; ++h)
        if (channels[h].state == PLAYING) channels[h].state = STOPPED;
    return TRUE;
}
EXPORT BOOL BASS_Free(void) {
    fake_note("Free");
    for (DWORD h = 1; h < next_handle; ++h) channels[h].kind = FREE_SLOT;
    return TRUE;
}

EXPORT HSTREAM BASS_StreamCreate(DWORD freq, DWORD chans, DWORD flags, STREAMPROC *proc, void *user) {
    (void)proc, (void)user;
    BASS_CHANNELINFO info = {freq, chans, flags, BASS_CTYPE_STREAM, 0, 0};
    return new_channel(STREAM, &info, 0);
}
EXPORT HSTREAM BASS_StreamCreateFile(BOOL mem, const void *file, QWORD offset, QWORD length, DWORD flags) {
    (void)mem, (void)offset, (void)length;
    return open_file("StreamCreateFile", STREAM, file, flags);
}
EXPORT HMUSIC BASS_MusicLoad(BOOL mem, const void *file, QWORD offset, DWORD length, DWORD flags, DWORD freq) {
    (void)mem, (void)offset, (void)length, (void)freq;
    return open_file("MusicLoad", MODULE, file, flags);
}
EXPORT BOOL BASS_StreamFree(HSTREAM handle) { return free_channel("StreamFree", handle, STREAM); }
EXPORT BOOL BASS_MusicFree(HMUSIC handle) { return free_channel("MusicFree", handle, MODULE); }

EXPORT BOOL BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO *info) {
    struct channel *c = find(handle, ANY_KIND);
    if (!c) return FALSE;
    *info = c->info;
    return TRUE;
}
EXPORT DWORD BASS_ChannelIsActive(DWORD handle) {
    struct channel *c = find(handle, ANY_KIND);
    if (!c) return BASS_ACTIVE_STOPPED;
    return c->state == PLAYING ? BASS_ACTIVE_PLAYING : c->state == PAUSED ? BASS_ACTIVE_PAUSED : BASS_ACTIVE_STOPPED;
}
EXPORT DWORD BASS_ChannelGetData(DWORD handle, void *buffer, DWORD length) {
    struct channel *c = find(handle, ANY_KIND);
    if (!c || !buffer) return (DWORD)-1;
    ++data_requests;
    if (length == BASS_DATA_FFT1024) {
        for (int i = 0; i < 512; ++i) ((float *)buffer)[i] = signal_magnitude;
        return 512 * sizeof(float);
    }
    if (!(length & BASS_DATA_FLOAT)) return (DWORD)-1; /* the player asks for floats */
    const DWORD chans = c->info.chans ? c->info.chans : 1;
    const DWORD frames = (length & ~(DWORD)BASS_DATA_FLOAT) / (chans * sizeof(float));
    float *out = buffer;
    for (DWORD f = 0; f < frames; ++f)
        for (DWORD ch = 0; ch < chans; ++ch) *out++ = ch == 0 ? signal_left : ch == 1 ? signal_right : 0.0f;
    return frames * chans * sizeof(float);
}
EXPORT BOOL BASS_ChannelPlay(DWORD handle, BOOL restart) {
    struct channel *c = find(handle, ANY_KIND);
    if (!c || (c->info.flags & BASS_STREAM_DECODE)) return FALSE;
    fake_note("ChannelPlay %u %d", handle, restart ? 1 : 0);
    /* An ended channel plays again from its start. */
    if (restart || c->position >= c->length) c->position = 0;
    c->state = PLAYING;
    return TRUE;
}
EXPORT BOOL BASS_ChannelPause(DWORD handle) {
    struct channel *c = find(handle, ANY_KIND);
    if (!c || c->state != PLAYING) return FALSE;
    fake_note("ChannelPause %u", handle);
    c->state = PAUSED;
    return TRUE;
}
EXPORT BOOL BASS_ChannelStop(DWORD handle) {
    struct channel *c = find(handle, ANY_KIND);
    if (!c) return FALSE;
    fake_note("ChannelStop %u", handle);
    c->state = STOPPED;
    return TRUE;
}
EXPORT QWORD BASS_ChannelGetLength(DWORD handle) {
    struct channel *c = find(handle, ANY_KIND);
    return c ? c->length : (QWORD)-1;
}
EXPORT QWORD BASS_ChannelGetPosition(DWORD handle) {
    struct channel *c = find(handle, ANY_KIND);
    return c ? c->position : (QWORD)-1;
}
EXPORT double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos) {
    struct channel *c = find(handle, ANY_KIND);
    return c && bytes_per_second(c) ? (double)pos / (double)bytes_per_second(c) : -1;
}
EXPORT QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double pos) {
    struct channel *c = find(handle, ANY_KIND);
    if (!c || pos < 0) return (QWORD)-1;
    const QWORD frame = (QWORD)(c->info.chans ? c->info.chans : 1) * ((c->info.flags & BASS_SAMPLE_FLOAT) ? 4 : 2);
    return (QWORD)(pos * (double)bytes_per_second(c)) / frame * frame;
}
/* A position past the end fails; the end itself is a position. */
EXPORT BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos) {
    struct channel *c = find(handle, ANY_KIND);
    if (!c || pos > c->length) return FALSE;
    fake_note("ChannelSetPosition %u %llu", handle, (unsigned long long)pos);
    c->position = pos;
    return TRUE;
}

/* --- the add-ons --------------------------------------------------------- */

EXPORT HSTREAM BASS_FX_TempoCreate(DWORD chan, DWORD flags) {
    struct channel *source = find(chan, ANY_KIND);
    DWORD h = 0;
    if (source && (source->info.flags & BASS_STREAM_DECODE) && !source->no_tempo) {
        BASS_CHANNELINFO info = source->info;
        info.flags &= ~(DWORD)BASS_STREAM_DECODE;
        h = new_channel(STREAM, &info, source->length);
        if (h && (flags & BASS_FX_FREESOURCE)) channels[h].source = chan;
    }
    fake_note("TempoCreate %u 0x%x = %u", chan, flags, h);
    return h;
}
EXPORT BOOL BASS_FX_TempoSet(DWORD chan, float tempo, float rate, float pitch) {
    if (!find(chan, ANY_KIND)) return FALSE;
    fake_note("TempoSet %u %g %g %g", chan, tempo, rate, pitch);
    return TRUE;
}
EXPORT BOOL BASS_FX_DSP_Set(DWORD chan, int type, int priority) {
    if (!find(chan, ANY_KIND)) return FALSE;
    fake_note("DSP_Set %u %d %d", chan, type, priority);
    return TRUE;
}
EXPORT BOOL BASS_FX_DSP_Remove(DWORD chan, int type) {
    if (!find(chan, ANY_KIND)) return FALSE;
    fake_note("DSP_Remove %u %d", chan, type);
    return TRUE;
}
static HDSP next_dsp = 900;
EXPORT HDSP BASS_ChannelSetDSP(DWORD chan, DSPPROC *proc, void *user, int priority) {
    if (!find(chan, ANY_KIND) || !proc) return 0;
    fake_note("ChannelSetDSP %u %p %d", chan, user, priority);
    return ++next_dsp;
}
EXPORT BOOL BASS_ChannelRemoveDSP(DWORD chan, HDSP dsp) {
    if (!find(chan, ANY_KIND)) return FALSE;
    fake_note("ChannelRemoveDSP %u %u", chan, dsp);
    return TRUE;
}
/* The effect's handle tells its channel and priority: channel * 100 + priority. */
EXPORT HFX BASS_ChannelSetFX(DWORD chan, DWORD type, DWORD priority) {
    if (!find(chan, ANY_KIND)) return 0;
    fake_note("ChannelSetFX %u %u %u", chan, type, priority);
    return chan * 100 + priority;
}
/* The equalizer's record: centre, bandwidth, gain. */
EXPORT BOOL BASS_FXSetParameters(HFX fx, const void *par) {
    const BASS_FXPARAMEQ *eq = par;
    fake_note("FXSetParameters %u %g %g %g", fx, eq->fCenter, eq->fBandwidth, eq->fGain);
    return fx != 0;
}
EXPORT BOOL BASS_FXGetParameters(HFX fx, void *par) {
    memset(par, 0, sizeof(BASS_FXPARAMEQ));
    return fx != 0;
}
/* The fields of each DSP type's record: F a float, I an integer. */
static const char *record_fields(int type) {
    switch (type) {
    case 2: case 6: return "FI";
    case 3: return "FFI";
    case 7: return "IFFI";
    case 9: return "FFFFFI";
    case 10: case 12: case 14: return "FFFFFFI";
    case 11: return "FFFFI";
    case 13: return "FFFI";
    default: return "";
    }
}
/* Logs the record field by field ("%g" for F, "%d" for I). */
EXPORT BOOL BASS_FX_DSP_SetParameters(DWORD chan, int type, const void *par) {
    if (!find(chan, ANY_KIND)) return FALSE;
    char text[256];
    int used = snprintf(text, sizeof text, "DSP_SetParameters %u %d", chan, type);
    const char *fields = record_fields(type);
    for (int i = 0; fields[i] && used < (int)sizeof text; ++i) {
        float f;
        int n;
        memcpy(&f, (const char *)par + 4 * i, 4);
        memcpy(&n, (const char *)par + 4 * i, 4);
        used += fields[i] == 'F' ? snprintf(text + used, sizeof text - used, " %g", f)
                                 : snprintf(text + used, sizeof text - used, " %d", n);
    }
    fake_note("%s", text);
    return TRUE;
}
/* Fills the record as the add-on would: every float 0.25, every integer 77. */
EXPORT BOOL BASS_FX_DSP_GetParameters(DWORD chan, int type, void *par) {
    if (!find(chan, ANY_KIND)) return FALSE;
    const char *fields = record_fields(type);
    for (int i = 0; fields[i]; ++i) {
        const float f = 0.25f;
        const int n = 77;
        memcpy((char *)par + 4 * i, fields[i] == 'F' ? (const void *)&f : (const void *)&n, 4);
    }
    return TRUE;
}
EXPORT HSTREAM BASS_CD_StreamCreateFile(const char *file, DWORD flags) {
    return open_file("CD_StreamCreateFile", STREAM, file, flags);
}
EXPORT HSTREAM BASS_WMA_StreamCreateFileAuth(BOOL mem, const void *file, QWORD offset, QWORD length, DWORD flags,
                                             const char *user, const char *pass) {
    (void)mem, (void)offset, (void)length;
    if (!user || !pass || user[0] || pass[0]) return 0; /* the player opens with an empty user and password */
    return open_file("WMA_StreamCreateFileAuth", STREAM, file, flags);
}
EXPORT HSTREAM BASS_AC3_StreamCreateFile(BOOL mem, const void *file, QWORD offset, QWORD length, DWORD flags) {
    (void)mem, (void)offset, (void)length;
    return open_file("AC3_StreamCreateFile", STREAM, file, flags);
}
