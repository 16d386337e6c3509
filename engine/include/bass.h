/*
 * Tonewell audio engine: the core library libbass.so.
 *
 * Error contract (the same for every function below):
 *   Every BASS_* call sets the calling thread's error code, to BASS_OK on
 *   success. BASS_ErrorGetCode() reads it and never changes it. A call that
 *   fails answers 0 (FALSE, a null handle or pointer) unless its comment
 *   says otherwise; functions returning positions or counts answer
 *   (QWORD)-1 or (DWORD)-1 on failure.
 *
 * A lost sound server is no failure of the calls that were made: while the
 * server the output plays to is gone, channels that play answer
 * BASS_ACTIVE_STALLED from BASS_ChannelIsActive and stand still at the
 * position being heard when it went away, and BASS_ChannelPlay fails with
 * BASS_ERROR_DRIVER (the error of BASS_Init when no server answers); every
 * other call works as before. The engine reaches for the server again
 * every half second, and once it is back playback goes on from that very
 * position: what the lost server had not played is played first. No call
 * waits for the server meanwhile, and BASS_Free returns promptly.
 *
 * Handles are 32-bit values, 0 meaning none. A handle that was freed, or
 * that names an object of another kind, makes a call fail with
 * BASS_ERROR_HANDLE; this holds from any thread at any time.
 *
 * Every entry point is thread-safe. Callbacks run on the engine's own
 * threads, each channel's audio going on without waiting for another's:
 *   - STREAMPROC and user file procedures: on the channel's feeder thread
 *     (or the thread calling Play, SetPosition or PreBuf on it). A slow
 *     one delays only its own channel; while it runs, calls that need that
 *     channel's decoder (SetPosition, GetLength, tags) from other threads
 *     wait for it.
 *   - DSPPROC of a playing channel: on the mixer thread, each block before
 *     it is heard. The mixer runs at a raised priority where the system
 *     allows: a DSP that takes long delays every channel.
 *   - DSPPROC of a decoding channel: on the thread reading it.
 *   - SYNCPROC: on the mixer thread (or the channel's feeder) after the
 *     block that fired it; BASS_SYNC_FREE on the thread freeing the channel.
 * No lock of the engine is held while a callback runs, except its own
 * channel's decoder for STREAMPROCs, file procedures and the DSPs of a
 * decoding channel. So a callback may call any entry point for any handle,
 * its own included (a DSP on a tempo stream's source may ask the tempo
 * stream for its position), without deadlock. A callback should not wait
 * for a thread that is itself waiting on the engine. Once
 * BASS_ChannelRemoveDSP or BASS_StreamFree has returned on another thread,
 * the callbacks removed are not called again.
 *
 * Reading a decoding channel (GetData, GetLevel, GetPosition, IsActive)
 * takes no lock that the mixer or the output takes, so a reader running at
 * the lowest priority never holds up what is playing; and freeing a channel
 * does not wait for a read of it in progress on another thread (the file
 * is closed when that read ends).
 *
 * Positions and lengths are in bytes of the channel's decoded output, in its
 * own format: frames x channels x 4 (float), 2 (16-bit) or 1 (8-bit).
 *
 * Features this engine does not provide (3D sound, EAX, recording, samples,
 * plug-in loading) keep their entry points, which fail with
 * BASS_ERROR_NOTAVAIL.
 */
#ifndef TONEWELL_BASS_H
#define TONEWELL_BASS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BASS_EXPORT __attribute__((visibility("default")))

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint64_t QWORD;
typedef uintptr_t DWORD_PTR; /* config values: a number or an address */
typedef int BOOL;
#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

typedef DWORD HMUSIC;
typedef DWORD HSAMPLE;
typedef DWORD HCHANNEL;
typedef DWORD HSTREAM;
typedef DWORD HRECORD;
typedef DWORD HSYNC;
typedef DWORD HDSP;
typedef DWORD HFX;
typedef DWORD HPLUGIN;

#define BASSVERSION 0x0203
#define BASS_VERSION_WORD 0x02030000

