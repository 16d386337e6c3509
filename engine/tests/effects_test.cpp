// The effect DSPs of the tempo/effects add-on, measured on known signals:
// what each does to an impulse, a tone or noise, their parameter records,
// and that no parameter in (or beyond) its range makes them blow up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "bass_addons.h"
#include "support.h"

namespace {

// The rate used for tone phase and for turning seconds into frames; it matches the 44100 given to
// BASS_StreamCreate.
constexpr double kRate = 44100;

// A decoding float stream of `channels` channels whose samples come from
// signal(frame) (the same value on every channel).
struct Generated {
    // Called once per frame with the running frame index; the value is copied to every channel of
    // that frame.
    std::function<float(size_t)> signal;
    unsigned channels;
    // Carries the position across STREAMPROC calls, so the signal continues seamlessly from block
    // to block.
    size_t frame = 0;
};

// Fills the buffer frame by frame, e.g. 8192 bytes in stereo is 1024 frames. It always returns the
// full length asked for, so the stream never ends.
DWORD generated_proc(HSTREAM, void *buffer, DWORD length, void *user) {
    auto &g = *static_cast<Generated *>(user);
    auto *out = static_cast<float *>(buffer);
    const size_t frames = length / sizeof(float) / g.channels;
    for (size_t i = 0; i < frames; ++i, ++g.frame)
        for (unsigned c = 0; c < g.channels; ++c) out[i * g.channels + c] = g.signal(g.frame);
    return length;
}

class Effects : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(session_.ok()); }

    // A decoding stream of the generated signal.
    DWORD stream(std::function<float(size_t)> signal, unsigned channels = 2) {
        // Replacing generator_ destroys the previous Generated, so a stream made by an earlier
        // call must be freed before this is called again; the loops below free each stream first.
        generator_ = std::make_unique<Generated>(Generated{std::move(signal), channels});
        DWORD handle = BASS_StreamCreate(44100, channels, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, generated_proc,
                                         generator_.get());
        // EXPECT rather than ASSERT, because gtest's ASSERT can only be used in functions
        // returning void.
        EXPECT_NE(handle, 0u);
        return handle;
    }

    // `frames` frames of the stream (with its effects), interleaved.
    static std::vector<float> take(DWORD handle, size_t frames, unsigned channels = 2) {
        std::vector<float> out(frames * channels);
        const DWORD bytes = static_cast<DWORD>(out.size() * sizeof(float));
        // BASS_DATA_FLOAT asks for float samples; the full byte count must come back, since the
        // generator never runs dry.
        EXPECT_EQ(BASS_ChannelGetData(handle, out.data(), bytes | BASS_DATA_FLOAT), bytes);
        return out;
    }

    EngineSession session_{0};
    std::unique_ptr<Generated> generator_;
};

// An impulse makes the output the effect's own impulse response: dry level at frame 0, then every
// echo or tail after it.
float impulse(size_t frame) { return frame == 0 ? 1.0f : 0.0f; }

// The phase comes from the frame index, e.g. 5000 Hz repeats about every 8.82 frames at 44100 Hz.
std::function<float(size_t)> tone(double freq, double amplitude = 0.5) {
    return [=](size_t i) { return static_cast<float>(amplitude * std::sin(2 * M_PI * freq * i / kRate)); };
}

// Sums squares of channel 0 only over frames [from, to); `channels` serves only as the stride
// between frames.
double energy(const std::vector<float> &s, size_t from, size_t to, unsigned channels = 2) {
    double e = 0;
    for (size_t i = from; i < to; ++i) e += s[i * channels] * s[i * channels];
    return e;
}

