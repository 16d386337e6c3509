// A playing channel's frequency, volume and pan, set and slid; its syncs;
// linked channels; files at rates other than the output's. Timed to the frame
// on the "no sound" device's manual clock, which the mixer fills in blocks of
// 10 ms (441 frames) and keeps 60 ms ahead of what is heard.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "bass_manual_clock.h"
#include "support.h"

namespace {

constexpr size_t kRate = 44100;
constexpr size_t kBlock = 441;
constexpr double kSineFreq = 441;  // 100 frames a period at 44.1 kHz

class Channels : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(clock_.ok()) << BASS_ErrorGetCode();
        BASS_SetConfig(BASS_CONFIG_BUFFER, 1000);
        buffered_ = clock_.buffered_frames();
        ASSERT_GT(buffered_, 0u);
        ASSERT_EQ(buffered_ % kBlock, 0u);
    }
    // Plays `blocks` blocks, one at a time; answers what was heard.
    std::vector<float> play_blocks(size_t blocks) {
        std::vector<float> heard;
        for (size_t i = 0; i < blocks; ++i) {
            consumed_ += kBlock;
            const auto block = clock_.advance(kBlock);
            EXPECT_EQ(block.size(), kBlock * 2);
            heard.insert(heard.end(), block.begin(), block.end());
        }
        return heard;
    }
    ManualClockSession clock_;
    size_t buffered_ = 0;  // frames the device holds: a channel played now is heard after them
    std::atomic<size_t> consumed_{0};
};

std::vector<float> &operator+=(std::vector<float> &a, const std::vector<float> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Where in its source each output frame of a channel is, in units of
// 1/44100 of a source frame (Hz x output frames): block by block, each block
// standing for a whole number of units spread evenly over its frames.
class Timeline {
public:
    void block(uint64_t units) {
        for (uint64_t i = 0; i < kBlock; ++i) at_.push_back(now_ + i * units / kBlock);
        now_ += units;
    }
    void blocks(size_t count, double freq) {
        for (size_t i = 0; i < count; ++i) block(static_cast<uint64_t>(std::llround(freq * kBlock)));
    }
    // A straight slide over `count` blocks: each block stands for the
    // integral of the frequency over it, rounded from the slide's start.
    void slide(double from, double to, size_t count) {
        const double total = static_cast<double>(count * kBlock);
        auto integral = [&](double x) { return from * x + (to - from) * x * x / (2 * total); };
        for (size_t i = 0; i < count; ++i)
            block(static_cast<uint64_t>(std::llround(integral(static_cast<double>((i + 1) * kBlock)))) -
                  static_cast<uint64_t>(std::llround(integral(static_cast<double>(i * kBlock)))));
    }
    // Back at the output's rate: one block ends on the nearer whole frame.
    void land() {
        const uint64_t f = now_ % kRate;
        block(f < kRate / 2 ? kRate * kBlock - f : kRate * kBlock + (kRate - f));
    }
    uint64_t now() const { return now_; }
    uint64_t at(size_t frame) const { return at_[frame]; }
    size_t frames() const { return at_.size(); }

private:
    uint64_t now_ = 0;
    std::vector<uint64_t> at_;
};

// The 441 Hz sine of sine_proc at a source time in timeline units.
float sine_at(uint64_t units) {
    const double seconds = static_cast<double>(units) / kRate / kRate;
    return static_cast<float>(0.25 * std::sin(2 * M_PI * kSineFreq * seconds));
}

// Compares the heard frames after the lead-in with the sine the timeline
// says; answers the largest difference and where.
struct Deviation {
    double largest = 0;
    size_t at = 0;
};
Deviation deviation(const std::vector<float> &heard, size_t lead, const Timeline &timeline) {
    Deviation d;
    for (size_t j = 0; j < timeline.frames() && (lead + j) * 2 + 1 < heard.size(); ++j)
        for (int side = 0; side < 2; ++side) {
            const double e = std::fabs(heard[(lead + j) * 2 + side] - sine_at(timeline.at(j)));
            if (e > d.largest) d = {e, j};
        }
    return d;
}

// Every frame's change from the one before stays within what the sine
// makes at the speed the timeline says (no click, no lost frame).
::testing::AssertionResult no_steps(const std::vector<float> &heard, size_t lead, const Timeline &timeline,
                                    double slack) {
    for (size_t j = 1; j + 1 < timeline.frames() && (lead + j) * 2 + 1 < heard.size(); ++j) {
        const double speed = static_cast<double>(timeline.at(j) - timeline.at(j - 1)) / kRate;  // source frames a frame
        const double most = 0.25 * 2 * M_PI * kSineFreq / kRate * speed + slack;
        const double step = std::fabs(heard[(lead + j) * 2] - heard[(lead + j - 1) * 2]);
        if (step > most)
            return ::testing::AssertionFailure() << "frame " << j << " steps by " << step << ", at most " << most;
    }
    return ::testing::AssertionSuccess();
}

TEST_F(Channels, FrequencyChangesPlayEverySourceFrameOnceAtTheRateInForce) {
    Sine sine{kSineFreq};
    DWORD s = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, sine_proc, &sine);
    ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
    auto heard = play_blocks(buffered_ / kBlock);  // queued before it played: silence
    const size_t lead = heard.size() / 2, ahead = buffered_ / kBlock;

    // A change is mixed from the next block on, `ahead` blocks after what is heard now.
    Timeline timeline;
    timeline.blocks(ahead, 44100);
    const struct {
        size_t blocks;  // played before the change
        int freq;
    } changes[] = {{10, 22050}, {10, 66150}, {10, 30011}, {7, 0}};
    double freq = 44100;
    for (const auto &change : changes) {
        heard += play_blocks(change.blocks);
        timeline.blocks(change.blocks, freq);
        ASSERT_TRUE(BASS_ChannelSetAttributes(s, change.freq, -1, -101));
        DWORD now;
        ASSERT_TRUE(BASS_ChannelGetAttributes(s, &now, nullptr, nullptr));
        EXPECT_EQ(now, change.freq ? static_cast<DWORD>(change.freq) : 44100u);
        freq = change.freq ? change.freq : 44100;
    }
    const size_t back = timeline.frames();  // the first frame at the output's rate again
    heard += play_blocks(20);
    timeline.land();
    timeline.blocks(20 - 1 - ahead, 44100);

    const Deviation d = deviation(heard, lead, timeline);
    EXPECT_LT(d.largest, 1e-4) << "at output frame " << d.at;
    EXPECT_EQ(position_frames(s), timeline.now() / kRate) << "the source frames the rates stood for, no more, no less";

    // Back at the output's rate the source frames play as they are.
    Sine reference{kSineFreq};
    std::vector<float> source((timeline.now() / kRate + 1) * 2);
    sine_proc(0, source.data(), static_cast<DWORD>(source.size() * 4), &reference);
    for (size_t j = back + kBlock; j < timeline.frames(); ++j) {
        ASSERT_EQ(timeline.at(j) % kRate, 0u);
        const size_t frame = timeline.at(j) / kRate;
        ASSERT_EQ(heard[(lead + j) * 2], source[frame * 2]) << "output frame " << j;
        ASSERT_EQ(heard[(lead + j) * 2 + 1], source[frame * 2 + 1]) << "output frame " << j;
    }
    BASS_StreamFree(s);
}

