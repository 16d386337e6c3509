/* Measures the engine for bench/run.sh. Each mode prints one number:
 *   decode FILE          seconds to decode FILE to floats (decode-only stream)
 *   module FILE SECONDS  seconds to render SECONDS of a looping module
 *   open FILE            seconds to open FILE with prescan (exact length and seek index)
 *   play FILE SECONDS [TEMPO [DSPS]]
 *                        CPU seconds this process used while FILE played for
 *                        SECONDS; with TEMPO through a tempo stream at TEMPO %,
 *                        with DSPS = 1 also through all ten effect DSPs
 *   tempo FILE TEMPO     seconds of audio made per second by a tempo stream at TEMPO %
 *   dsps FILE SECONDS    CPU seconds to run all ten effect DSPs over SECONDS of FILE
 *                        (decoding time taken off), per second of audio
 *   underruns FILE SECONDS
 *                        plays FILE through a tempo stream at +20 % with all ten
 *                        DSPs for SECONDS; the engine's underrun count
 *   blocks FILE CHANNELS SECONDS
 *                        plays FILE on CHANNELS channels for SECONDS; the median
 *                        and 99th percentile of the mixer's time per block, ms
 *   silences RAW         in a capture (stereo f32le, 44.1 kHz), the 5 ms windows
 *                        that are silent between the first and the last sound
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "bass.h"
#include "bass_addons.h"
#include "bass_diagnostics.h"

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

static const int kDspTypes[] = {2, 3, 6, 7, 9, 10, 11, 12, 13, 14};

static void set_all_dsps(DWORD channel) {
    for (int i = 0; i < 10; ++i) BASS_FX_DSP_Set(channel, kDspTypes[i], 1);
}

/* A decoding source wrapped in a tempo stream at `percent`. */
static DWORD open_tempo(const char *file, DWORD flags, float percent) {
    DWORD source = BASS_StreamCreateFile(FALSE, file, 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_STREAM_PRESCAN);
    DWORD tempo = BASS_FX_TempoCreate(source, flags | BASS_FX_FREESOURCE);
    if (tempo) BASS_FX_TempoSet(tempo, percent, 0, BASS_FX_TEMPO_UNCHANGED);
    return tempo;
}

static int by_value(const void *a, const void *b) {
    float x = *(const float *)a, y = *(const float *)b;
    return (x > y) - (x < y);
}

/* Silent 5 ms windows of a raw capture, inside the span that sounds. */
static int count_silences(const char *path) {
    FILE *f = fopen(path, "rb");
    if (!f) return -1;
    enum { kWindow = 220 };
    static float frames[kWindow * 2];
    long windows = 0, first = -1, silent_total = 0, silent_before_last = 0;
    while (fread(frames, sizeof frames, 1, f) == 1) {
        float peak = 0;
        for (int i = 0; i < kWindow * 2; ++i) {
            float v = frames[i] < 0 ? -frames[i] : frames[i];
            if (v > peak) peak = v;
        }
        if (peak >= 0.005f) {
            if (first < 0) first = windows;
            silent_before_last = silent_total;
        } else if (first >= 0) {
            ++silent_total;
        }
        ++windows;
    }
    fclose(f);
    return first < 0 ? -1 : (int)silent_before_last;
}

int main(int argc, char **argv) {
    if (argc < 3) return 2;
    const char *mode = argv[1], *file = argv[2];
    if (strcmp(mode, "silences") == 0) {
        int silent = count_silences(file);
        if (silent < 0) {
            fprintf(stderr, "%s: nothing was heard\n", file);
            return 1;
        }
        printf("%d\n", silent);
        return 0;
    }
    int play = strcmp(mode, "play") == 0 || strcmp(mode, "underruns") == 0 || strcmp(mode, "blocks") == 0;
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
    } else if (strcmp(mode, "tempo") == 0 && argc > 3) {
        c = open_tempo(file, BASS_STREAM_DECODE, (float)atof(argv[3]));
        drain(c, 0);
        printf("%.4f\n", BASS_ChannelBytes2Seconds(c, BASS_ChannelGetLength(c)) / (1 + atof(argv[3]) / 100) /
                             (now() - started));
    } else if (strcmp(mode, "dsps") == 0 && argc > 3) {
        double seconds = atof(argv[3]), times[2];
        for (int with = 0; with < 2; ++with) {
            c = BASS_StreamCreateFile(FALSE, file, 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
            if (with) set_all_dsps(c);
            double cpu = cpu_seconds();
            drain(c, seconds);
            times[with] = cpu_seconds() - cpu;
            BASS_StreamFree(c);
        }
        printf("%.6f\n", (times[1] - times[0]) / seconds);
    } else if (strcmp(mode, "underruns") == 0 && argc > 3) {
        c = open_tempo(file, 0, 20);
        set_all_dsps(c);
        BASS_ChannelPlay(c, FALSE);
        usleep((useconds_t)(atof(argv[3]) * 1e6));
        printf("%llu\n", (unsigned long long)tw_underruns());
    } else if (strcmp(mode, "blocks") == 0 && argc > 4) {
        static float times[1024];
        int channels = atoi(argv[3]);
        c = 0;
        for (int i = 0; i < channels; ++i) {
            c = BASS_StreamCreateFile(FALSE, file, 0, 0, BASS_SAMPLE_FLOAT);
            if (!c) break;
            BASS_ChannelSetAttributes(c, -1, 100 / channels, -101);
            BASS_ChannelPlay(c, FALSE);
        }
        usleep((useconds_t)(atof(argv[4]) * 1e6));
        DWORD n = tw_block_times(times, 1024);
        if (n == (DWORD)-1 || n == 0) return 1;
        qsort(times, n, sizeof times[0], by_value);
        printf("%.4f %.4f\n", times[n / 2], times[(n * 99) / 100]);
    } else if (play && argc > 3) {
        BASS_SetConfig(BASS_CONFIG_BUFFER, 1000);
        if (argc > 4) {
            c = open_tempo(file, 0, (float)atof(argv[4]));
            if (argc > 5 && atoi(argv[5])) set_all_dsps(c);
        } else {
            c = BASS_StreamCreateFile(FALSE, file, 0, 0, BASS_SAMPLE_FLOAT | BASS_STREAM_PRESCAN);
        }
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
