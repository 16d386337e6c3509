// The API's contract: set-up, error codes, handles of the wrong kind or
// freed, bad files, and the entry points that are not provided.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "support.h"

namespace {

// All-ones DWORD. BASS_ChannelGetLevel must return this for a bad handle, as checked in the handle
// test below.
constexpr DWORD kFail = static_cast<DWORD>(-1);

// Runs without the fixture so it can check the calls made before BASS_Init. Each call in that
// window fails with BASS_ERROR_INIT, and only the first BASS_Init succeeds.
TEST(Setup, VersionInitAndInfo) {
    // Only the upper 16 bits are compared, so any value in the low word passes.
    EXPECT_EQ(BASS_GetVersion() >> 16, 0x0203u);
    EXPECT_EQ(BASS_StreamCreate(44100, 2, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    EXPECT_FALSE(BASS_Free());
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);

    // Device 0 at 44100 Hz. Every check up to the BASS_Free at the end depends on this init.
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    // A successful call resets the code to BASS_OK, so each code read later comes from the call
    // just before it.
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
    EXPECT_FALSE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
    BASS_INFO info;
    ASSERT_TRUE(BASS_GetInfo(&info));
    EXPECT_EQ(info.dsver, 9u);
    EXPECT_EQ(info.freq, 44100u);
    EXPECT_TRUE(BASS_SetConfig(BASS_CONFIG_FLOATDSP, 1));
    EXPECT_TRUE(BASS_SetConfig(BASS_CONFIG_BUFFER, 1000));
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_BUFFER), 1000u);
    EXPECT_TRUE(BASS_SetConfig(BASS_CONFIG_FX_OPTION, 1));
    EXPECT_TRUE(BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1));
    // EXPECT_STREQ compares text, not pointers, so the getter passes whether it keeps this pointer
    // or a copy of the string.
    const char *proxy = "127.0.0.1:3128";
    EXPECT_TRUE(BASS_SetConfig(BASS_CONFIG_NET_PROXY, reinterpret_cast<DWORD_PTR>(proxy)));
    EXPECT_STREQ(reinterpret_cast<const char *>(BASS_GetConfig(BASS_CONFIG_NET_PROXY)), proxy);
    // An option number the engine does not know fails with ILLTYPE instead of being ignored.
    EXPECT_FALSE(BASS_SetConfig(12345, 1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
    // Turns FLOATDSP back off before the float probe and the final BASS_Free.
    BASS_SetConfig(BASS_CONFIG_FLOATDSP, 0);

    // The float probe: a silent stream with the float flag.
    DWORD probe = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, nullptr, nullptr);
    // A stream with a null proc and the float flag must still get a handle.
    ASSERT_NE(probe, 0u);
    EXPECT_TRUE(BASS_StreamFree(probe));
    EXPECT_TRUE(BASS_Free());
}

// The success half runs only when PULSE_SERVER is set. The failure half always runs: it points the
// variable at a socket that does not exist and expects BASS_ERROR_DRIVER within 2.5 s, not a long
// connect wait.
TEST(Setup, SoundServerOutputInitialisesAndUnreachableServerFailsFast) {
    if (getenv("PULSE_SERVER")) {
        ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
        EXPECT_EQ(BASS_GetDevice(), 1u);
        EXPECT_TRUE(BASS_Free());
    }
    // The value is copied before setenv, since setenv may overwrite the string getenv returned. An
    // empty copy means the variable gets unset afterwards.
    std::string saved = getenv("PULSE_SERVER") ? getenv("PULSE_SERVER") : "";
    setenv("PULSE_SERVER", "unix:/nonexistent/tonewell-test-socket", 1);
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DRIVER);
    // The deadline is measured from just before BASS_Init, so it covers only the failing init.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));
    if (saved.empty()) unsetenv("PULSE_SERVER");
    else setenv("PULSE_SERVER", saved.c_str(), 1);
}

// The fixture constructs an EngineSession with 0 before each test and destroys it after.
class Api : public ::testing::Test {
protected:
    EngineSession session{0};
};

TEST_F(Api, BadFilesFailWithTheirCodes) {
    // Each bad file goes through both the stream loader and the music loader. A missing file must
    // give FILEOPEN, and a file that is present but unreadable must give FILEFORM, from both.
    struct Case {
        const char *file;
        int error;
    } cases[] = {{"does-not-exist.mp3", BASS_ERROR_FILEOPEN}, {"text.wav", BASS_ERROR_FILEFORM},
                 {"noise.mp3", BASS_ERROR_FILEFORM}, {"empty.mp3", BASS_ERROR_FILEFORM}};
    for (const auto &c : cases) {
        // The error code is read right after each call, because the next call replaces it.
        EXPECT_EQ(BASS_StreamCreateFile(FALSE, fixture(c.file).c_str(), 0, 0, BASS_STREAM_DECODE), 0u) << c.file;
        EXPECT_EQ(BASS_ErrorGetCode(), c.error) << c.file;
        EXPECT_EQ(BASS_MusicLoad(FALSE, fixture(c.file).c_str(), 0, 0, BASS_MUSIC_DECODE, 0), 0u) << c.file;
        EXPECT_EQ(BASS_ErrorGetCode(), c.error) << c.file;
    }
}