TEST_F(Channels, FrequencySlidesMoveMonotonicallyAndArriveOnTime) {
    Sine sine{kSineFreq};
    DWORD s = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, sine_proc, &sine);
    ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
    auto heard = play_blocks(buffered_ / kBlock);
    const size_t lead = heard.size() / 2, ahead = buffered_ / kBlock;
    Timeline timeline;
    timeline.blocks(ahead, 44100);
    heard += play_blocks(6);
    timeline.blocks(6, 44100);

    const struct {
        int to;
        DWORD ms;
        size_t hold;  // blocks played at `to` afterwards
    } slides[] = {{22050, 300, 5}, {88200, 500, 3}, {44100, 250, 10}};
    double freq = 44100;
    for (const auto &slide : slides) {
        SCOPED_TRACE(slide.to);
        const size_t blocks = slide.ms * kRate / 1000 / kBlock;
        ASSERT_TRUE(BASS_ChannelSlideAttributes(s, slide.to, -1, -101, slide.ms));
        DWORD previous = static_cast<DWORD>(freq);
        for (size_t i = 0; i < blocks; ++i) {
            EXPECT_EQ(BASS_ChannelIsSliding(s), static_cast<DWORD>(BASS_SLIDE_FREQ)) << "block " << i;
            heard += play_blocks(1);
            DWORD now;
            ASSERT_TRUE(BASS_ChannelGetAttributes(s, &now, nullptr, nullptr));
            if (slide.to < freq)
                EXPECT_LE(now, previous) << "block " << i;
            else
                EXPECT_GE(now, previous) << "block " << i;
            previous = now;
        }
        EXPECT_EQ(BASS_ChannelIsSliding(s), 0u) << "arrived after " << slide.ms << " ms";
        EXPECT_EQ(previous, static_cast<DWORD>(slide.to));
        timeline.slide(freq, slide.to, blocks);
        freq = slide.to;
        heard += play_blocks(slide.hold);
        if (freq == 44100) timeline.land();
        timeline.blocks(slide.hold - (freq == 44100), freq);
    }
    heard += play_blocks(ahead);

    const Deviation d = deviation(heard, lead, timeline);
    EXPECT_LT(d.largest, 1e-4) << "at output frame " << d.at;
    EXPECT_TRUE(no_steps(heard, lead, timeline, 1e-4));
    EXPECT_EQ(position_frames(s), timeline.now() / kRate);
    BASS_StreamFree(s);
}