/* Error codes */
#define BASS_OK 0
#define BASS_ERROR_MEM 1
#define BASS_ERROR_FILEOPEN 2
#define BASS_ERROR_DRIVER 3
#define BASS_ERROR_BUFLOST 4
#define BASS_ERROR_HANDLE 5
#define BASS_ERROR_FORMAT 6
#define BASS_ERROR_POSITION 7
#define BASS_ERROR_INIT 8
#define BASS_ERROR_START 9
#define BASS_ERROR_ALREADY 14
#define BASS_ERROR_NOPAUSE 16
#define BASS_ERROR_NOCHAN 18
#define BASS_ERROR_ILLTYPE 19
#define BASS_ERROR_ILLPARAM 20
#define BASS_ERROR_NO3D 21
#define BASS_ERROR_NOEAX 22
#define BASS_ERROR_DEVICE 23
#define BASS_ERROR_NOPLAY 24
#define BASS_ERROR_FREQ 25
#define BASS_ERROR_NOTFILE 27
#define BASS_ERROR_NOHW 29
#define BASS_ERROR_EMPTY 31
#define BASS_ERROR_NONET 32
#define BASS_ERROR_CREATE 33
#define BASS_ERROR_NOFX 34
#define BASS_ERROR_PLAYING 35
#define BASS_ERROR_NOTAVAIL 37
#define BASS_ERROR_DECODE 38
#define BASS_ERROR_DX 39
#define BASS_ERROR_TIMEOUT 40
#define BASS_ERROR_FILEFORM 41
#define BASS_ERROR_SPEAKER 42
#define BASS_ERROR_VERSION 43
#define BASS_ERROR_CODEC 44
#define BASS_ERROR_ENDED 45
#define BASS_ERROR_UNKNOWN -1

/* BASS_SetConfig / BASS_GetConfig options */
#define BASS_CONFIG_BUFFER 0        /* playback buffer, ms (10..5000) */
#define BASS_CONFIG_UPDATEPERIOD 1  /* buffer refill period, ms (5..100) */
#define BASS_CONFIG_GVOL_SAMPLE 4   /* global volumes, 0..10000 */
#define BASS_CONFIG_GVOL_STREAM 5
#define BASS_CONFIG_GVOL_MUSIC 6
#define BASS_CONFIG_CURVE_VOL 7
#define BASS_CONFIG_CURVE_PAN 8
#define BASS_CONFIG_FLOATDSP 9      /* DSP callbacks get 32-bit floats */
#define BASS_CONFIG_3DALGORITHM 10
#define BASS_CONFIG_NET_TIMEOUT 11
#define BASS_CONFIG_NET_BUFFER 12
#define BASS_CONFIG_PAUSE_NOPLAY 13
#define BASS_CONFIG_NET_PREBUF 15
#define BASS_CONFIG_NET_AGENT 16    /* address of a text, or 0 */
#define BASS_CONFIG_NET_PROXY 17    /* address of a text, or 0 for none */
#define BASS_CONFIG_NET_PASSIVE 18
#define BASS_CONFIG_NET_PLAYLIST 21
#define BASS_CONFIG_FX_OPTION 0x10500 /* add-on option, stored only */

/* BASS_Init flags */
#define BASS_DEVICE_8BITS 1
#define BASS_DEVICE_MONO 2
#define BASS_DEVICE_3D 4
#define BASS_DEVICE_LATENCY 256
#define BASS_DEVICE_SPEAKERS 2048
#define BASS_DEVICE_NOSPEAKER 4096