// Cut files short at several points: each either fails to open or decodes
// to its end; none crashes or hangs. Each source must open whole, or its
// cuts would prove nothing.
TEST_F(Api, TruncatedFilesNeverCrashOrHang) {
    const char *files[] = {"tone_s16.wav", "tone_adpcm.wav", "tone_cbr.mp3", "tone_vbr.mp3", "tone.mp2",
                           "mp1_384k.mp1", "tone.ogg", "tone.aif", "gen.it", "gen.xm", "gen.mo3"};
    // Opens from memory, as a stream first and as a module if that fails. The music loader takes a
    // DWORD length, hence the cast.
    auto open = [](const std::string &bytes) {
        DWORD s = BASS_StreamCreateFile(TRUE, bytes.data(), 0, bytes.size(),
                                        BASS_STREAM_DECODE | BASS_STREAM_PRESCAN | BASS_SAMPLE_FLOAT);
        if (!s)
            s = BASS_MusicLoad(TRUE, bytes.data(), 0, static_cast<DWORD>(bytes.size()),
                               BASS_MUSIC_DECODE | BASS_MUSIC_PRESCAN, 0);
        return s;
    };
    // Frees the handle both ways, because the caller does not know which loader opened it. The
    // call of the wrong kind just fails, and its result is ignored.
    auto close = [](DWORD s) {
        BASS_StreamFree(s);
        BASS_MusicFree(s);
    };
    for (const char *name : files) {
        SCOPED_TRACE(name);
        std::ifstream in(fixture(name), std::ios::binary);
        ASSERT_TRUE(in.is_open());
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty());
        const DWORD whole = open(bytes);
        ASSERT_NE(whole, 0u);
        close(whole);
        for (double part : {0.02, 0.3, 0.77}) {
            // The cast truncates the length. For example, a 3000-byte cut flips bytes 1000, 1997
            // and 2994, leaving the first third intact.
            std::string cut = bytes.substr(0, static_cast<size_t>(bytes.size() * part));
            // Flip some bytes too, as a damaged download would.
            for (size_t i = cut.size() / 3; i < cut.size(); i += 997) cut[i] = static_cast<char>(cut[i] ^ 0x5A);
            const DWORD s = open(cut);
            // A cut that fails to open is an accepted outcome.
            if (!s) continue;
            // Reaching the next line shows decoding to the end neither crashed nor hung.
            decode_all(s);
            // Seeking back to 0 may fail, but only with BASS_ERROR_POSITION.
            EXPECT_TRUE(BASS_ChannelSetPosition(s, 0) || BASS_ErrorGetCode() == BASS_ERROR_POSITION);
            close(s);
        }
    }
}

// Freeing a stream with the music call, or a module with the stream call, fails with
// BASS_ERROR_HANDLE and leaves the handle usable. The frees of the right kind that follow prove
// this.
TEST_F(Api, HandlesOfTheWrongKindOrFreedFailCleanly) {
    DWORD stream = BASS_StreamCreateFile(FALSE, fixture("tone_s16.wav").c_str(), 0, 0, BASS_STREAM_DECODE);
    DWORD music = BASS_MusicLoad(FALSE, fixture("gen.mod").c_str(), 0, 0, BASS_MUSIC_DECODE, 0);
    ASSERT_NE(stream, 0u);
    ASSERT_NE(music, 0u);
    EXPECT_FALSE(BASS_MusicFree(stream));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_FALSE(BASS_StreamFree(music));
    EXPECT_FALSE(BASS_StreamFree(0));
    EXPECT_FALSE(BASS_MusicFree(0));
    EXPECT_TRUE(BASS_StreamFree(stream));
    EXPECT_TRUE(BASS_MusicFree(music));

    BASS_CHANNELINFO info;
    // Freed handles, 0 and an arbitrary number must all behave alike: each getter returns its
    // failure value and sets BASS_ERROR_HANDLE.
    for (DWORD gone : {stream, music, 0u, 0x12345u}) {
        EXPECT_FALSE(BASS_ChannelGetInfo(gone, &info));
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
        EXPECT_EQ(BASS_ChannelIsActive(gone), static_cast<DWORD>(BASS_ACTIVE_STOPPED));
        EXPECT_FALSE(BASS_ChannelPlay(gone, FALSE));
        EXPECT_EQ(BASS_ChannelGetPosition(gone), static_cast<QWORD>(-1));
        EXPECT_EQ(BASS_ChannelGetLevel(gone), kFail);
        EXPECT_EQ(BASS_StreamGetFilePosition(gone, BASS_FILEPOS_END), static_cast<QWORD>(-1));
    }
    // A new stream never answers to an old handle.
    DWORD again = BASS_StreamCreateFile(FALSE, fixture("tone_s16.wav").c_str(), 0, 0, BASS_STREAM_DECODE);
    // This only checks that the new handle differs from the freed stream's handle.
    EXPECT_NE(again, stream);
    BASS_StreamFree(again);
}