TEST_F(Channels, FilesAtOtherRatesPlayAtTheirOwnSpeedAndPitch) {
    for (const auto &[name, rate] : {std::pair{"tone_48k.wav", 48000u}, std::pair{"tone_22k.wav", 22050u}}) {
        SCOPED_TRACE(name);
        DWORD s = BASS_StreamCreateFile(FALSE, fixture(name).c_str(), 0, 0, BASS_SAMPLE_FLOAT);
        ASSERT_NE(s, 0u);
        BASS_CHANNELINFO info;
        ASSERT_TRUE(BASS_ChannelGetInfo(s, &info));
        EXPECT_EQ(info.freq, rate);
        DWORD freq;
        ASSERT_TRUE(BASS_ChannelGetAttributes(s, &freq, nullptr, nullptr));
        EXPECT_EQ(freq, rate);

        ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
        clock_.advance(buffered_);
        const auto heard = clock_.advance(kRate);
        EXPECT_EQ(position_frames(s), rate) << "one second of output plays one second of the file";
        // Left 440 Hz, right 660 Hz, amplitude 0.5, at the output's rate;
        // `from` output frames after the file's first frame (the filter
        // starts from silence, so its first frames are left out).
        auto off_tone = [&](const std::vector<float> &at, size_t begin, size_t end, double from) {
            double largest = 0;
            for (size_t k = begin; k < end; ++k) {
                const double t = (from + k - begin) / kRate;
                largest = std::max(largest, std::fabs(at[k * 2] - 0.5 * std::sin(2 * M_PI * 440 * t)));
                largest = std::max(largest, std::fabs(at[k * 2 + 1] - 0.5 * std::sin(2 * M_PI * 660 * t)));
            }
            return largest;
        };
        EXPECT_LT(off_tone(heard, 64, kRate, 64), 3e-4);

        // From a seek it goes on at the same speed.
        ASSERT_TRUE(BASS_ChannelSetPosition(s, QWORD{rate} / 2 * 8));
        const auto sought = clock_.advance(buffered_ + kRate / 2);
        EXPECT_EQ(position_frames(s), rate);
        EXPECT_LT(off_tone(sought, buffered_ + 64, buffered_ + kRate / 2, kRate / 2 + 64), 3e-4);

        // It is at 1 s of the file now, and ends after exactly 2 s more.
        const auto rest = clock_.advance(3 * kRate);
        EXPECT_EQ(BASS_ChannelIsActive(s), static_cast<DWORD>(BASS_ACTIVE_STOPPED));
        EXPECT_EQ(position_frames(s), 3 * rate);
        const size_t end = 2 * kRate;  // of `rest`
        EXPECT_TRUE(std::any_of(rest.begin() + (end - 20) * 2, rest.begin() + end * 2, [](float v) { return v != 0; }));
        EXPECT_TRUE(std::all_of(rest.begin() + end * 2, rest.end(), [](float v) { return v == 0; }));
        BASS_StreamFree(s);
    }
}

DWORD constant_proc(HSTREAM, void *buffer, DWORD length, void *) {
    std::fill_n(static_cast<float *>(buffer), length / 4, 0.5f);
    return length;
}