TEST_F(Effects, EchoesOfAnImpulseComeAtTheirDelayAndLevel) {
    struct Case {
        int type;
        std::function<void(DWORD)> set;
        // Delay in frames, e.g. 4410 is 0.1 s at 44100 Hz.
        size_t delay;
        float dry, first, second;  // output at 0, at the delay, at twice the delay
    };
    const Case cases[] = {
        {BASS_FX_DSPFX_ECHO,
         [](DWORD h) {
             BASS_FX_DSPECHO p{0.6f, 5000};
             EXPECT_TRUE(BASS_FX_DSP_SetParameters(h, BASS_FX_DSPFX_ECHO, &p));
         },
         5000, 1.0f, 0.6f, 0.6f * 0.35f},
        {BASS_FX_DSPFX_ECHO2,
         [](DWORD h) {
             BASS_FX_DSPECHO2 p{0.8f, 0.7f, 0.5f, 0.1f, 0};
             EXPECT_TRUE(BASS_FX_DSP_SetParameters(h, BASS_FX_DSPFX_ECHO2, &p));
         },
         4410, 0.8f, 0.7f, 0.35f},
        {BASS_FX_DSPFX_ECHO3,
         [](DWORD h) {
             BASS_FX_DSPECHO3 p{1.0f, 0.5f, 0.2f, 0};
             EXPECT_TRUE(BASS_FX_DSP_SetParameters(h, BASS_FX_DSPFX_ECHO3, &p));
         },
         8820, 1.0f, 0.5f, 0.0f},
    };
    for (unsigned channels : {2u, 1u})
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "type " << c.type << ", channels " << channels);
            DWORD h = stream(impulse, channels);
            ASSERT_TRUE(BASS_FX_DSP_Set(h, c.type, 1));
            c.set(h);
            // Reads 100 frames past twice the delay, so the index of the second echo lies inside
            // the buffer.
            auto out = take(h, c.delay * 2 + 100, channels);
            for (unsigned ch = 0; ch < channels; ++ch) {
                EXPECT_NEAR(out[ch], c.dry, 1e-5);
                // Sample index is frame × channels + channel, e.g. the first ECHO tap in stereo
                // sits at out[10000 + ch].
                EXPECT_NEAR(out[c.delay * channels + ch], c.first, 1e-5);
                EXPECT_NEAR(out[2 * c.delay * channels + ch], c.second, 1e-5);
                // Halfway to the first echo the output must be silent, so no spurious tap lies
                // between the dry sound and the echo.
                EXPECT_NEAR(out[(c.delay / 2) * channels + ch], 0.0f, 1e-6);
            }
            // Freed before the next iteration's stream() call destroys this stream's generator.
            BASS_StreamFree(h);
        }
}

TEST_F(Effects, ReverbAddsADecayingTail) {
    DWORD h = stream(impulse);
    ASSERT_TRUE(BASS_FX_DSP_Set(h, BASS_FX_DSPFX_REVERB, 1));
    // Three seconds of the impulse response.
    auto out = take(h, static_cast<size_t>(kRate * 3));
    const size_t tenth = static_cast<size_t>(kRate / 10);
    // Windows are counted in tenths of a second (4410 frames): early is frames 1 to 22049,
    // skipping the dry impulse at frame 0; late is 1.0 to 1.5 s; last is 2.5 to 3.0 s.
    const double early = energy(out, 1, tenth * 5), late = energy(out, tenth * 10, tenth * 15),
                 last = energy(out, tenth * 25, tenth * 30);
    EXPECT_GT(early, 1e-3);
    // The tail must exist, fall at least tenfold by 1 s, and keep falling after that.
    EXPECT_LT(late, early / 10);
    EXPECT_LT(last, late);
}