TEST_F(Api, ChannelFormatsPositionsAndFilePositions) {
    struct Case {
        DWORD flags;
        DWORD info_flags;
        size_t bytes_per_frame;
    } cases[] = {{0, 0, 4}, {BASS_SAMPLE_FLOAT, BASS_SAMPLE_FLOAT, 8}};
    for (const auto &c : cases) {
        DWORD s = BASS_StreamCreateFile(FALSE, fixture("tone_s16.wav").c_str(), 0, 0, BASS_STREAM_DECODE | c.flags);
        BASS_CHANNELINFO info;
        ASSERT_TRUE(BASS_ChannelGetInfo(s, &info));
        EXPECT_EQ(info.flags & (BASS_SAMPLE_FLOAT | BASS_SAMPLE_8BITS), c.info_flags);
        EXPECT_EQ(info.origres, 16u);
        EXPECT_EQ(BASS_ChannelSeconds2Bytes(s, 1.0), 44100 * c.bytes_per_frame);
        EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(s, 44100 * c.bytes_per_frame * 2), 2.0);
        EXPECT_EQ(BASS_ChannelGetLength(s), 3 * 44100 * c.bytes_per_frame);
        // A seek to 4 s is past the 3 s end, so it fails with POSITION.
        EXPECT_FALSE(BASS_ChannelSetPosition(s, 4 * 44100 * c.bytes_per_frame));
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION);
        // A decoding channel cannot be played, and the call reports BASS_ERROR_DECODE.
        EXPECT_FALSE(BASS_ChannelPlay(s, FALSE));
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DECODE);
        QWORD size = BASS_StreamGetFilePosition(s, BASS_FILEPOS_END);
        // The file size is the 16-bit data plus 44 bytes in both cases, because the float flag
        // changes only the output format.
        EXPECT_EQ(size, 3 * 44100 * 4 + 44u);
        EXPECT_EQ(BASS_StreamGetFilePosition(s, BASS_FILEPOS_DOWNLOAD), size);
        EXPECT_LE(BASS_StreamGetFilePosition(s, BASS_FILEPOS_CURRENT), size);
        EXPECT_EQ(BASS_ChannelGetTags(s, BASS_TAG_META), nullptr);
        BASS_StreamFree(s);
    }
    // 8-bit sources stay 8-bit unless floats are asked for; mono is flagged.
    DWORD u8 = BASS_StreamCreateFile(FALSE, fixture("tone_u8.wav").c_str(), 0, 0, BASS_STREAM_DECODE);
    DWORD mono = BASS_StreamCreateFile(FALSE, fixture("tone_mono.wav").c_str(), 0, 0, BASS_STREAM_DECODE);
    BASS_CHANNELINFO info;
    ASSERT_TRUE(BASS_ChannelGetInfo(u8, &info));
    EXPECT_EQ(info.flags & BASS_SAMPLE_8BITS, static_cast<DWORD>(BASS_SAMPLE_8BITS));
    // 8-bit stereo is 2 bytes a frame, so one second is 88200 bytes.
    EXPECT_EQ(BASS_ChannelSeconds2Bytes(u8, 1.0), 44100u * 2);
    ASSERT_TRUE(BASS_ChannelGetInfo(mono, &info));
    EXPECT_EQ(info.flags & BASS_SAMPLE_MONO, static_cast<DWORD>(BASS_SAMPLE_MONO));
    BASS_StreamFree(u8);
    BASS_StreamFree(mono);
}

// Each entry point here returns its failure value and sets BASS_ERROR_NOTAVAIL.
TEST_F(Api, FeaturesNotProvidedSayNotAvailable) {
    EXPECT_EQ(BASS_PluginLoad("x.so"), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    EXPECT_FALSE(BASS_Set3DFactors(1, 1, 1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    EXPECT_FALSE(BASS_SetEAXParameters(0, 0, 0, 0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    EXPECT_EQ(BASS_SampleLoad(FALSE, "x.wav", 0, 0, 1, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    EXPECT_FALSE(BASS_RecordInit(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    DWORD s = BASS_StreamCreate(44100, 2, 0, nullptr, nullptr);
    // Adding an effect to a stream returns a 0 handle, and the stream still has to be freed.
    EXPECT_EQ(BASS_ChannelSetFX(s, BASS_FX_REVERB, 1), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    BASS_StreamFree(s);
}

// The main thread's code is set to HANDLE. A new thread starts out at BASS_OK, and its own call
// does not change the main thread's code, which is still HANDLE after the join.
TEST_F(Api, ErrorCodesArePerThread) {
    EXPECT_FALSE(BASS_StreamFree(0));
    std::thread([] {
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
        EXPECT_EQ(BASS_GetVersion() >> 16, 0x0203u);
    }).join();
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

}  // namespace