TEST_F(Channels, VolumeAndPanMoveFrameByFrameToTheirTargetsOnTime) {
    // A constant source: every heard frame is its gain times 0.5.
    DWORD s = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, constant_proc, nullptr);
    ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
    auto heard = play_blocks(buffered_ / kBlock + 4);
    const size_t start = heard.size() / 2 + buffered_;  // the first frame mixed after the calls
    ASSERT_TRUE(BASS_ChannelSlideAttributes(s, -1, 20, -101, 200));   // volume 1 -> 0.2 over 8820 frames
    ASSERT_TRUE(BASS_ChannelSlideAttributes(s, -1, -1, -100, 300));  // pan 0 -> -1 over 13230 frames
    const size_t volume_frames = 8820, pan_frames = 13230;
    for (size_t i = 0; i < pan_frames / kBlock; ++i) {
        const DWORD expected = (i < volume_frames / kBlock ? BASS_SLIDE_VOL : 0) | BASS_SLIDE_PAN;
        EXPECT_EQ(BASS_ChannelIsSliding(s), expected) << "block " << i;
        heard += play_blocks(1);
    }
    EXPECT_EQ(BASS_ChannelIsSliding(s), 0u);
    DWORD volume;
    int pan;
    ASSERT_TRUE(BASS_ChannelGetAttributes(s, nullptr, &volume, &pan));
    EXPECT_EQ(volume, 20u);
    EXPECT_EQ(pan, -100);

    // Set at once: spread over one block.
    ASSERT_TRUE(BASS_ChannelSetAttributes(s, -1, 100, 0));
    heard += play_blocks(buffered_ / kBlock + 2);

    auto left = [&](size_t f) { return heard[f * 2]; };
    auto right = [&](size_t f) { return heard[f * 2 + 1]; };
    for (size_t f = start - kBlock; f < start; ++f) ASSERT_EQ(left(f), 0.5f);
    for (size_t i = 0; i < pan_frames; ++i) {
        // Frame i has moved i + 1 frames on.
        const double v = 1 + (0.2 - 1) * std::min<double>(i + 1, volume_frames) / volume_frames;
        const double p = -static_cast<double>(i + 1) / pan_frames;
        ASSERT_NEAR(left(start + i), 0.5 * v, 1e-6) << "frame " << i;
        ASSERT_NEAR(right(start + i), 0.5 * v * (1 + p), 1e-6) << "frame " << i;
        if (i > 0) {
            ASSERT_LE(left(start + i), left(start + i - 1));
            ASSERT_LE(right(start + i), right(start + i - 1));
        }
    }
    EXPECT_GT(left(start + volume_frames - 2), 0.1f) << "not there before the time";
    EXPECT_FLOAT_EQ(left(start + volume_frames - 1), 0.1f) << "there after 200 ms";
    EXPECT_GT(right(start + pan_frames - 2), 0.0f);
    EXPECT_EQ(right(start + pan_frames - 1), 0.0f);

    const size_t set = start + pan_frames;
    for (size_t i = 1; i < kBlock; ++i) {
        ASSERT_GE(left(set + i), left(set + i - 1));
        ASSERT_GE(right(set + i), right(set + i - 1));
    }
    EXPECT_LT(left(set), 0.5f);
    for (size_t f = set + kBlock; f < heard.size() / 2; ++f) {
        ASSERT_EQ(left(f), 0.5f) << f - set;
        ASSERT_EQ(right(f), 0.5f) << f - set;
    }
    BASS_StreamFree(s);
}

struct Fired {
    HSYNC sync;
    DWORD channel, data;
    size_t clock;  // frames consumed when the advance that called it returned
};
struct SyncLog {
    std::mutex mutex;
    std::vector<Fired> fired;
    const std::atomic<size_t> *clock = nullptr;
};
void log_sync(HSYNC sync, DWORD channel, DWORD data, void *user) {
    auto *log = static_cast<SyncLog *>(user);
    std::lock_guard lock(log->mutex);
    log->fired.push_back({sync, channel, data, log->clock->load()});
}