TEST_F(Effects, LowPassAt200HzCutsHighTonesAndPassesLowOnes) {
    // A 5000 Hz tone must come out below -20 dB, while a 100 Hz tone must stay within ±3 dB.
    for (auto [freq, min_db, max_db] : {std::tuple{5000.0, -200.0, -20.0}, {100.0, -3.0, 3.0}}) {
        SCOPED_TRACE(freq);
        DWORD h = stream(tone(freq));
        ASSERT_TRUE(BASS_FX_DSP_Set(h, BASS_FX_DSPFX_LPF, 1));
        // lFreq 44100 and fCutOffFreq 200, the field order confirmed by the defaults test below.
        BASS_FX_DSPLPF p{44100, 1.0f, 200.0f, 0};
        ASSERT_TRUE(BASS_FX_DSP_SetParameters(h, BASS_FX_DSPFX_LPF, &p));
        auto out = take(h, 44100);
        // Only the second half second is measured, starting at interleaved offset 22050 × 2, so
        // the filter's start-up transient is excluded; the level is taken relative to the input
        // amplitude of 0.5.
        const double db = decibels(tone_amplitude(out.data() + 22050 * 2, 22050, 2, 0, freq, kRate) / 0.5);
        EXPECT_GT(db, min_db);
        EXPECT_LT(db, max_db);
        BASS_StreamFree(h);
    }
}

TEST_F(Effects, ParameterChangesTakeEffectOnTheNextBlock) {
    DWORD h = stream(tone(5000));
    ASSERT_TRUE(BASS_FX_DSP_Set(h, BASS_FX_DSPFX_LPF, 1));
    BASS_FX_DSPLPF open{44100, 0.7f, 20000.0f, 0};
    ASSERT_TRUE(BASS_FX_DSP_SetParameters(h, BASS_FX_DSPFX_LPF, &open));
    auto before = take(h, 4410);
    // The 5000 Hz tone passes the 20000 Hz cutoff almost unchanged, measured over the last 2205
    // frames of the first read.
    EXPECT_NEAR(tone_amplitude(before.data() + 2205 * 2, 2205, 2, 0, 5000, kRate), 0.5, 0.05);
    BASS_FX_DSPLPF shut{44100, 0.7f, 200.0f, 0};
    ASSERT_TRUE(BASS_FX_DSP_SetParameters(h, BASS_FX_DSPFX_LPF, &shut));
    auto after = take(h, 4410);
    // The very next read must already show the 200 Hz cutoff, cutting the tone below a tenth of
    // its input level.
    EXPECT_LT(tone_amplitude(after.data() + 2205 * 2, 2205, 2, 0, 5000, kRate), 0.05);
}

TEST_F(Effects, DampeningRaisesAQuietPassageAndHoldsALoudOne) {
    // A quiet 0.1 tone must be raised to between 0.6 and 0.95, while a loud 0.9 tone must stay
    // between 0.8 and 0.95.
    for (auto [amplitude, low, high] : {std::tuple{0.1, 0.6, 0.95}, {0.9, 0.8, 0.95}}) {
        SCOPED_TRACE(amplitude);
        DWORD h = stream(tone(440, amplitude));
        ASSERT_TRUE(BASS_FX_DSP_Set(h, BASS_FX_DSPFX_DAMP, 1));
        auto out = take(h, 44100 * 4);
        // Over the first 0.1 s the output should be about min(input, 0.92), where 0.92 is the
        // default fTarget checked below; a 0.1 tone starts near 0.1 and a 0.9 tone near 0.9.
        const double start = tone_amplitude(out.data(), 4410, 2, 0, 440, kRate);
        // The last second, frames 132300 to 176399, interleaved in stereo.
        const double end = tone_amplitude(out.data() + 44100 * 3 * 2, 44100, 2, 0, 440, kRate);
        EXPECT_NEAR(start, std::min(amplitude, 0.92), 0.1);
        EXPECT_GT(end, low);
        EXPECT_LT(end, high);
        BASS_StreamFree(h);
    }
}

