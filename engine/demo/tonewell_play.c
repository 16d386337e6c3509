/* Plays one audio file or tracker module to the default output. */
#include <stdio.h>
#include <unistd.h>

#include "bass.h"

/* Exit codes: 2 for wrong usage, 1 when output or playback fails. */
int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    if (!BASS_Init(-1, 44100, 0, NULL, NULL)) {
        fprintf(stderr, "no sound output (error %d)\n", BASS_ErrorGetCode());
        return 1;
    }
    /* If the file does not open as a stream, it is tried as a tracker module; the error printed is
       the module attempt's. */
    DWORD channel = BASS_StreamCreateFile(FALSE, argv[1], 0, 0, BASS_STREAM_PRESCAN | BASS_SAMPLE_FLOAT);
    if (!channel) channel = BASS_MusicLoad(FALSE, argv[1], 0, 0, BASS_MUSIC_RAMP | BASS_MUSIC_PRESCAN, 0);
    if (!channel || !BASS_ChannelPlay(channel, FALSE)) {
        fprintf(stderr, "cannot play %s (error %d)\n", argv[1], BASS_ErrorGetCode());
        BASS_Free();
        return 1;
    }
    double length = BASS_ChannelBytes2Seconds(channel, BASS_ChannelGetLength(channel));
    /* A lost sound server makes IsActive answer STALLED, which also ends this loop. */
    while (BASS_ChannelIsActive(channel) == BASS_ACTIVE_PLAYING) {
        double at = BASS_ChannelBytes2Seconds(channel, BASS_ChannelGetPosition(channel));
        DWORD level = BASS_ChannelGetLevel(channel);
        /* Left peak in the low word, right in the high word, each 0..32768. */
        printf("\r%6.1f / %6.1f s  L %5u  R %5u ", at, length, level & 0xFFFF, level >> 16);
        fflush(stdout);
        usleep(100000);
    }
    printf("\n");
    BASS_Free();
    return 0;
}
