// The video window's small rules, as tables.
#include "video_rules.h"

#include <gtest/gtest.h>

namespace {

// opens_dvd accepts a VIDEO_TS folder or an .IFO file, in either letter case, but not a VOB or a
// file whose name only starts with VIDEO_TS; file_name_part keeps the last part of a path and
// leaves a bare name as it is.
TEST(VideoRules, DvdChoicesAndShownNames) {
    const struct {
        const char *path;
        bool dvd;
        const char *name;
    } cases[] = {{"/media/disc/VIDEO_TS", true, "VIDEO_TS"},
                 {"/media/disc/video_ts", true, "video_ts"},
                 {"/media/disc/VIDEO_TS/VTS_01_0.IFO", true, "VTS_01_0.IFO"},
                 {"/media/disc/VIDEO_TS/vts_01_0.ifo", true, "vts_01_0.ifo"},
                 {"/media/disc/VIDEO_TS/VTS_01_1.VOB", false, "VTS_01_1.VOB"},
                 {"/home/me/VIDEO_TS.mp4", false, "VIDEO_TS.mp4"},
                 {"clip.avi", false, "clip.avi"}};
    for (const auto &c : cases) {
        EXPECT_EQ(opens_dvd(c.path), c.dvd) << c.path;
        EXPECT_EQ(file_name_part(c.path).toStdString(), c.name);
    }
}

TEST(VideoRules, TheFilterListsTheUsualKindsAndTheNewOnesFirst) {
    // The filter alternates labels and pattern lists, so an odd count would leave a label without
    // patterns; the first label keeps its trailing space.
    const QStringList groups = video_file_filter().split('|');
    ASSERT_EQ(groups.size() % 2, 0);
    EXPECT_EQ(groups[0], "Local Video Files ");
    for (const char *kind : {"*.avi", "*.ifo", "*.divx", "*.mkv", "*.webm", "*.ogv", "*.m4v", "*.ts"})
        EXPECT_TRUE(groups[1].split(';').contains(kind)) << kind;
    EXPECT_EQ(groups.last(), "*.mov");
}

// Each float is truncated toward zero, so -1.5 becomes -1, 2.7 becomes 2 and -1.2 becomes -1; the
// first three fields become the minimum, maximum and value.
TEST(VideoRules, ARangeBecomesItsSliderByTruncation) {
    using video::ProcAmpRange;
    const struct {
        std::optional<ProcAmpRange> range;
        SliderSetting slider;
    } cases[] = {
        {ProcAmpRange{0.0f, 10.0f, 1.0f, 0.1f}, {0, 10, 1, true}},
        {ProcAmpRange{-100, 100, 0, 1}, {-100, 100, 0, true}},
        {ProcAmpRange{-0.9f, 0.9f, 0.5f, 0.1f}, {0, 0, 0, false}},  // both bounds truncate to 0
        {ProcAmpRange{-1.5f, 2.7f, -1.2f, 0.1f}, {-1, 2, -1, true}},
        {std::nullopt, {0, 0, 0, false}},
    };
    // A disabled slider reads 0..0 at 0, whether the range is missing or collapses when truncated.
    for (const auto &c : cases) {
        const SliderSetting got = slider_from_range(c.range);
        EXPECT_EQ(got, c.slider) << got.minimum << ".." << got.maximum << " at " << got.value
                                 << (got.enabled ? "" : ", off");
    }
}

TEST(VideoRules, DvdTimesShowHoursThenTwoDigitMinutesAndSeconds) {
    // Hours are unpadded; minutes and seconds always take two digits.
    EXPECT_EQ(dvd_time_text(1, 2, 3), "1:02:03");
    EXPECT_EQ(dvd_time_text(0, 5, 7), "0:05:07");
    EXPECT_EQ(dvd_time_text(12, 0, 0), "12:00:00");
}

// The DVD picture's seven settings become picture-control values; sharpness and gamma change nothing.
TEST(VideoRules, DvdColourSettingsBecomePictureControls) {
    // In the table, brightness 750 gives 0 and 1750 gives 10, contrast and saturation of 10000
    // give 100, and hue passes through unchanged.
    const struct {
        DvdColorSettings settings;
        float brightness, contrast, hue, saturation;
    } cases[] = {
        {{}, 0, 100, 0, 100},  // the defaults are neutral
        {{1750, 5000, -90, 20000, 5, 1, true}, 10, 50, -90, 200},
        {{750, 10000, 0, 10000, 5, 1, false}, 0, 100, 0, 0},   // colour off is grey
        {{750, 10000, 0, 10000, 9, 3, true}, 0, 100, 0, 100},  // sharpness and gamma
    };
    for (const auto &c : cases) {
        const DvdBalance b = dvd_balance(c.settings);
        // EXPECT_FLOAT_EQ allows only a few units in the last place, so each value must come out
        // as the table gives it, not merely close.
        EXPECT_FLOAT_EQ(b.brightness, c.brightness);
        EXPECT_FLOAT_EQ(b.contrast, c.contrast);
        EXPECT_FLOAT_EQ(b.hue, c.hue);
        EXPECT_FLOAT_EQ(b.saturation, c.saturation);
    }
}

}  // namespace