// Four steady tones through each effect: a sweeping effect moves its
// notches or peaks across them, so their levels rise and fall over time; a
// fixed filter (the control case) keeps them steady.
TEST_F(Effects, SweepingEffectsChangeTheSpectrumOverTime) {
    struct Case {
        int type;
        std::function<void(DWORD)> set;
        bool sweeps;
    };
    const Case cases[] = {
        {BASS_FX_DSPFX_FLANGER,
         [](DWORD h) {
             BASS_FX_DSPFLANGER p{1.0f, 0.02f, 0};
             // Unlike the other tests, this one does not check the return of SetParameters.
             BASS_FX_DSP_SetParameters(h, BASS_FX_DSPFX_FLANGER, &p);
         },
         true},
        {BASS_FX_DSPFX_CHORUS,
         [](DWORD h) {
             BASS_FX_DSPCHORUS p{0.5f, 0.5f, 0.3f, 1.0f, 10.0f, 20.0f, 0};
             BASS_FX_DSP_SetParameters(h, BASS_FX_DSPFX_CHORUS, &p);
         },
         true},
        {BASS_FX_DSPFX_PHASER, [](DWORD) {}, true},
        {BASS_FX_DSPFX_AUTOWAH, [](DWORD) {}, true},
        {BASS_FX_DSPFX_LPF,
         [](DWORD h) {
             // The LPF is the control case: a fixed filter, expected to keep every tone's level
             // steady.
             BASS_FX_DSPLPF p{44100, 2.0f, 1000.0f, 0};
             BASS_FX_DSP_SetParameters(h, BASS_FX_DSPFX_LPF, &p);
         },
         false},
    };
    const double tones[] = {300, 700, 1500, 3100};
    // Four tones at 0.1 each, so the chord's peak never exceeds 0.4.
    auto chord = [&](size_t i) {
        double v = 0;
        for (double f : tones) v += 0.1 * std::sin(2 * M_PI * f * i / kRate);
        return static_cast<float>(v);
    };
    // Exactly 12, 28, 60 and 124 periods of the 300, 700, 1500 and 3100 Hz tones.
    const size_t window = 1764;  // 40 ms: a whole number of periods of every tone
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        DWORD h = stream(chord);
        ASSERT_TRUE(BASS_FX_DSP_Set(h, c.type, 1));
        c.set(h);
        auto out = take(h, 44100 * 3);
        double largest_swing = 0;
        for (double f : tones) {
            double low = 1e9, high = 0;
            // Starts at 0.2 s to skip the onset, then takes exactly 70 whole windows up to the 3 s
            // end.
            for (size_t at = 8820; at + window <= 44100 * 3; at += window) {
                const double a = tone_amplitude(out.data() + at * 2, window, 2, 0, f, kRate);
                low = std::min(low, a);
                high = std::max(high, a);
            }
            // The ratio of a tone's loudest to quietest window, in decibels; flooring `low` at
            // 1e-9 avoids dividing by zero when a notch wipes a tone out.
            largest_swing = std::max(largest_swing, decibels(high / std::max(low, 1e-9)));
        }
        // A sweeping effect must move at least one tone by more than 6 dB; the control must keep
        // every tone within 0.5 dB.
        if (c.sweeps)
            EXPECT_GT(largest_swing, 6.0);
        else
            EXPECT_LT(largest_swing, 0.5);
        BASS_StreamFree(h);
    }
}