/* Sample, stream and music flags */
#define BASS_SAMPLE_8BITS 1
#define BASS_SAMPLE_FLOAT 256
#define BASS_SAMPLE_MONO 2
#define BASS_SAMPLE_LOOP 4
#define BASS_SAMPLE_3D 8
#define BASS_SAMPLE_SOFTWARE 16
#define BASS_SAMPLE_FX 128
#define BASS_STREAM_PRESCAN 0x20000
#define BASS_STREAM_AUTOFREE 0x40000
#define BASS_STREAM_RESTRATE 0x80000
#define BASS_STREAM_BLOCK 0x100000
#define BASS_STREAM_DECODE 0x200000
#define BASS_STREAM_STATUS 0x800000
#define BASS_MUSIC_FLOAT BASS_SAMPLE_FLOAT
#define BASS_MUSIC_MONO BASS_SAMPLE_MONO
#define BASS_MUSIC_LOOP BASS_SAMPLE_LOOP
#define BASS_MUSIC_FX BASS_SAMPLE_FX
#define BASS_MUSIC_RAMP 0x200
#define BASS_MUSIC_RAMPS 0x400
#define BASS_MUSIC_PRESCAN BASS_STREAM_PRESCAN
#define BASS_MUSIC_DECODE BASS_STREAM_DECODE
#define BASS_MUSIC_AUTOFREE BASS_STREAM_AUTOFREE
#define BASS_MUSIC_STOPBACK 0x80000

/* Channel type codes (BASS_CHANNELINFO.ctype) */
#define BASS_CTYPE_SAMPLE 1
#define BASS_CTYPE_RECORD 2
#define BASS_CTYPE_STREAM 0x10000
#define BASS_CTYPE_STREAM_OGG 0x10002
#define BASS_CTYPE_STREAM_MP1 0x10003
#define BASS_CTYPE_STREAM_MP2 0x10004
#define BASS_CTYPE_STREAM_MP3 0x10005
#define BASS_CTYPE_STREAM_AIFF 0x10006
#define BASS_CTYPE_STREAM_AAC 0x10b00 /* internet streams */
#define BASS_CTYPE_STREAM_WAV 0x40000 /* WAV with a codec other than PCM or float */
#define BASS_CTYPE_STREAM_WAV_PCM 0x50001
#define BASS_CTYPE_STREAM_WAV_FLOAT 0x50003
#define BASS_CTYPE_MUSIC_MOD 0x20000
#define BASS_CTYPE_MUSIC_MTM 0x20001
#define BASS_CTYPE_MUSIC_S3M 0x20002
#define BASS_CTYPE_MUSIC_XM 0x20003
#define BASS_CTYPE_MUSIC_IT 0x20004
#define BASS_CTYPE_MUSIC_MO3 0x00100 /* added to the code of the original format */

/* BASS_ChannelIsActive results */
#define BASS_ACTIVE_STOPPED 0
#define BASS_ACTIVE_PLAYING 1
#define BASS_ACTIVE_STALLED 2
#define BASS_ACTIVE_PAUSED 3

/* BASS_ChannelGetData length flags */
#define BASS_DATA_AVAILABLE 0          /* with a null buffer: bytes buffered */
#define BASS_DATA_FLOAT 0x40000000     /* sample data as floats */
#define BASS_DATA_FFT512 0x80000000    /* 256 magnitudes */
#define BASS_DATA_FFT1024 0x80000001   /* 512 magnitudes */
#define BASS_DATA_FFT2048 0x80000002   /* 1024 magnitudes */
#define BASS_DATA_FFT4096 0x80000003   /* 2048 magnitudes */
#define BASS_DATA_FFT_INDIVIDUAL 0x10  /* one set per channel, interleaved */
#define BASS_DATA_FFT_NOWINDOW 0x20    /* no Hann window */

/* Tag kinds (BASS_ChannelGetTags) */
#define BASS_TAG_ID3 0
#define BASS_TAG_ID3V2 1
#define BASS_TAG_OGG 2
#define BASS_TAG_HTTP 3
#define BASS_TAG_ICY 4
#define BASS_TAG_META 5

/* Sync kinds (BASS_ChannelSetSync) */
#define BASS_SYNC_POS 0
#define BASS_SYNC_END 2
#define BASS_SYNC_META 4
#define BASS_SYNC_FREE 8
#define BASS_SYNC_MIXTIME 0x40000000
#define BASS_SYNC_ONETIME 0x80000000

