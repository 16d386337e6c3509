/* Measures the engine for bench/run.sh. Each mode prints one number:
 *   decode FILE          seconds to decode FILE to floats (decode-only stream)
 *   module FILE SECONDS  seconds to render SECONDS of a looping module
 *   open FILE            seconds to open FILE with prescan (exact length and seek index)
 *   play FILE SECONDS    CPU seconds this process used while FILE played for SECONDS
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "bass.h"

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

static double cpu_seconds(void) {
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

static void drain(DWORD channel, double limit_seconds) {
    static float buffer[16384];
    QWORD limit = limit_seconds > 0 ? BASS_ChannelSeconds2Bytes(channel, limit_seconds) : (QWORD)-1, done = 0;
    while (done < limit) {
        DWORD got = BASS_ChannelGetData(channel, buffer, sizeof buffer);
        if (got == (DWORD)-1 || got == 0) break;
        done += got;
    }
}

int main(int argc, char **argv) {
    if (argc < 3) return 2;
    const char *mode = argv[1], *file = argv[2];
    int play = strcmp(mode, "play") == 0;
    if (!BASS_Init(play ? -1 : 0, 44100, 0, NULL, NULL)) {
        fprintf(stderr, "init failed: %d\n", BASS_ErrorGetCode());
        return 1;
    }
    double started = now();
    DWORD c;
    if (strcmp(mode, "decode") == 0) {
        c = BASS_StreamCreateFile(FALSE, file, 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        drain(c, 0);
        printf("%.4f\n", now() - started);
    } else if (strcmp(mode, "module") == 0 && argc > 3) {
        c = BASS_MusicLoad(FALSE, file, 0, 0, BASS_MUSIC_DECODE | BASS_SAMPLE_FLOAT | BASS_MUSIC_LOOP | BASS_MUSIC_RAMP, 0);
        drain(c, atof(argv[3]));
        printf("%.4f\n", now() - started);
    } else if (strcmp(mode, "open") == 0) {
        c = BASS_StreamCreateFile(FALSE, file, 0, 0, BASS_STREAM_PRESCAN | BASS_SAMPLE_FLOAT);
        printf("%.4f\n", now() - started);
    } else if (play && argc > 3) {
        BASS_SetConfig(BASS_CONFIG_BUFFER, 1000);
        c = BASS_StreamCreateFile(FALSE, file, 0, 0, BASS_SAMPLE_FLOAT | BASS_STREAM_PRESCAN);
        double cpu = cpu_seconds();
        BASS_ChannelPlay(c, FALSE);
        usleep((useconds_t)(atof(argv[3]) * 1e6));
        printf("%.4f\n", cpu_seconds() - cpu);
    } else {
        return 2;
    }
    if (!c) {
        fprintf(stderr, "cannot open %s: %d\n", file, BASS_ErrorGetCode());
        return 1;
    }
    BASS_Free();
    return 0;
}
