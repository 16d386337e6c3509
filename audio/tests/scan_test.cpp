// The waveform scan on the real engine's decoding channels: what each cell
// holds, where the scan ends, and the scan thread beside a reader of the
// cells (as the GUI's drawing reads them), under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "dynamic_bass.h"
#include "sound_check.h"
#include "waveform_scan.h"

namespace {

constexpr int kColumns = 395;

class Scan : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadAudioLibrary(TONEWELL_ENGINE));
        ASSERT_TRUE(bass::BASS_Init(0, 44100, 0, nullptr, nullptr));  // decoding only: no sound device
    }
    void TearDown() override { UnloadAudioLibrary(); }

    static DWORD open(const char *name) {
        const DWORD channel =
            bass::BASS_StreamCreateFile(FALSE, fixture(name).c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        EXPECT_NE(channel, 0u) << name;
        return channel;
    }
    // The gauge's column size rule for a channel with this length.
    static uint32_t column_bytes(DWORD channel, QWORD length) {
        return static_cast<uint32_t>(std::max<QWORD>(length / kColumns, bass::BASS_ChannelSeconds2Bytes(channel, 0.02)));
    }
    // Runs a scan thread on `channel` while this thread reads every cell
    // over and over; answers when the scan ended.
    static void scan_reading_beside(DWORD channel, const std::shared_ptr<GaugePeaks> &peaks) {
        TScanThread scan(channel, peaks);
        // A cell read while it is written holds a level (0 and up) or the
        // failed reading (-1), never anything else.
        int16_t lowest = 0;
        while (!scan.finished())
            for (int i = 0; i < peaks->columns(); ++i) lowest = std::min({lowest, peaks->left(i), peaks->right(i)});
        EXPECT_GE(lowest, -1);
    }
    static bool freed(DWORD channel) {
        return bass::BASS_ChannelIsActive(channel) == BASS_ACTIVE_STOPPED && bass::BASS_ErrorGetCode() == BASS_ERROR_HANDLE;
    }
};

// A 4 s file at 20 ms a column: cells 1 to 200 hold its levels (left at
// 0.8 of full scale, right at 0.4), the rest and cell 0 stay as they were,
// and the scan frees its channel.
TEST_F(Scan, FillsOneCellPerColumnFromCellOneAndFreesItsChannel) {
    const DWORD channel = open("gauge_4s.wav");
    auto peaks = std::make_shared<GaugePeaks>(kColumns);
    peaks->store(300, 1234, 1234);  // a previous file's peak, past this file's end
    peaks->ColumnBytes = column_bytes(channel, bass::BASS_ChannelGetLength(channel));
    ASSERT_EQ(peaks->ColumnBytes, 44100 / 50 * 8u);
    scan_reading_beside(channel, peaks);

    EXPECT_EQ(peaks->left(0), 0);
    for (int i = 1; i <= 200; ++i) {
        ASSERT_NEAR(peaks->left(i), 0.8 * 32768, 300) << "column " << i;
        ASSERT_NEAR(peaks->right(i), 0.4 * 32768, 300) << "column " << i;
    }
    // One more cell holds the failed reading past the end of the data.
    EXPECT_EQ(peaks->left(201), -1);
    EXPECT_EQ(peaks->left(202), 0);
    EXPECT_EQ(peaks->left(300), 1234);
    EXPECT_TRUE(freed(channel));
}

// A file longer than the gauge: the scan ends at the right edge, every
// cell but 0 written.
TEST_F(Scan, EndsAtTheRightEdge) {
    const DWORD channel = open("len_10s.wav");
    auto peaks = std::make_shared<GaugePeaks>(kColumns);
    peaks->ColumnBytes = column_bytes(channel, bass::BASS_ChannelGetLength(channel));
    scan_reading_beside(channel, peaks);
    for (int i = 1; i < kColumns; ++i) ASSERT_NEAR(peaks->left(i), 0.5 * 32768, 300) << "column " << i;
    EXPECT_TRUE(freed(channel));
}

// Every other way a scan ends: shutdown (abort, or no gauge any more), its
// channel freed under it (a newer file), and no channel at all (a CD track).
TEST_F(Scan, EndsPromptlyWhenAbortedOrItsChannelIsGone) {
    using namespace std::chrono;
    enum class End { Abort, NoGauge, ChannelFreed, NoChannel };
    for (End end : {End::Abort, End::NoGauge, End::ChannelFreed, End::NoChannel}) {
        SCOPED_TRACE(static_cast<int>(end));
        const DWORD channel = end == End::NoChannel ? 0 : open("long_10min.mp3");
        auto peaks = std::make_shared<GaugePeaks>(kColumns);
        peaks->ColumnBytes = end == End::NoChannel ? 1764 : column_bytes(channel, 600 * 44100 * 8ull);
        {
            TScanThread scan(channel, peaks);
            std::this_thread::sleep_for(milliseconds(100));
            const auto asked = steady_clock::now();
            switch (end) {
            case End::Abort: peaks->ScanAbort = true; break;
            case End::NoGauge: peaks->ColumnBytes = 0; break;
            case End::ChannelFreed: bass::BASS_StreamFree(channel); break;
            case End::NoChannel: break;
            }
            while (!scan.finished() && steady_clock::now() - asked < seconds(5))
                std::this_thread::sleep_for(milliseconds(1));
            EXPECT_TRUE(scan.finished());
        }
        if (end == End::NoChannel) {
            EXPECT_EQ(peaks->left(1), -1) << "the failed reading";
            EXPECT_EQ(peaks->right(1), -1);
            EXPECT_EQ(peaks->left(2), 0);
        }
        if (channel) EXPECT_TRUE(freed(channel));
    }
}

TEST(GaugePeaks, CellsKeepLevelsAsSigned16Bit) {
    GaugePeaks peaks(4);
    const std::tuple<uint16_t, int16_t> cases[] = {{0, 0}, {1, 1}, {32767, 32767}, {32768, 32767}, {0xFFFF, -1}};
    for (auto [level, cell] : cases) {
        peaks.store(1, level, level);
        EXPECT_EQ(peaks.left(1), cell) << level;
        EXPECT_EQ(peaks.right(1), cell) << level;
    }
    EXPECT_EQ(peaks.left(0), 0);
}

}  // namespace
