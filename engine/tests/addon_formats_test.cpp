// The add-ons' formats: WMA and AC3 files through FFmpeg, CD tracks of a
// .cue/.bin image through libcdio-paranoia; their type codes, lengths,
// seeking and errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "bass_addons.h"
#include "support.h"

namespace {

// Sample rate of every fixture and of the tone measurements.
constexpr double kRate = 44100;
constexpr DWORD kDecodeFloat = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;

class AddonFormats : public ::testing::Test {
protected:
    // Each test stops at once if the engine session did not start.
    void SetUp() override { ASSERT_TRUE(session_.ok()); }
    EngineSession session_{0};
};

HSTREAM open_wma(const std::string &path, DWORD flags) {
    return BASS_WMA_StreamCreateFileAuth(FALSE, path.c_str(), 0, 0, flags, "", "");
}
HSTREAM open_ac3(const std::string &path, DWORD flags) {
    return BASS_AC3_StreamCreateFile(FALSE, path.c_str(), 0, 0, flags);
}

TEST_F(AddonFormats, WmaAndAc3DecodeWithTheirTypeLengthAndSeeks) {
    struct Case {
        const char *name;
        HSTREAM (*open)(const std::string &, DWORD);
        DWORD type;
        double length_tolerance;  // seconds, against ffmpeg's sample count
        long seek_tolerance;      // frames a seek may land off the target
    };
    // AC3 seeks through the index of its frames: exact (ffmpeg itself adds
    // two samples of timestamp drift). ASF timestamps are whole milliseconds.
    for (const Case &c : {Case{"wma", open_wma, BASS_CTYPE_STREAM_WMA, 0.001, 44},
                          Case{"ac3", open_ac3, BASS_CTYPE_STREAM_AC3, 0.0001, 0}}) {
        SCOPED_TRACE(c.name);
        HSTREAM tone = c.open(fixture(std::string("tone.") + c.name), kDecodeFloat | BASS_STREAM_PRESCAN);
        ASSERT_NE(tone, 0u) << BASS_ErrorGetCode();
        BASS_CHANNELINFO info;
        ASSERT_TRUE(BASS_ChannelGetInfo(tone, &info));
        EXPECT_EQ(info.ctype, c.type);
        EXPECT_EQ(info.freq, 44100u);
        EXPECT_EQ(info.chans, 2u);
        auto heard = decode_all(tone);
        // `heard` is interleaved stereo, so size / 4 is half the frames. Starting a quarter in, at
        // frame `mid`, and reading `mid` frames covers the middle half. Example: 4 s gives 176400
        // frames and `mid` 88200, so frames 1 s to 3 s are read.
        const size_t mid = heard.size() / 4;  // frames of the middle half
        // The fixture tones are 440 Hz on the left and 660 Hz on the right, each at amplitude 0.5.
        EXPECT_NEAR(tone_amplitude(heard.data() + mid * 2, mid, 2, 0, 440, kRate), 0.5, 0.05);
        EXPECT_NEAR(tone_amplitude(heard.data() + mid * 2, mid, 2, 1, 660, kRate), 0.5, 0.05);

        const std::string chirp_path = fixture(std::string("chirp.") + c.name);
        HSTREAM chirp = c.open(chirp_path, kDecodeFloat | BASS_STREAM_PRESCAN);
        const double length = BASS_ChannelBytes2Seconds(chirp, BASS_ChannelGetLength(chirp));
        // Compared with ffmpeg's sample count divided by two channels and the rate.
        EXPECT_NEAR(length, ffmpeg_decode(chirp_path).size() / 2 / kRate, c.length_tolerance);
        const auto whole = decode_all(chirp);
        EXPECT_NEAR(whole.size() / 2 / kRate, length, c.length_tolerance);
        for (double at : {0.5, 1.7, 2.25}) {
            SCOPED_TRACE(at);
            const long frame = static_cast<long>(at * kRate);
            // Bytes are frames × 8 here: 2 channels of 4-byte floats.
            ASSERT_TRUE(BASS_ChannelSetPosition(chirp, frame * 8));
            std::vector<float> got(2048 * 2);
            ASSERT_EQ(BASS_ChannelGetData(chirp, got.data(), 2048 * 8), 2048u * 8);
            // Where in the whole decode the audio after the seek matches best.
            long best_lag = 0;
            double best = 1e9;
            // Compares the left channel over lags -200 to 200 and keeps the lag with the smallest
            // sum of absolute differences.
            for (long lag = -200; lag <= 200; ++lag) {
                double d = 0;
                for (size_t i = 0; i < 2048; ++i) d += std::fabs(got[i * 2] - whole[(frame + lag + i) * 2]);
                if (d < best) best = d, best_lag = lag;
            }
            EXPECT_LE(std::abs(best_lag), c.seek_tolerance);
            // Mean absolute difference per frame at the best lag.
            EXPECT_LT(best / 2048, 0.001);  // AC3's decoder dithers: not bit-identical
        }
    }
}

TEST_F(AddonFormats, WrongOrMissingFilesFailWithTheirCodes) {
    // A file of another format is refused with FILEFORM, a missing file with FILEOPEN, and an
    // empty one with some error.
    EXPECT_EQ(open_wma(fixture("tone_cbr.mp3"), 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    EXPECT_EQ(open_ac3(fixture("tone.wma"), 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    EXPECT_EQ(open_ac3(fixture("text.wav"), 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    EXPECT_EQ(open_wma(fixture("no such.wma"), 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
    EXPECT_EQ(open_ac3(fixture("empty.mp3"), 0), 0u);
    EXPECT_NE(BASS_ErrorGetCode(), BASS_OK);
}

// disc.cue: track 1 is 2 s of 440 Hz, track 2 3 s of 660 Hz, track 3 1.6 s
// of 880 Hz; disc.bin holds them as little-endian 16-bit stereo.
TEST_F(AddonFormats, CdImageTracksPlayWithExactLengthsAndSeeks) {
    struct Track {
        int number;
        double seconds, freq;
    };
    for (const Track &t : {Track{1, 2.0, 440}, Track{2, 3.0, 660}, Track{3, 1.6, 880}}) {
        SCOPED_TRACE(t.number);
        const std::string name = fixture("disc.cue") + "/Track0" + std::to_string(t.number) + ".cda";
        HSTREAM s = BASS_CD_StreamCreateFile(name.c_str(), BASS_STREAM_DECODE);
        ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
        BASS_CHANNELINFO info;
        ASSERT_TRUE(BASS_ChannelGetInfo(s, &info));
        EXPECT_EQ(info.ctype, static_cast<DWORD>(BASS_CTYPE_STREAM_CD));
        EXPECT_EQ(info.freq, 44100u);
        EXPECT_EQ(info.chans, 2u);
        // A CD sector is 1/75 s: 588 stereo 16-bit frames, or 2352 bytes. Example: 1.6 s gives 120
        // sectors, or 282240 bytes.
        const QWORD sectors = static_cast<QWORD>(t.seconds * 75 + 0.5);
        EXPECT_EQ(BASS_ChannelGetLength(s), sectors * 2352);
        auto heard = decode_all(s);
        // `decode_all` returns samples: 588 frames per sector, two samples per frame.
        EXPECT_EQ(heard.size(), sectors * 588 * 2);
        // The first 4410 frames, 0.1 s, already carry the track's tone.
        EXPECT_NEAR(tone_amplitude(heard.data(), 4410, 2, 0, t.freq, kRate), 0.5, 0.01);
        BASS_StreamFree(s);
    }

    // A seek lands on the exact sample of the image.
    HSTREAM s = BASS_CD_StreamCreateFile((fixture("disc.cue") + "/track02.CDA").c_str(), BASS_STREAM_DECODE);
    ASSERT_NE(s, 0u);
    const size_t frame = 12345;
    // Bytes are frames × 4 here: 16-bit stereo.
    ASSERT_TRUE(BASS_ChannelSetPosition(s, frame * 4));
    int16_t got[64], expected[64];
    ASSERT_EQ(BASS_ChannelGetData(s, got, sizeof got), sizeof got);
    std::ifstream bin(fixture("disc.bin"), std::ios::binary);
    // Track 2 starts right after track 1's 2 s in the image, so its frame 12345 lies at (2 × 44100
    // + 12345) × 4 bytes.
    bin.seekg(static_cast<std::streamoff>((2 * 44100 + frame) * 4));
    bin.read(reinterpret_cast<char *>(expected), sizeof expected);
    // Within one step of 16 bits.
    for (size_t i = 0; i < 64; ++i) EXPECT_NEAR(got[i], expected[i], 1) << i;
}

TEST_F(AddonFormats, CdNamesThatDoNotLeadToATrackFail) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tonewell_cd_test";
    std::filesystem::create_directories(dir);
    // A disc listing entry for track 2 (start 150, 225 sectors): no drive here has that disc.
    const std::string listing = (dir / "Track02.cda").string();
    {
        unsigned char riff[44] = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'C', 'D', 'D', 'A', 'f', 'm', 't', ' ', 24, 0, 0, 0,
                                  1,   0,   2,   0,   0x78, 0x56, 0x34, 0x12, 150, 0, 0, 0, 225, 0, 0, 0};
        // The temporary stream flushes and closes at the end of this statement, before the file is
        // opened as a track.
        std::ofstream(listing, std::ios::binary).write(reinterpret_cast<char *>(riff), sizeof riff);
    }
    const std::string not_riff = (dir / "Track03.cda").string();
    std::ofstream(not_riff) << "not a disc listing";

    struct Case {
        std::string name;
        int error;
    };
    // Track 4 is past the disc's last track; track 0, a name that is not a track, a missing cue, a
    // file that is not a cue sheet, a listing with no drive for its disc, a .cda that is not a
    // listing, and a bare name each have their own code.
    const Case cases[] = {
        {fixture("disc.cue") + "/Track04.cda", BASS_ERROR_CDTRACK},
        {fixture("disc.cue") + "/Track00.cda", BASS_ERROR_FILEOPEN},
        {fixture("disc.cue") + "/Song.cda", BASS_ERROR_FILEOPEN},
        {fixture("no such.cue") + "/Track01.cda", BASS_ERROR_FILEOPEN},
        {fixture("text.wav") + "/Track01.cda", BASS_ERROR_FILEFORM},
        {listing, BASS_ERROR_NOCD},
        {not_riff, BASS_ERROR_FILEOPEN},
        {"Track01.cda", BASS_ERROR_FILEOPEN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BASS_CD_StreamCreateFile(c.name.c_str(), 0), 0u);
        EXPECT_EQ(BASS_ErrorGetCode(), c.error);
    }
    // A null name fails too; its error code is not checked.
    EXPECT_EQ(BASS_CD_StreamCreateFile(nullptr, 0), 0u);
    std::filesystem::remove_all(dir);
}

}  // namespace