TEST_F(Effects, RecordsStartAtTheirDefaultsAndKeepTheReservedField) {
    // A marker planted in lReserved before a get; the library must leave it in place.
    constexpr int kSentinel = 0x5EED;
    DWORD h = stream(impulse);
    // Attaches the effect, zeroes the record, plants the marker, reads the parameters back and
    // checks the marker survived. An ASSERT in here leaves only the lambda, not the test.
    auto get = [&](int type, auto &record) {
        ASSERT_TRUE(BASS_FX_DSP_Set(h, type, 1));
        std::memset(&record, 0, sizeof record);
        record.lReserved = kSentinel;
        ASSERT_TRUE(BASS_FX_DSP_GetParameters(h, type, &record));
        EXPECT_EQ(record.lReserved, kSentinel);
    };
    // Echo and reverb are read without the helper, so their reserved field goes unchecked.
    BASS_FX_DSPECHO echo;
    ASSERT_TRUE(BASS_FX_DSP_Set(h, BASS_FX_DSPFX_ECHO, 1));
    ASSERT_TRUE(BASS_FX_DSP_GetParameters(h, BASS_FX_DSPFX_ECHO, &echo));
    // EXPECT_EQ on floats: defaults must match these literals bit for bit.
    EXPECT_EQ(echo.fLevel, 0.5f);
    EXPECT_EQ(echo.lDelay, 7000);
    BASS_FX_DSPREVERB reverb;
    ASSERT_TRUE(BASS_FX_DSP_Set(h, BASS_FX_DSPFX_REVERB, 1));
    ASSERT_TRUE(BASS_FX_DSP_GetParameters(h, BASS_FX_DSPFX_REVERB, &reverb));
    EXPECT_EQ(reverb.lDelay, 7000);
    BASS_FX_DSPFLANGER flanger;
    get(BASS_FX_DSPFX_FLANGER, flanger);
    EXPECT_EQ(flanger.fWetDry, 0.699f);
    EXPECT_EQ(flanger.fSpeed, 0.002f);
    BASS_FX_DSPLPF lpf;
    get(BASS_FX_DSPFX_LPF, lpf);
    EXPECT_EQ(lpf.lFreq, 44100);
    EXPECT_EQ(lpf.fCutOffFreq, 200.0f);
    BASS_FX_DSPDAMP damp;
    get(BASS_FX_DSPFX_DAMP, damp);
    EXPECT_EQ(damp.fTarget, 0.92f);
    EXPECT_EQ(damp.fDelay, 0.5f);
    BASS_FX_DSPAUTOWAH wah;
    get(BASS_FX_DSPFX_AUTOWAH, wah);
    EXPECT_EQ(wah.fRange, 4.3f);
    EXPECT_EQ(wah.fFreq, 50.0f);
    BASS_FX_DSPPHASER phaser;
    get(BASS_FX_DSPFX_PHASER, phaser);
    EXPECT_EQ(phaser.fWetMix, -0.999f);
    EXPECT_EQ(phaser.fFreq, 100.0f);
    BASS_FX_DSPECHO2 echo2;
    get(BASS_FX_DSPFX_ECHO2, echo2);
    EXPECT_EQ(echo2.fFeedback, -0.3f);
    BASS_FX_DSPECHO3 echo3;
    get(BASS_FX_DSPFX_ECHO3, echo3);
    EXPECT_EQ(echo3.fDelay, 0.899f);
    BASS_FX_DSPCHORUS chorus;
    get(BASS_FX_DSPFX_CHORUS, chorus);
    EXPECT_EQ(chorus.fWetMix, 0.4f);
    EXPECT_EQ(chorus.fMaxSweep, 10.0f);

    // A set leaves the reserved field of the library's copy alone too.
    chorus.fDryMix = -1.5f;
    chorus.lReserved = 99;
    // lReserved 99 goes in with the set; the read-back, primed with the marker, must still show
    // the marker, so neither the set nor the get wrote that field.
    ASSERT_TRUE(BASS_FX_DSP_SetParameters(h, BASS_FX_DSPFX_CHORUS, &chorus));
    BASS_FX_DSPCHORUS back{};
    back.lReserved = kSentinel;
    ASSERT_TRUE(BASS_FX_DSP_GetParameters(h, BASS_FX_DSPFX_CHORUS, &back));
    EXPECT_EQ(back.fDryMix, -1.5f);
    EXPECT_EQ(back.lReserved, kSentinel);
}

