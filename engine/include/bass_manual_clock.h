/*
 * Tonewell audio engine: a manual clock for the "no sound" device.
 *
 * For tests and tools that check timing exactly: positions, pause, restart,
 * what is heard when and how fast a tempo stream moves, to the frame, on any
 * machine however loaded. The player program never calls these; they are not
 * among the 94 entry points it binds, and without them device 0 is the
 * real-time clock described in bass.h.
 *
 * On a manual clock, device 0 is a 60 ms buffer that nothing empties but
 * tw_clock_advance. The mixer fills it in blocks of 10 ms, and before each
 * block waits until every playing channel has decoded all it can ahead, so
 * the same calls give the same frames at the same clock on every run.
 * BASS_Init returns with the buffer filled: a channel played then is heard
 * once those 60 ms have been consumed. Both functions follow the error
 * contract of bass.h and may be called from any thread but the engine's own
 * (callbacks must not call tw_clock_advance: it waits for those threads).
 */
#ifndef TONEWELL_BASS_MANUAL_CLOCK_H
#define TONEWELL_BASS_MANUAL_CLOCK_H

#include "bass.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Chooses the clock of device 0 for later BASS_Init calls: TRUE a manual
 * clock, FALSE real time (the default). An open device keeps its clock. */
BASS_EXPORT BOOL tw_manual_clock(BOOL manual);

/* Lets device 0 on a manual clock play `frames` frames: it consumes what the
 * buffer holds, at most 60 ms at a time, and after each step waits until the
 * mixer has refilled the buffer as far as it can (so channel positions,
 * levels and syncs are up to date when it returns). A paused output
 * (BASS_Pause, BASS_Stop) consumes nothing. `heard`, unless NULL, receives
 * the frames consumed, stereo floats at the output rate: what a sound card
 * would have played (room for frames x 2 floats). Answers the frames
 * consumed; (DWORD)-1 with BASS_ERROR_INIT when device 0 on a manual clock is
 * not open, or BASS_ERROR_TIMEOUT when the mixer did not refill within
 * 10 seconds. */
BASS_EXPORT DWORD tw_clock_advance(DWORD frames, float *heard);

#ifdef __cplusplus
}
#endif

#endif
