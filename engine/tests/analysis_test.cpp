// What the engine computes from audio: levels, spectra, DSP callbacks and
// the parametric equalizer, measured on known signals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support.h"

namespace {

// Every test gets an engine session; unlike AddonFormats, its start is not asserted.
class Analysis : public ::testing::Test {
protected:
    EngineSession session{0};
};

TEST_F(Analysis, LevelOfATwoToneFileAdvancesDecoding) {
    DWORD s = BASS_StreamCreateFile(FALSE, fixture("tone_s16.wav").c_str(), 0, 0, BASS_STREAM_DECODE);
    BASS_ChannelSetPosition(s, BASS_ChannelSeconds2Bytes(s, 1.0));
    DWORD level = BASS_ChannelGetLevel(s);
    // Left level in the low 16 bits, right in the high; 16384 is half of full scale, for amplitude
    // 0.5.
    EXPECT_NEAR(level & 0xFFFF, 16384, 200);
    EXPECT_NEAR(level >> 16, 16384, 200);
    // Taking the level decodes 20 ms, so the position moves from 1.0 s to 1.02 s.
    EXPECT_EQ(BASS_ChannelGetPosition(s), BASS_ChannelSeconds2Bytes(s, 1.02));
    // At the end a level reading fails with all bits set.
    BASS_ChannelSetPosition(s, BASS_ChannelGetLength(s));
    EXPECT_EQ(BASS_ChannelGetLevel(s), static_cast<DWORD>(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
    EXPECT_EQ(BASS_ChannelIsActive(s), static_cast<DWORD>(BASS_ACTIVE_STOPPED));
    BASS_StreamFree(s);
}

size_t peak_bin(const float *values, size_t count, size_t stride) {
    // Index of the largest of `count` values read every `stride`-th; on a tie the first one stays.
    size_t best = 0;
    for (size_t i = 1; i < count; ++i)
        if (values[i * stride] > values[best * stride]) best = i;
    return best;
}

TEST_F(Analysis, SpectrumPeaksAtTheTone) {
    DWORD s = BASS_StreamCreateFile(FALSE, fixture("tone_s16.wav").c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    float mixed[1024], individual[2048];
    // FFT2048 answers 1024 float bins.
    ASSERT_EQ(BASS_ChannelGetData(s, mixed, BASS_DATA_FFT2048), 1024u * 4);
    // Bins are 44100 / 2048 Hz apart: 440 Hz is bin 20, 660 Hz bin 31.
    EXPECT_EQ(peak_bin(mixed, 1024, 1) == 20 || peak_bin(mixed, 1024, 1) == 31, true);
    ASSERT_EQ(BASS_ChannelGetData(s, individual, BASS_DATA_FFT2048 | BASS_DATA_FFT_INDIVIDUAL), 2048u * 4);
    // With FFT_INDIVIDUAL the channels interleave, left at even and right at odd indices.
    EXPECT_EQ(peak_bin(individual, 1024, 2), 20u);
    EXPECT_EQ(peak_bin(individual + 1, 1024, 2), 31u);
    // 440 Hz is 20.4 bins in, so part of its energy falls into the next bin.
    EXPECT_NEAR(individual[20 * 2], 0.5, 0.15);  // amplitude 0.5, between bins
    float small[256];
    EXPECT_EQ(BASS_ChannelGetData(s, small, BASS_DATA_FFT512), 256u * 4);
    // FFT512 bins are four times wider (86 Hz): 440 Hz lands in bin 5, and 5 × 4 = 20.
    EXPECT_EQ(peak_bin(small, 256, 1) * 2048 / 512, 20u);
    BASS_StreamFree(s);
}

// DSP callbacks: priority order, the sample format they get, removal.
struct DspLog {
    float peak = 0;
    DWORD bytes = 0;
};

void double_it(HDSP, DWORD, void *buffer, DWORD length, void *) {
    auto *s = static_cast<float *>(buffer);
    for (DWORD i = 0; i < length / 4; ++i) s[i] *= 2;
}

void silence_left(HDSP, DWORD, void *buffer, DWORD length, void *) {
    auto *s = static_cast<int16_t *>(buffer);
    // Zeroes every even sample, which is the left channel of interleaved stereo.
    for (DWORD i = 0; i < length / 2; i += 2) s[i] = 0;
}

void measure(HDSP, DWORD, void *buffer, DWORD length, void *user) {
    auto *log = static_cast<DspLog *>(user);
    auto *s = static_cast<float *>(buffer);
    for (DWORD i = 0; i < length / 4; ++i) log->peak = std::max(log->peak, std::fabs(s[i]));
    log->bytes += length;
}

TEST_F(Analysis, DspCallbacksRunInPriorityOrderAndChangeTheSound) {
    // With FLOATDSP, DSPs receive floats even on a 16-bit channel.
    BASS_SetConfig(BASS_CONFIG_FLOATDSP, 1);
    DWORD s = BASS_StreamCreateFile(FALSE, fixture("tone_s16.wav").c_str(), 0, 0, BASS_STREAM_DECODE);
    DspLog log;
    BASS_ChannelSetDSP(s, measure, &log, 1);
    // Priority 5 is above the measurer's 1.
    HDSP doubler = BASS_ChannelSetDSP(s, double_it, nullptr, 5);  // runs first
    int16_t block[4410];
    ASSERT_EQ(BASS_ChannelGetData(s, block, sizeof block), sizeof block);
    EXPECT_NEAR(log.peak, 1.0, 0.01) << "the measuring DSP saw the doubled signal";
    // 4410 16-bit samples are 8820 bytes, while the DSP saw them as floats, twice as many bytes.
    EXPECT_EQ(log.bytes, sizeof block * 2) << "float blocks with FLOATDSP";
    // The doubled 0.5 amplitude reaches nearly full scale in 16 bits.
    EXPECT_GT(*std::max_element(block, block + 4410), 32000);
    EXPECT_TRUE(BASS_ChannelRemoveDSP(s, doubler));
    // A second removal fails because the handle is already gone.
    EXPECT_FALSE(BASS_ChannelRemoveDSP(s, doubler));
    log = {};
    BASS_ChannelGetData(s, block, sizeof block);
    // Without the doubler, the peak is back at the file's 0.5.
    EXPECT_NEAR(log.peak, 0.5, 0.01);
    BASS_StreamFree(s);

    // Without FLOATDSP a 16-bit channel's DSPs get 16-bit samples.
    BASS_SetConfig(BASS_CONFIG_FLOATDSP, 0);
    s = BASS_StreamCreateFile(FALSE, fixture("tone_s16.wav").c_str(), 0, 0, BASS_STREAM_DECODE);
    BASS_ChannelSetDSP(s, silence_left, nullptr, 0);
    ASSERT_EQ(BASS_ChannelGetData(s, block, sizeof block), sizeof block);
    int left = 0, right = 0;
    for (int i = 0; i < 4410; i += 2) {
        left = std::max(left, std::abs(block[i]));
        right = std::max(right, std::abs(block[i + 1]));
    }
    EXPECT_EQ(left, 0);
    EXPECT_GT(right, 16000);
    BASS_StreamFree(s);
}

double eq_gain_db(double freq, const BASS_FXPARAMEQ *band) {
    Sine sine{freq};
    DWORD s = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, sine_proc, &sine);
    if (band) {
        HFX fx = BASS_ChannelSetFX(s, BASS_FX_PARAMEQ, 1);
        BASS_FXSetParameters(fx, band);
        BASS_FXPARAMEQ back{};
        BASS_FXGetParameters(fx, &back);
        EXPECT_FLOAT_EQ(back.fGain, band->fGain);
    }
    std::vector<float> block(44100 * 2);
    BASS_ChannelGetData(s, block.data(), static_cast<DWORD>(block.size() * 4));
    // Measure the second half, after the filter settled.
    double a = tone_amplitude(block.data() + 44100, 22050, 2, 0, freq, 44100);
    BASS_StreamFree(s);
    // Gain in dB relative to an amplitude of 0.25.
    return decibels(a / 0.25);
}

TEST_F(Analysis, ParametricEqBandBoostsItsCentreOnly) {
    // Centre 1000 Hz, bandwidth 12, gain +12 dB.
    const BASS_FXPARAMEQ band{1000, 12, 12};
    EXPECT_NEAR(eq_gain_db(1000, &band), 12.0, 1.0);
    EXPECT_NEAR(eq_gain_db(5000, &band), 0.0, 1.0);
    const BASS_FXPARAMEQ cut{1000, 12, -15};
    EXPECT_NEAR(eq_gain_db(1000, &cut), -15.0, 1.0);
    const BASS_FXPARAMEQ flat{1000, 12, 0};
    // A band at 0 dB measures the same as no effect at all, within 0.05 dB.
    EXPECT_NEAR(eq_gain_db(1000, &flat), 0.0, 0.05);
    EXPECT_NEAR(eq_gain_db(1000, nullptr), 0.0, 0.05);
}

TEST_F(Analysis, EffectsDieWithTheirChannel) {
    // A stream with no procedure gives silence.
    DWORD s = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, nullptr, nullptr);
    HFX fx = BASS_ChannelSetFX(s, BASS_FX_PARAMEQ, 1);
    ASSERT_NE(fx, 0u);
    BASS_FXPARAMEQ p{};
    EXPECT_TRUE(BASS_FXGetParameters(fx, &p));
    EXPECT_TRUE(BASS_ChannelRemoveFX(s, fx));
    // Once removed, the effect's handle no longer answers.
    EXPECT_FALSE(BASS_FXGetParameters(fx, &p));
    HFX other = BASS_ChannelSetFX(s, BASS_FX_PARAMEQ, 1);
    BASS_StreamFree(s);
    // Freeing the channel also frees its remaining effect, so that handle fails with
    // BASS_ERROR_HANDLE.
    EXPECT_FALSE(BASS_FXSetParameters(other, &p));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

}  // namespace