TEST_F(Effects, OneOfEachTypePerChannelAndRemoveTakesItAway) {
    DWORD h = stream(impulse);
    ASSERT_TRUE(BASS_FX_DSP_Set(h, BASS_FX_DSPFX_ECHO3, 1));
    BASS_FX_DSPECHO3 p{1.0f, 0.25f, 0.1f, 0};
    ASSERT_TRUE(BASS_FX_DSP_SetParameters(h, BASS_FX_DSPFX_ECHO3, &p));
    // A second Set of the same type reports success but keeps the first instance and its
    // parameters.
    EXPECT_TRUE(BASS_FX_DSP_Set(h, BASS_FX_DSPFX_ECHO3, 1));  // keeps the first
    auto out = take(h, 4411);
    // Frame 4410 (0.1 s) must hold the single 0.25 wet echo of the one instance.
    EXPECT_NEAR(out[4410 * 2], 0.25f, 1e-6);  // one echo only, not two
    BASS_FX_DSPECHO3 back{};
    ASSERT_TRUE(BASS_FX_DSP_GetParameters(h, BASS_FX_DSPFX_ECHO3, &back));
    EXPECT_EQ(back.fWetMix, 0.25f);

    EXPECT_TRUE(BASS_FX_DSP_Remove(h, BASS_FX_DSPFX_ECHO3));
    // After removal, the parameters are gone and the handle error comes back.
    EXPECT_FALSE(BASS_FX_DSP_GetParameters(h, BASS_FX_DSPFX_ECHO3, &back));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    // Removing the same type twice fails the second time.
    EXPECT_FALSE(BASS_FX_DSP_Remove(h, BASS_FX_DSPFX_ECHO3));

    // Type 5 must be refused with BASS_ERROR_ILLTYPE, handle 0 with BASS_ERROR_HANDLE, and a null
    // record must be refused too.
    EXPECT_FALSE(BASS_FX_DSP_Set(h, 5, 1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
    EXPECT_FALSE(BASS_FX_DSP_Set(0, BASS_FX_DSPFX_ECHO, 1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_FALSE(BASS_FX_DSP_SetParameters(h, BASS_FX_DSPFX_ECHO, nullptr));
}

// Every float field of every record at the ends of its range and far
// beyond: the output of loud noise stays finite and bounded.
TEST_F(Effects, NoParameterMakesAnEffectBlowUp) {
    // Ten effect type codes, each run through every extreme value at one and two channels.
    const int types[] = {2, 3, 6, 7, 9, 10, 11, 12, 13, 14};
    const float extremes[] = {-1e9f, -2.0f, -1.0f, 0.0f, 1.0f, 2.0f, 10.0f, 6000.0f, 1e9f};
    for (int type : types)
        for (float value : extremes)
            for (unsigned channels : {1u, 2u}) {
                SCOPED_TRACE(testing::Message() << "type " << type << " value " << value << " channels " << channels);
                // A ±1 square wave that flips every 7 frames, i.e. full-scale input.
                DWORD h = stream([](size_t i) { return (i / 7) % 2 ? 1.0f : -1.0f; }, channels);
                ASSERT_TRUE(BASS_FX_DSP_Set(h, type, 1));
                // Each record is read as eight four-byte fields; the integers array keeps their
                // raw bits.
                float record[8];
                ASSERT_TRUE(BASS_FX_DSP_GetParameters(h, type, record));
                int integers[8];
                std::memcpy(integers, record, sizeof record);
                for (float &f : record)
                    if (std::isfinite(f) && std::fabs(f) < 1e6f && f != 0) f = value;  // the float fields
                // For the LPF, the first field (lFreq, an int) gets its saved bits back, so only
                // the float fields change.
                if (type == BASS_FX_DSPFX_LPF) std::memcpy(&record[0], &integers[0], sizeof(int));  // lFreq stays
                ASSERT_TRUE(BASS_FX_DSP_SetParameters(h, type, record));
                auto out = take(h, 44100, channels);
                float peak = 0;
                for (float s : out) {
                    // Any NaN or infinity ends this case at once.
                    ASSERT_TRUE(std::isfinite(s));
                    peak = std::max(peak, std::fabs(s));
                }
                // A peak bound of 200 is 200 times the input's full scale of 1.
                EXPECT_LT(peak, 200.0f);
                BASS_StreamFree(h);
            }
}

}  // namespace
