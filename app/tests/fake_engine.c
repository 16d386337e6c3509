/* A fake engine for the start-up tests: version, output, DirectSound
 * version and float support as the FAKE_* definitions say. It records the
 * configuration calls in the file named by TONEWELL_FAKE_LOG. */
#include <stdio.h>
#include <stdlib.h>

#include "bass.h"

#ifndef FAKE_VERSION
#define FAKE_VERSION 0x02030001
#endif
#ifndef FAKE_DSVER
#define FAKE_DSVER 9
#endif

static void note(const char *what, unsigned long value) {
    const char *path = getenv("TONEWELL_FAKE_LOG");
    FILE *f = path ? fopen(path, "a") : NULL;
    if (!f) return;
    fprintf(f, "%s %lu\n", what, value);
    fclose(f);
}

DWORD BASS_GetVersion(void) { return FAKE_VERSION; }
int BASS_ErrorGetCode(void) { return 0; }

BOOL BASS_Init(int device, DWORD freq, DWORD flags, void *win, const void *clsid) {
    (void)flags, (void)win, (void)clsid;
    note("init", (unsigned long)(device + 1) * 100000 + freq);
#ifdef FAKE_INIT_FAILS
    return FALSE;
#else
    return TRUE;
#endif
}

BOOL BASS_GetInfo(BASS_INFO *info) {
    info->dsver = FAKE_DSVER;
    return TRUE;
}

BOOL BASS_SetConfig(DWORD option, DWORD_PTR value) {
    note("config", (unsigned long)option * 10000 + (unsigned long)value);
    return TRUE;
}

HSTREAM BASS_StreamCreate(DWORD freq, DWORD chans, DWORD flags, STREAMPROC *proc, void *user) {
    (void)freq, (void)chans, (void)proc, (void)user;
    note("probe", flags);
#ifdef FAKE_NO_FLOAT
    return 0;
#else
    return 7;
#endif
}

BOOL BASS_StreamFree(HSTREAM handle) {
    note("free", handle);
    return TRUE;
}

BOOL BASS_Free(void) {
    note("device_free", 0);
    return TRUE;
}