/* BASS_StreamGetFilePosition modes */
#define BASS_FILEPOS_CURRENT 0
#define BASS_FILEPOS_DOWNLOAD 1
#define BASS_FILEPOS_END 2
#define BASS_FILEPOS_START 3

/* BASS_ChannelIsSliding result bits */
#define BASS_SLIDE_FREQ 1
#define BASS_SLIDE_VOL 2
#define BASS_SLIDE_PAN 4

/* Effect types of BASS_ChannelSetFX (only the parametric EQ is provided) */
#define BASS_FX_CHORUS 0
#define BASS_FX_COMPRESSOR 1
#define BASS_FX_DISTORTION 2
#define BASS_FX_ECHO 3
#define BASS_FX_FLANGER 4
#define BASS_FX_GARGLE 5
#define BASS_FX_I3DL2REVERB 6
#define BASS_FX_PARAMEQ 7
#define BASS_FX_REVERB 8

/* Music attributes (BASS_MusicSetAttribute / GetAttribute) */
#define BASS_MUSIC_ATTRIB_AMPLIFY 0   /* 0..100, 50 = normal */
#define BASS_MUSIC_ATTRIB_PANSEP 1    /* 0..100, 50 = normal */
#define BASS_MUSIC_ATTRIB_PSCALER 2
#define BASS_MUSIC_ATTRIB_BPM 3
#define BASS_MUSIC_ATTRIB_SPEED 4
#define BASS_MUSIC_ATTRIB_VOL_GLOBAL 5

/* A user stream callback's answer flag: no more data after this block */
#define BASS_STREAMPROC_END 0x80000000

/* Output device information */
typedef struct {
    DWORD flags;     /* capability flags (none) */
    DWORD hwsize;    /* hardware memory: 0 */
    DWORD hwfree;
    DWORD freesam;
    DWORD free3d;
    DWORD minrate;   /* sample rates the output accepts */
    DWORD maxrate;
    BOOL eax;
    DWORD minbuf;    /* shortest useful playback buffer, ms */
    DWORD dsver;     /* output API generation: 9 */
    DWORD latency;   /* output latency, ms */
    DWORD initflags; /* the flags given to BASS_Init */
    DWORD speakers;
    DWORD freq;      /* output sample rate */
} BASS_INFO;

/* Channel information */
typedef struct {
    DWORD freq;    /* sample rate */
    DWORD chans;   /* channel count */
    DWORD flags;   /* BASS_SAMPLE_xxx, BASS_STREAM_xxx, BASS_MUSIC_xxx */
    DWORD ctype;   /* BASS_CTYPE_xxx */
    DWORD origres; /* bits per sample of the source data, 0 if not known */
    HPLUGIN plugin;
} BASS_CHANNELINFO;

/* Parametric equalizer band (BASS_FX_PARAMEQ) */
typedef struct {
    float fCenter;    /* 80..16000 Hz, below a third of the sample rate */
    float fBandwidth; /* 1..36 semitones */
    float fGain;      /* -15..+15 dB */
} BASS_FXPARAMEQ;

/* Records of the features that are not provided; declared for callers. */
typedef struct { float x, y, z; } BASS_3DVECTOR;
typedef struct {
    DWORD freq, volume;
    int pan;
    DWORD flags, length, max, origres, chans, mingap, mode3d;
    float mindist, maxdist;
    DWORD iangle, oangle, outvol, vam, priority;
} BASS_SAMPLE;
typedef struct { DWORD flags, formats, inputs; BOOL singlein; DWORD freq; } BASS_RECORDINFO;
typedef struct { DWORD version; DWORD formatc; const void *formats; } BASS_PLUGININFO;

/* User file access (BASS_StreamCreateFileUser) */
typedef void(FILECLOSEPROC)(void *user);
typedef QWORD(FILELENPROC)(void *user);
typedef DWORD(FILEREADPROC)(void *buffer, DWORD length, void *user);
typedef BOOL(FILESEEKPROC)(QWORD offset, void *user);
typedef struct {
    FILECLOSEPROC *close;
    FILELENPROC *length;
    FILEREADPROC *read;
    FILESEEKPROC *seek;
} BASS_FILEPROCS;
#define STREAMFILE_NOBUFFER 0

