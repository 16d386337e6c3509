/* Tonewell audio engine add-ons: tempo streams and effect DSPs
 * (libbass_fx.so), CD tracks (libbasscd.so), Windows Media audio
 * (libbasswma.so) and AC3 (libbass_ac3.so).
 *
 * Each add-on is its own library and finds the core (libbass.so) in the
 * process when first called, so a program that links an add-on still starts
 * without the core and can report that itself. Errors are read with
 * BASS_ErrorGetCode, as for the core; a call made while the core is not
 * loaded fails without setting one.
 */
#ifndef TONEWELL_BASS_ADDONS_H
#define TONEWELL_BASS_ADDONS_H

#include "bass.h"

#ifdef __cplusplus
extern "C" {
#endif

/* --- tempo and effects (libbass_fx.so) --------------------------------- */

#define BASS_FX_FREESOURCE 0x10000 /* the tempo stream frees its source with it */
#define BASS_FX_TEMPO_UNCHANGED (-100.0f) /* tempo or pitch value that keeps the current one */

/* A stream playing the decoding channel `chan` at an adjustable tempo,
 * rate and pitch (decode-only with BASS_STREAM_DECODE). Its format, type,
 * length and positions are the source's: positions stay in source bytes at
 * any tempo, and setting one seeks the source and clears the stretcher.
 * Fails with BASS_ERROR_DECODE when chan is not a decoding channel. */
BASS_EXPORT HSTREAM BASS_FX_TempoCreate(DWORD chan, DWORD flags);
/* tempo: percent change, -95..+5000 (-100: unchanged); rate: playback
 * sample rate in Hz, changing speed and pitch together (0: unchanged);
 * pitch: semitones, -60..+60 (-100: unchanged). */
BASS_EXPORT BOOL BASS_FX_TempoSet(DWORD chan, float tempo, float rate, float pitch);

/* Effect DSPs, one of each type per channel, addressed by channel and type. */
#define BASS_FX_DSPFX_ECHO 2
#define BASS_FX_DSPFX_FLANGER 3
#define BASS_FX_DSPFX_REVERB 6
#define BASS_FX_DSPFX_LPF 7
#define BASS_FX_DSPFX_DAMP 9
#define BASS_FX_DSPFX_AUTOWAH 10
#define BASS_FX_DSPFX_ECHO2 11
#define BASS_FX_DSPFX_PHASER 12
#define BASS_FX_DSPFX_ECHO3 13
#define BASS_FX_DSPFX_CHORUS 14

/* Setting a type already on the channel keeps that one and succeeds. */
BASS_EXPORT BOOL BASS_FX_DSP_Set(DWORD chan, int type, int priority);
BASS_EXPORT BOOL BASS_FX_DSP_Remove(DWORD chan, int type);
/* par points at the record of the type (below). Values out of range are
 * clamped; the trailing reserved field is neither read nor written. */
BASS_EXPORT BOOL BASS_FX_DSP_SetParameters(DWORD chan, int type, const void *par);
BASS_EXPORT BOOL BASS_FX_DSP_GetParameters(DWORD chan, int type, void *par);

typedef struct {
    float fLevel;   /* echo volume, linear, 0..2 */
    int lDelay;     /* samples, 1200..30000 */
} BASS_FX_DSPECHO;

typedef struct {
    float fLevel;   /* reverb volume, linear, 0..2 */
    int lDelay;     /* room size as a delay in samples, 1200..10000 */
} BASS_FX_DSPREVERB;

typedef struct {
    float fWetDry;  /* 0..2 */
    float fSpeed;   /* sweep speed, 0..0.09 */
    int lReserved;
} BASS_FX_DSPFLANGER;

typedef struct {
    int lFreq;       /* sample rate the filter is designed for, Hz */
    float fResonance; /* 0.01..10 */
    float fCutOffFreq; /* Hz, below half of lFreq */
    int lReserved;
} BASS_FX_DSPLPF;

typedef struct {
    float fTarget;  /* level to raise quiet passages to, 0..1 */
    float fQuiet;   /* below this level nothing is raised, 0..1 */
    float fRate;    /* speed of the gain change, 0..1 */
    float fGain;    /* gain to start from */
    float fDelay;   /* seconds below the target before raising */
    int lReserved;
} BASS_FX_DSPDAMP;

typedef struct {
    float fDryMix;  /* -2..2 */
    float fWetMix;  /* -2..2 */
    float fFeedback; /* -1..1 */
    float fRate;    /* sweep rate, Hz, 0..10 */
    float fRange;   /* sweep range, octaves, 0..10 */
    float fFreq;    /* base frequency, Hz, 0..1000 */
    int lReserved;
} BASS_FX_DSPAUTOWAH, BASS_FX_DSPPHASER;

typedef struct {
    float fDryMix;  /* -2..2 */
    float fWetMix;  /* -2..2 */
    float fFeedback; /* -1..1 */
    float fDelay;   /* seconds, 0..6 */
    int lReserved;
} BASS_FX_DSPECHO2;

typedef struct {
    float fDryMix;  /* -2..2 */
    float fWetMix;  /* -2..2 */
    float fDelay;   /* seconds, 0..6 */
    int lReserved;
} BASS_FX_DSPECHO3;

typedef struct {
    float fDryMix;  /* -2..2 */
    float fWetMix;  /* -2..2 */
    float fFeedback; /* -1..1 */
    float fMinSweep; /* ms */
    float fMaxSweep; /* ms, up to 6000 */
    float fRate;    /* sweep speed, ms per second */
    int lReserved;
} BASS_FX_DSPCHORUS;

/* --- CD tracks (libbasscd.so) ------------------------------------------ */

#define BASS_CTYPE_STREAM_CD 0x10200
#define BASS_ERROR_NOCD 12
#define BASS_ERROR_CDTRACK 13

/* file: "<drive or image.cue>/TrackNN.cda" for track NN of a drive (e.g.
 * /dev/sr0) or a .cue/.bin image, or a 44-byte RIFF "CDDA" file as listed
 * for a disc, which plays its track from the first drive holding that disc.
 * Errors: BASS_ERROR_FILEOPEN (no such drive, image or file),
 * BASS_ERROR_NOCD (no disc / no matching disc), BASS_ERROR_CDTRACK (no
 * such audio track). 44100 Hz stereo; length = sectors x 2352 bytes. */
BASS_EXPORT HSTREAM BASS_CD_StreamCreateFile(const char *file, DWORD flags);

/* --- Windows Media audio (libbasswma.so) ------------------------------- */

#define BASS_CTYPE_STREAM_WMA 0x10300

/* WMA 1, 2, Pro and Lossless in ASF files; user and pass are ignored
 * (no rights-managed files). */
BASS_EXPORT HSTREAM BASS_WMA_StreamCreateFileAuth(BOOL mem, const void *file, QWORD offset, QWORD length,
                                                  DWORD flags, const char *user, const char *pass);

/* --- AC3 (libbass_ac3.so) ---------------------------------------------- */

#define BASS_CTYPE_STREAM_AC3 0x11000

BASS_EXPORT HSTREAM BASS_AC3_StreamCreateFile(BOOL mem, const void *file, QWORD offset, QWORD length, DWORD flags);

#ifdef __cplusplus
}
#endif

#endif