TEST_F(Channels, SyncsFireWhenTheirEventIsHeardOrMixedAsOftenAsItHappens) {
    constexpr size_t kAtFree = ~size_t{0};
    const struct {
        const char *what;
        const char *file;  // len_2_5s: 110250 frames; blip: 17640 frames
        bool loop;
        DWORD type;
        size_t at;  // source frame of the event (the length for END)
        int fires;
    } cases[] = {
        {"position", "len_2_5s.wav", false, BASS_SYNC_POS, 44100, 1},
        {"position at mix time", "len_2_5s.wav", false, BASS_SYNC_POS | BASS_SYNC_MIXTIME, 44100, 1},
        {"position, each pass of a loop", "blip.wav", true, BASS_SYNC_POS, 8820, 3},
        {"position at the loop point, each pass", "blip.wav", true, BASS_SYNC_POS, 0, 3},
        {"position, once, looping", "blip.wav", true, BASS_SYNC_POS | BASS_SYNC_ONETIME, 8820, 1},
        {"position, once at mix time, looping", "blip.wav", true,
         BASS_SYNC_POS | BASS_SYNC_ONETIME | BASS_SYNC_MIXTIME, 8820, 1},
        {"end", "len_2_5s.wav", false, BASS_SYNC_END, 110250, 1},
        {"end at mix time", "len_2_5s.wav", false, BASS_SYNC_END | BASS_SYNC_MIXTIME, 110250, 1},
        // Metadata comes only from internet radio, which this engine does not open.
        {"meta", "len_2_5s.wav", false, BASS_SYNC_META, 0, 0},
        {"free", "len_2_5s.wav", false, BASS_SYNC_FREE, kAtFree, 1},
        {"free at mix time", "len_2_5s.wav", false, BASS_SYNC_FREE | BASS_SYNC_MIXTIME, kAtFree, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const DWORD flags = BASS_SAMPLE_FLOAT | (c.loop ? BASS_SAMPLE_LOOP : 0);
        DWORD s = BASS_StreamCreateFile(FALSE, fixture(c.file).c_str(), 0, 0, flags);
        ASSERT_NE(s, 0u);
        const size_t length = BASS_ChannelGetLength(s) / 8;
        SyncLog log;
        log.clock = &consumed_;
        const bool position = (c.type & ~(BASS_SYNC_MIXTIME | BASS_SYNC_ONETIME)) == BASS_SYNC_POS;
        const HSYNC sync = BASS_ChannelSetSync(s, c.type, position ? QWORD{c.at} * 8 : 0, log_sync, &log);
        ASSERT_NE(sync, 0u);
        const size_t played_at = consumed_ + buffered_;  // the clock at which its first frame is heard
        ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
        play_blocks((buffered_ + (c.loop ? 48510 : 132300)) / kBlock);
        if (c.at == kAtFree) {
            std::lock_guard lock(log.mutex);
            EXPECT_TRUE(log.fired.empty()) << "before it was freed";
        }
        const size_t before = consumed_;
        consumed_ = kAtFree;
        ASSERT_TRUE(BASS_StreamFree(s));
        consumed_ = before;
        play_blocks(10);  // nothing more after the free

        std::lock_guard lock(log.mutex);
        ASSERT_EQ(log.fired.size(), static_cast<size_t>(c.fires));
        for (size_t i = 0; i < log.fired.size(); ++i) {
            const Fired &f = log.fired[i];
            EXPECT_EQ(f.sync, sync);
            EXPECT_EQ(f.channel, s);
            EXPECT_EQ(f.data, 0u);
            if (c.at == kAtFree) {
                EXPECT_EQ(f.clock, kAtFree) << "during BASS_StreamFree";
                continue;
            }
            const size_t heard = played_at + c.at + i * length;  // the clock at which the event is heard
            if (c.type & BASS_SYNC_MIXTIME) {
                EXPECT_GT(f.clock + buffered_, heard) << "fired " << i << ": when the block holding it was mixed";
                EXPECT_LE(f.clock + buffered_, heard + kBlock) << "fired " << i;
            } else {
                EXPECT_GE(f.clock, heard) << "fired " << i << ": once it is heard";
                EXPECT_LT(f.clock, heard + kBlock) << "fired " << i;
            }
        }
    }
}

TEST_F(Channels, LinkedChannelsStartPauseAndStopTogether) {
    Sine first_sine{441}, second_sine{882};
    DWORD first = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, sine_proc, &first_sine);
    DWORD second = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, sine_proc, &second_sine);
    ASSERT_TRUE(BASS_ChannelSetLink(first, second));
    auto state = [](DWORD c) { return BASS_ChannelIsActive(c); };

    ASSERT_TRUE(BASS_ChannelPlay(first, FALSE));
    EXPECT_EQ(state(second), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
    auto heard = play_blocks(buffered_ / kBlock + 10);
    EXPECT_EQ(position_frames(first), 10 * kBlock);
    EXPECT_EQ(position_frames(second), 10 * kBlock) << "started in the same block";
    // Both are heard from the same frame: the sum of two sines from phase 0.
    for (size_t k = buffered_; k < buffered_ + 10 * kBlock; ++k) {
        const double t = static_cast<double>(k - buffered_) / kRate;
        ASSERT_NEAR(heard[k * 2], 0.25 * (std::sin(2 * M_PI * 441 * t) + std::sin(2 * M_PI * 882 * t)), 1e-5) << k;
    }

    ASSERT_TRUE(BASS_ChannelPause(first));
    EXPECT_EQ(state(second), static_cast<DWORD>(BASS_ACTIVE_PAUSED));
    play_blocks(buffered_ / kBlock + 5);
    const QWORD paused_at = position_frames(first);
    EXPECT_EQ(position_frames(second), paused_at);
    play_blocks(5);
    EXPECT_EQ(position_frames(second), paused_at) << "still paused";

    ASSERT_TRUE(BASS_ChannelPlay(first, FALSE));
    EXPECT_EQ(state(second), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
    play_blocks(buffered_ / kBlock + 3);
    EXPECT_EQ(position_frames(first), paused_at + 3 * kBlock);
    EXPECT_EQ(position_frames(second), paused_at + 3 * kBlock) << "resumed in the same block";

    ASSERT_TRUE(BASS_ChannelStop(first));
    EXPECT_EQ(state(second), static_cast<DWORD>(BASS_ACTIVE_STOPPED));

    // A link goes one way, and is gone once removed.
    ASSERT_TRUE(BASS_ChannelPlay(second, FALSE));
    EXPECT_EQ(state(first), static_cast<DWORD>(BASS_ACTIVE_STOPPED));
    ASSERT_TRUE(BASS_ChannelStop(second));
    ASSERT_TRUE(BASS_ChannelRemoveLink(first, second));
    ASSERT_TRUE(BASS_ChannelPlay(first, FALSE));
    EXPECT_EQ(state(second), static_cast<DWORD>(BASS_ACTIVE_STOPPED));
    BASS_StreamFree(first);
    BASS_StreamFree(second);
}

TEST(FreeingTheDevice, CallsTheFreeSyncOfEveryChannelOnce) {
    tw_manual_clock(TRUE);
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
    tw_manual_clock(FALSE);
    std::atomic<size_t> marker{0};
    SyncLog log;
    log.clock = &marker;
    Sine sine{441};
    const DWORD playing = BASS_StreamCreateFile(FALSE, fixture("len_2_5s.wav").c_str(), 0, 0, 0);
    const DWORD paused = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, sine_proc, &sine);
    const DWORD decoding = BASS_StreamCreateFile(FALSE, fixture("tone_s16.wav").c_str(), 0, 0, BASS_STREAM_DECODE);
    const DWORD module = BASS_MusicLoad(FALSE, fixture("gen.xm").c_str(), 0, 0, 0, 0);
    const DWORD channels[] = {playing, paused, decoding, module};
    std::vector<HSYNC> frees;
    for (DWORD c : channels) {
        ASSERT_NE(c, 0u);
        frees.push_back(BASS_ChannelSetSync(c, BASS_SYNC_FREE, 0, log_sync, &log));
        ASSERT_NE(frees.back(), 0u);
    }
    frees.push_back(BASS_ChannelSetSync(playing, BASS_SYNC_FREE | BASS_SYNC_MIXTIME, 0, log_sync, &log));
    ASSERT_NE(BASS_ChannelSetSync(playing, BASS_SYNC_END, 0, log_sync, &log), 0u);
    ASSERT_TRUE(BASS_ChannelPlay(playing, FALSE));
    ASSERT_TRUE(BASS_ChannelPlay(paused, FALSE));
    ASSERT_TRUE(BASS_ChannelPlay(module, FALSE));
    ASSERT_NE(tw_clock_advance(4410, nullptr), static_cast<DWORD>(-1));
    ASSERT_TRUE(BASS_ChannelPause(paused));
    ASSERT_NE(tw_clock_advance(4410, nullptr), static_cast<DWORD>(-1));
    std::vector<float> some(1000);
    ASSERT_NE(BASS_ChannelGetData(decoding, some.data(), 4000), static_cast<DWORD>(-1));

    marker = 1;
    ASSERT_TRUE(BASS_Free());
    marker = 2;
    std::lock_guard lock(log.mutex);
    ASSERT_EQ(log.fired.size(), frees.size()) << "each once, and nothing else";
    for (const Fired &f : log.fired) {
        EXPECT_NE(std::find(frees.begin(), frees.end(), f.sync), frees.end());
        EXPECT_EQ(f.clock, 1u) << "while BASS_Free ran";
    }
    for (HSYNC sync : frees)
        EXPECT_EQ(std::count_if(log.fired.begin(), log.fired.end(), [&](const Fired &f) { return f.sync == sync; }), 1);
}

}  // namespace