/* Callbacks */
typedef DWORD(STREAMPROC)(HSTREAM handle, void *buffer, DWORD length, void *user);
typedef void(DOWNLOADPROC)(const void *buffer, DWORD length, void *user);
typedef void(SYNCPROC)(HSYNC handle, DWORD channel, DWORD data, void *user);
typedef void(DSPPROC)(HDSP handle, DWORD channel, void *buffer, DWORD length, void *user);
typedef BOOL(RECORDPROC)(HRECORD handle, const void *buffer, DWORD length, void *user);

/* --- Set-up ------------------------------------------------------------ */
BASS_EXPORT BOOL BASS_SetConfig(DWORD option, DWORD_PTR value);
/* (DWORD_PTR)-1 on failure. */
BASS_EXPORT DWORD_PTR BASS_GetConfig(DWORD option);
BASS_EXPORT DWORD BASS_GetVersion(void);
/* Device 0 is "No sound", 1 the sound server's default output; null past the last. */
BASS_EXPORT const char *BASS_GetDeviceDescription(DWORD device);
BASS_EXPORT int BASS_ErrorGetCode(void);
/* device -1 or 1: the sound server's default output; 0: no sound (a
 * real-time clock consumes the mix; tests and tools may choose a manual
 * clock instead, see bass_manual_clock.h). Fails within 2 s with
 * BASS_ERROR_DRIVER when the server cannot be reached. win and dsguid
 * are accepted and ignored. */
BASS_EXPORT BOOL BASS_Init(int device, DWORD freq, DWORD flags, void *win, const void *dsguid);
BASS_EXPORT BOOL BASS_SetDevice(DWORD device);
BASS_EXPORT DWORD BASS_GetDevice(void);
/* Frees every channel, then the output. */
BASS_EXPORT BOOL BASS_Free(void);
BASS_EXPORT void *BASS_GetDSoundObject(DWORD object); /* not available */
BASS_EXPORT BOOL BASS_GetInfo(BASS_INFO *info);
/* Refills the playback buffers now. */
BASS_EXPORT BOOL BASS_Update(void);
/* Share of one core used by the mixer thread, in percent. */
BASS_EXPORT float BASS_GetCPU(void);
BASS_EXPORT BOOL BASS_Start(void);
/* Stops the output and every playing channel. */
BASS_EXPORT BOOL BASS_Stop(void);
/* Pauses the output (the sound server stream is corked); BASS_Start resumes. */
BASS_EXPORT BOOL BASS_Pause(void);
/* Master gain of this engine's output, 0..100. */
BASS_EXPORT BOOL BASS_SetVolume(DWORD volume);
BASS_EXPORT DWORD BASS_GetVolume(void);

BASS_EXPORT HPLUGIN BASS_PluginLoad(const char *file);              /* not available */
BASS_EXPORT BOOL BASS_PluginFree(HPLUGIN handle);                   /* not available */
BASS_EXPORT const BASS_PLUGININFO *BASS_PluginGetInfo(HPLUGIN handle); /* not available */

BASS_EXPORT BOOL BASS_Set3DFactors(float distf, float rollf, float doppf);          /* not available */
BASS_EXPORT BOOL BASS_Get3DFactors(float *distf, float *rollf, float *doppf);       /* not available */
BASS_EXPORT BOOL BASS_Set3DPosition(const BASS_3DVECTOR *pos, const BASS_3DVECTOR *vel,
                                    const BASS_3DVECTOR *front, const BASS_3DVECTOR *top); /* not available */
BASS_EXPORT BOOL BASS_Get3DPosition(BASS_3DVECTOR *pos, BASS_3DVECTOR *vel, BASS_3DVECTOR *front,
                                    BASS_3DVECTOR *top); /* not available */
