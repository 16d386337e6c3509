// Every format the core decodes: type code, exact length, content equal to
// ffmpeg's own decode, and sample-accurate seeking on a chirp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support.h"

namespace {

struct StreamFormat {
    const char *tone;   // two-tone fixture
    const char *chirp;  // chirp fixture for seeking
    DWORD type;
    DWORD channels;
};

std::ostream &operator<<(std::ostream &os, const StreamFormat &f) { return os << f.tone; }

class StreamFormatTest : public ::testing::TestWithParam<StreamFormat> {
protected:
    EngineSession session{0};
};

float max_difference(const float *a, const float *b, size_t n) {
    float worst = 0;
    for (size_t i = 0; i < n; ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

// Opens with DECODE, PRESCAN and FLOAT flags, so decode_all can pull float samples directly and
// the length can be read before any decoding.
TEST_P(StreamFormatTest, DecodesExactlyWhatFfmpegDecodes) {
    const auto &f = GetParam();
    ASSERT_TRUE(session.ok());
    DWORD s = BASS_StreamCreateFile(FALSE, fixture(f.tone).c_str(), 0, 0,
                                    BASS_STREAM_DECODE | BASS_STREAM_PRESCAN | BASS_SAMPLE_FLOAT);
    // The error code is streamed into the failure message, so a file that fails to open shows the
    // library's reason.
    ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
    BASS_CHANNELINFO info;
    ASSERT_TRUE(BASS_ChannelGetInfo(s, &info));
    // The channel type must be exactly the row's code, so an ADPCM WAV must report
    // BASS_CTYPE_STREAM_WAV and not the PCM or float variant.
    EXPECT_EQ(info.ctype, f.type);
    EXPECT_EQ(info.chans, f.channels);
    // Every fixture in the table is sampled at 44100 Hz.
    EXPECT_EQ(info.freq, 44100u);

    // The length is taken before any decoding, so it is the value known from opening and
    // prescanning, not a count gathered while reading.
    const QWORD length = BASS_ChannelGetLength(s);
    const std::vector<float> ours = decode_all(s);
    const std::vector<float> reference = ffmpeg_decode(fixture(f.tone));
    ASSERT_FALSE(reference.empty());
    // The byte length must equal the reference sample count times four, e.g. one second of stereo
    // is 88200 floats, which is 352800 bytes.
    EXPECT_EQ(length, reference.size() * sizeof(float)) << "length is not exact";
    ASSERT_EQ(ours.size(), reference.size());
    // A tolerance of 1e-6 allows only rounding-level differences between the two decodes.
    EXPECT_LT(max_difference(ours.data(), reference.data(), ours.size()), 1e-6f);
    // Once decode_all has drained the stream, the channel must report stopped, showing the decode
    // really reached its end.
    EXPECT_EQ(BASS_ChannelIsActive(s), static_cast<DWORD>(BASS_ACTIVE_STOPPED));
    BASS_StreamFree(s);
}

TEST_P(StreamFormatTest, SeeksToTheExactSample) {
    const auto &f = GetParam();
    ASSERT_TRUE(session.ok());
    const DWORD flags = BASS_STREAM_DECODE | BASS_STREAM_PRESCAN | BASS_SAMPLE_FLOAT;
    DWORD s = BASS_StreamCreateFile(FALSE, fixture(f.chirp).c_str(), 0, 0, flags);
    ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
    const std::vector<float> whole = decode_all(s);
    // Frames are interleaved samples divided by the channel count, e.g. 176400 stereo floats give
    // 88200 frames.
    const size_t frames = whole.size() / f.channels;
    // More than two seconds are needed so that every target, including frames - 5000 and 4413,
    // lies inside the file.
    ASSERT_GT(frames, 44100u * 2);

    // Targets in the middle of frames and blocks, in no particular order.
    const size_t targets[] = {frames / 2 + 17, 44100 / 10 + 3, frames - 5000, 12345, 1, frames * 3 / 4};
    // The read buffer holds 4096 frames whatever the channel count.
    std::vector<float> block(4096 * f.channels);
    for (size_t target : targets) {
        // A frame index becomes a byte position as frame × channels × 4, e.g. frame 12345 in
        // stereo is byte 98760.
        ASSERT_TRUE(BASS_ChannelSetPosition(s, target * f.channels * sizeof(float))) << target;
        // The reported position must be the requested byte exactly, with no rounding back to a
        // frame or block boundary.
        EXPECT_EQ(BASS_ChannelGetPosition(s), target * f.channels * sizeof(float));
        DWORD got = BASS_ChannelGetData(s, block.data(), static_cast<DWORD>(block.size() * sizeof(float)));
        // BASS_ChannelGetData returns -1 cast to DWORD on failure; otherwise it returns a byte
        // count.
        ASSERT_NE(got, static_cast<DWORD>(-1));
        // The comparison is clamped to what remains of the full decode after the target, so a read
        // near the end cannot index past `whole`.
        size_t n = std::min<size_t>(got / sizeof(float), whole.size() - target * f.channels);
        ASSERT_GT(n, 0u);
        EXPECT_LT(max_difference(block.data(), whole.data() + target * f.channels, n), 1e-4f) << "at frame " << target;
    }
    BASS_StreamFree(s);
}

// Twelve rows in all; only the mono row has one channel, so it alone tests the channel arithmetic
// with a stride of 1.
INSTANTIATE_TEST_SUITE_P(
    Formats, StreamFormatTest,
    ::testing::Values(StreamFormat{"tone_s16.wav", "chirp_s16.wav", BASS_CTYPE_STREAM_WAV_PCM, 2},
                      StreamFormat{"tone_mono.wav", "chirp_mono.wav", BASS_CTYPE_STREAM_WAV_PCM, 1},
                      StreamFormat{"tone_u8.wav", "chirp_u8.wav", BASS_CTYPE_STREAM_WAV_PCM, 2},
                      StreamFormat{"tone_f32.wav", "chirp_f32.wav", BASS_CTYPE_STREAM_WAV_FLOAT, 2},
                      StreamFormat{"tone_adpcm.wav", "chirp_adpcm.wav", BASS_CTYPE_STREAM_WAV, 2},
                      StreamFormat{"mp1_384k.mp1", "chirp.mp1", BASS_CTYPE_STREAM_MP1, 2},
                      StreamFormat{"tone.mp2", "chirp.mp2", BASS_CTYPE_STREAM_MP2, 2},
                      StreamFormat{"tone_cbr.mp3", "chirp_cbr.mp3", BASS_CTYPE_STREAM_MP3, 2},
                      StreamFormat{"tone_vbr.mp3", "chirp_vbr.mp3", BASS_CTYPE_STREAM_MP3, 2},
                      StreamFormat{"tone_vbr_noxing.mp3", "chirp_vbr_noxing.mp3", BASS_CTYPE_STREAM_MP3, 2},
                      StreamFormat{"tone.ogg", "chirp.ogg", BASS_CTYPE_STREAM_OGG, 2},
                      StreamFormat{"tone.aif", "chirp.aif", BASS_CTYPE_STREAM_AIFF, 2}),
    [](const auto &info) {
        // gtest instance names may hold only letters, digits and underscores, so every other
        // character becomes '_', e.g. "tone_cbr.mp3" becomes "tone_cbr_mp3".
        std::string name = info.param.tone;
        // The cast to unsigned char keeps std::isalnum defined for any char value.
        std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

// One module fixture and the music type code it must report.
struct ModuleFormat {
    const char *file;
    DWORD type;
};

std::ostream &operator<<(std::ostream &os, const ModuleFormat &f) { return os << f.file; }

class ModuleFormatTest : public ::testing::TestWithParam<ModuleFormat> {
protected:
    EngineSession session{0};
};

// Each module is checked three ways: it must be refused as a stream, load as music, and render
// exactly its reported length of audible audio.
TEST_P(ModuleFormatTest, LoadsWithItsTypeAndLength) {
    const auto &f = GetParam();
    ASSERT_TRUE(session.ok());
    // The stream decoder refuses modules; they load as music.
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, fixture(f.file).c_str(), 0, 0, BASS_STREAM_DECODE), 0u);
    // The error code is read right after the failed call, before any other call can overwrite it.
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    DWORD m = BASS_MusicLoad(FALSE, fixture(f.file).c_str(), 0, 0,
                             BASS_MUSIC_DECODE | BASS_MUSIC_PRESCAN | BASS_MUSIC_RAMP | BASS_SAMPLE_FLOAT, 0);
    ASSERT_NE(m, 0u) << BASS_ErrorGetCode();
    BASS_CHANNELINFO info;
    ASSERT_TRUE(BASS_ChannelGetInfo(m, &info));
    EXPECT_EQ(info.ctype, f.type);
    // Every module renders in stereo, whatever channel count its own format uses.
    EXPECT_EQ(info.chans, 2u);
    const QWORD length = BASS_ChannelGetLength(m);
    // All module fixtures are expected to last 1.92 s, within 0.01 s.
    EXPECT_NEAR(BASS_ChannelBytes2Seconds(m, length), 1.92, 0.01);
    const std::vector<float> all = decode_all(m);
    EXPECT_EQ(all.size() * sizeof(float), length) << "rendering stops at the length";
    // A peak above 0.05 shows the render is not silence.
    EXPECT_GT(*std::max_element(all.begin(), all.end()), 0.05f);
    // This must fail before MusicFree runs; if StreamFree freed the handle, the next call would
    // have nothing left to free.
    EXPECT_FALSE(BASS_StreamFree(m)) << "a module is not a stream";
    EXPECT_TRUE(BASS_MusicFree(m));
}

// substr(4) drops the four-character "gen." prefix, e.g. "gen.mo3" becomes "mo3". The umx row
// expects the IT type, and the mo3 row expects IT combined with the MO3 flag.
INSTANTIATE_TEST_SUITE_P(Formats, ModuleFormatTest,
                         ::testing::Values(ModuleFormat{"gen.mod", BASS_CTYPE_MUSIC_MOD},
                                           ModuleFormat{"gen.mtm", BASS_CTYPE_MUSIC_MTM},
                                           ModuleFormat{"gen.s3m", BASS_CTYPE_MUSIC_S3M},
                                           ModuleFormat{"gen.xm", BASS_CTYPE_MUSIC_XM},
                                           ModuleFormat{"gen.it", BASS_CTYPE_MUSIC_IT},
                                           ModuleFormat{"gen.umx", BASS_CTYPE_MUSIC_IT},
                                           ModuleFormat{"gen.mo3", BASS_CTYPE_MUSIC_IT | BASS_CTYPE_MUSIC_MO3}),
                         [](const auto &info) { return std::string(info.param.file).substr(4); });

}  // namespace
