/*
 * Tonewell audio engine: how well the mixer keeps up, for benchmarks and
 * tools. The player program does not use these. Both follow the error
 * contract of bass.h and may be called from any thread.
 */
#ifndef TONEWELL_BASS_DIAGNOSTICS_H
#define TONEWELL_BASS_DIAGNOSTICS_H

#include "bass.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Mixed blocks (10 ms each) since BASS_Init in which a playing channel had
 * nothing decoded yet for part of the block and played silence there.
 * (QWORD)-1 with BASS_ERROR_INIT when no device is open. */
BASS_EXPORT QWORD tw_underruns(void);

/* The time the mixer took for each of the last blocks it mixed (rendering
 * every playing channel and writing the block out, waiting excluded), in
 * milliseconds, oldest first, into `ms` (room for `count`; at most 1024 are
 * kept). Answers how many were written; (DWORD)-1 with BASS_ERROR_INIT when
 * no device is open. */
BASS_EXPORT DWORD tw_block_times(float *ms, DWORD count);

#ifdef __cplusplus
}
#endif

#endif