BASS_EXPORT void BASS_Apply3D(void);                                                 /* not available */
BASS_EXPORT BOOL BASS_SetEAXParameters(int env, float vol, float decay, float damp); /* not available */
BASS_EXPORT BOOL BASS_GetEAXParameters(DWORD *env, float *vol, float *decay, float *damp); /* not available */

/* --- Tracker modules -------------------------------------------------- */
/* MOD, MTM, S3M, XM, IT, UMX and MO3. freq 0: the output's rate. With
 * BASS_MUSIC_PRESCAN the length is known; rendering stops at it. */
BASS_EXPORT HMUSIC BASS_MusicLoad(BOOL mem, const void *file, QWORD offset, DWORD length, DWORD flags,
                                  DWORD freq);
BASS_EXPORT BOOL BASS_MusicFree(HMUSIC handle);
BASS_EXPORT BOOL BASS_MusicSetAttribute(HMUSIC handle, DWORD attrib, DWORD value);
BASS_EXPORT DWORD BASS_MusicGetAttribute(HMUSIC handle, DWORD attrib);
BASS_EXPORT DWORD BASS_MusicGetOrders(HMUSIC handle);
/* Order in the low word, row in the high word. */
BASS_EXPORT DWORD BASS_MusicGetOrderPosition(HMUSIC handle);

/* --- Samples (not available) ------------------------------------------ */
BASS_EXPORT HSAMPLE BASS_SampleLoad(BOOL mem, const void *file, QWORD offset, DWORD length, DWORD max,
                                    DWORD flags);
BASS_EXPORT void *BASS_SampleCreate(DWORD length, DWORD freq, DWORD chans, DWORD max, DWORD flags);
BASS_EXPORT HSAMPLE BASS_SampleCreateDone(void);
BASS_EXPORT BOOL BASS_SampleFree(HSAMPLE handle);
BASS_EXPORT BOOL BASS_SampleGetInfo(HSAMPLE handle, BASS_SAMPLE *info);
BASS_EXPORT BOOL BASS_SampleSetInfo(HSAMPLE handle, const BASS_SAMPLE *info);
BASS_EXPORT HCHANNEL BASS_SampleGetChannel(HSAMPLE handle, BOOL onlynew);
BASS_EXPORT BOOL BASS_SampleStop(HSAMPLE handle);

/* --- Streams ---------------------------------------------------------- */
/* proc 0: a silent stream that never ends. With BASS_SAMPLE_FLOAT it is
 * made only when the output takes 32-bit floats. */
BASS_EXPORT HSTREAM BASS_StreamCreate(DWORD freq, DWORD chans, DWORD flags, STREAMPROC *proc, void *user);
/* WAV (PCM, float, ADPCM and other codecs), AIFF, MP1, MP2, MP3, OGG.
 * mem TRUE: file points at length bytes in memory, kept by the caller.
 * A missing file fails with BASS_ERROR_FILEOPEN, anything that is not one
 * of these formats with BASS_ERROR_FILEFORM. */
BASS_EXPORT HSTREAM BASS_StreamCreateFile(BOOL mem, const void *file, QWORD offset, QWORD length,
                                          DWORD flags);
/* http:// or https:// (certificates verified), Icecast and Shoutcast
 * included: MP3, Ogg Vorbis and AAC. Returns once the response headers are
 * in and the format is known, and BASS_CONFIG_NET_PREBUF per cent of the
 * download buffer (BASS_CONFIG_NET_BUFFER ms, 3000 unless set, at the stream's bit rate) is
 * filled, or BASS_CONFIG_NET_TIMEOUT has passed. With
 * BASS_CONFIG_NET_PLAYLIST set, a .pls or .m3u answer is followed to its
 * first http(s) entry. BASS_CONFIG_NET_PROXY is read now. proc, on the
 * download thread: the status line (length 0) with BASS_STREAM_STATUS, each
 * block of audio data, then (null, 0) at the end of the download. A server
 * silent for 15 s ends the stream. Errors: BASS_ERROR_ILLPARAM (not http or
 * https), BASS_ERROR_FILEOPEN (no connection, an error status, more than 5
 * redirects or one to another scheme), BASS_ERROR_TIMEOUT, BASS_ERROR_FILEFORM
 * (not audio, headers over 64 KB, a playlist over 64 KB or without an
 * http(s) entry). Tags: BASS_TAG_ICY, BASS_TAG_HTTP, BASS_TAG_META (the
 * latest ICY metadata, as downloaded), BASS_TAG_OGG (the comments of the Ogg
 * stream being decoded, each song's own); BASS_SYNC_META fires on each
 * change of either, its data 0.
 * BASS_StreamGetFilePosition: BASS_FILEPOS_END is the length when the
 * server gave one, else the download buffer's size. */
BASS_EXPORT HSTREAM BASS_StreamCreateURL(const char *url, DWORD offset, DWORD flags, DOWNLOADPROC *proc,
                                         void *user);
BASS_EXPORT HSTREAM BASS_StreamCreateFileUser(DWORD system, DWORD flags, const BASS_FILEPROCS *procs,
                                              void *user);
BASS_EXPORT BOOL BASS_StreamFree(HSTREAM handle);
/* File byte positions; (QWORD)-1 on failure. */
BASS_EXPORT QWORD BASS_StreamGetFilePosition(HSTREAM handle, DWORD mode);

/* --- Recording (not available) ---------------------------------------- */
BASS_EXPORT const char *BASS_RecordGetDeviceDescription(DWORD device);
BASS_EXPORT BOOL BASS_RecordInit(int device);
BASS_EXPORT BOOL BASS_RecordSetDevice(DWORD device);
BASS_EXPORT DWORD BASS_RecordGetDevice(void);
BASS_EXPORT BOOL BASS_RecordFree(void);
BASS_EXPORT BOOL BASS_RecordGetInfo(BASS_RECORDINFO *info);
BASS_EXPORT const char *BASS_RecordGetInputName(int input);
BASS_EXPORT BOOL BASS_RecordSetInput(int input, DWORD setting);
BASS_EXPORT DWORD BASS_RecordGetInput(int input);
BASS_EXPORT HRECORD BASS_RecordStart(DWORD freq, DWORD chans, DWORD flags, RECORDPROC *proc, void *user);

/* --- Channels --------------------------------------------------------- */
BASS_EXPORT double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos);
BASS_EXPORT QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double pos);
BASS_EXPORT DWORD BASS_ChannelGetDevice(DWORD handle);
/* A decoding channel reads BASS_ACTIVE_PLAYING until its data has ended. */
BASS_EXPORT DWORD BASS_ChannelIsActive(DWORD handle);
BASS_EXPORT BOOL BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO *info);
/* A list of NUL-terminated texts ending with an empty one (HTTP, ICY) or
 * one text (META); null when the channel has none of that kind. */
BASS_EXPORT const char *BASS_ChannelGetTags(DWORD handle, DWORD tags);
/* Sets BASS_SAMPLE_LOOP (the only changeable flag). */
BASS_EXPORT BOOL BASS_ChannelSetFlags(DWORD handle, DWORD flags);
/* Fills the playback buffer (length bytes, 0 = all) before play. */
BASS_EXPORT BOOL BASS_ChannelPreBuf(DWORD handle, DWORD length);
/* restart TRUE: from the first sample. A channel that has ended starts
 * from its beginning either way. Decoding channels cannot be played. */
BASS_EXPORT BOOL BASS_ChannelPlay(DWORD handle, BOOL restart);
BASS_EXPORT BOOL BASS_ChannelStop(DWORD handle);
BASS_EXPORT BOOL BASS_ChannelPause(DWORD handle);
/* freq 100..200000 (0 = original rate, -1 = unchanged), volume 0..100
 * (-1 = unchanged), pan -100..100 (-101 = unchanged). */
BASS_EXPORT BOOL BASS_ChannelSetAttributes(DWORD handle, int freq, int volume, int pan);
BASS_EXPORT BOOL BASS_ChannelGetAttributes(DWORD handle, DWORD *freq, DWORD *volume, int *pan);
/* Moves the attributes to the given values over time ms (-1 / -101 skip one). */
BASS_EXPORT BOOL BASS_ChannelSlideAttributes(DWORD handle, int freq, int volume, int pan, DWORD time);
BASS_EXPORT DWORD BASS_ChannelIsSliding(DWORD handle);
BASS_EXPORT BOOL BASS_ChannelSet3DAttributes(DWORD handle, int mode, float min, float max, int iangle,
                                             int oangle, int outvol); /* not available */
BASS_EXPORT BOOL BASS_ChannelGet3DAttributes(DWORD handle, DWORD *mode, float *min, float *max,
                                             DWORD *iangle, DWORD *oangle, DWORD *outvol); /* not available */
BASS_EXPORT BOOL BASS_ChannelSet3DPosition(DWORD handle, const BASS_3DVECTOR *pos,
                                           const BASS_3DVECTOR *orient,
                                           const BASS_3DVECTOR *vel); /* not available */
BASS_EXPORT BOOL BASS_ChannelGet3DPosition(DWORD handle, BASS_3DVECTOR *pos, BASS_3DVECTOR *orient,
                                           BASS_3DVECTOR *vel); /* not available */
BASS_EXPORT QWORD BASS_ChannelGetLength(DWORD handle);
BASS_EXPORT BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos);
/* For a playing channel: the position being heard now. */
BASS_EXPORT QWORD BASS_ChannelGetPosition(DWORD handle);
/* Peak of the next 20 ms: left in the low word, right in the high word,
 * 0..32768 each. A decoding channel decodes (and so advances); a playing
 * channel is read where it is being heard. (DWORD)-1 on failure or at the end. */
BASS_EXPORT DWORD BASS_ChannelGetLevel(DWORD handle);
/* length: a byte count (optionally | BASS_DATA_FLOAT), a BASS_DATA_FFTxxx
 * value, or BASS_DATA_AVAILABLE with a null buffer. A decoding channel
 * decodes; a playing channel answers the data being heard without taking
 * it. FFT magnitudes: a sine of amplitude A centred on a bin reads A.
 * Answers the bytes written, or (DWORD)-1. */
BASS_EXPORT DWORD BASS_ChannelGetData(DWORD handle, void *buffer, DWORD length);
BASS_EXPORT HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC *proc, void *user);
BASS_EXPORT BOOL BASS_ChannelRemoveSync(DWORD handle, HSYNC sync);
/* The callback gets each block before it is heard, in the channel's format
 * (32-bit floats when BASS_CONFIG_FLOATDSP is on). Higher priority first. */
BASS_EXPORT HDSP BASS_ChannelSetDSP(DWORD handle, DSPPROC *proc, void *user, int priority);
BASS_EXPORT BOOL BASS_ChannelRemoveDSP(DWORD handle, HDSP dsp);
BASS_EXPORT BOOL BASS_ChannelSetEAXMix(DWORD handle, float mix); /* not available */
BASS_EXPORT BOOL BASS_ChannelGetEAXMix(DWORD handle, float *mix); /* not available */
/* Linked channels start, stop and pause together with handle. */
BASS_EXPORT BOOL BASS_ChannelSetLink(DWORD handle, DWORD chan);
BASS_EXPORT BOOL BASS_ChannelRemoveLink(DWORD handle, DWORD chan);
/* Only BASS_FX_PARAMEQ (a peaking band, 0 dB when made) is provided.
 * Effects run with the DSPs, in priority order, higher first. */
BASS_EXPORT HFX BASS_ChannelSetFX(DWORD handle, DWORD type, DWORD priority);
BASS_EXPORT BOOL BASS_ChannelRemoveFX(DWORD handle, HFX fx);
BASS_EXPORT BOOL BASS_FXSetParameters(HFX handle, const void *par);
BASS_EXPORT BOOL BASS_FXGetParameters(HFX handle, void *par);

#ifdef __cplusplus
}
#endif

#endif
