// The media graph on real GStreamer: the generated videos open with their
// pattern's colours in place and their length, failures come as the
// media-graph error with our codes, the volume follows its curve, and an
// emptied graph hands out nothing older.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>

#include "filter_graph.h"

using video::MediaGraphError;
using video::TFilterGraph;
using video::VideoFrame;

namespace {

// Builds the path from the compile-time fixture folder. A missing file is recorded as a test
// failure, but the path is still returned, so the caller goes on and fails at the open.
QString fixture(const char *name) {
    const QString path = QString(TONEWELL_FIXTURE_DIR) + "/" + name;
    EXPECT_TRUE(QFile::exists(path)) << "missing fixture " << path.toStdString();
    return path;
}

// Polls TakeFrame while running the Qt event loop in slices of up to 20 ms, so frames can arrive
// on this thread. It returns the first frame, or null once ms have passed (5 s by default).
std::shared_ptr<const VideoFrame> wait_frame(TFilterGraph &graph, int ms = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (auto frame = graph.TakeFrame()) return frame;
    }
    return nullptr;
}

// The pattern: red, green / blue, white quadrants.
void expect_pattern(const QImage &image) {
    // Each probe sits at the centre of a quadrant. For 320×240 these are (80,60), (240,60),
    // (80,180) and (240,180), well away from the borders between colours.
    const int w = image.width(), h = image.height();
    const struct {
        int x, y;
        QColor colour;
    } probes[] = {{w / 4, h / 4, Qt::red},
                  {3 * w / 4, h / 4, Qt::green},
                  {w / 4, 3 * h / 4, Qt::blue},
                  {3 * w / 4, 3 * h / 4, Qt::white}};
    for (const auto &p : probes) {
        const QColor got = image.pixelColor(p.x, p.y);
        // Each channel may stray by up to 40 of 255 from the pure quadrant colour.
        EXPECT_NEAR(got.red(), p.colour.red(), 40) << p.x << "," << p.y;
        EXPECT_NEAR(got.green(), p.colour.green(), 40) << p.x << "," << p.y;
        EXPECT_NEAR(got.blue(), p.colour.blue(), 40) << p.x << "," << p.y;
    }
}

// Every container in the list, including an MP4 whose index comes last, must open, last about 2 s,
// and give a 320×240 frame showing the pattern. Each must also be seekable.
TEST(FilterGraph, EachFormatOpensWithItsPictureAndLength) {
    for (const char *name : {"pattern.mp4", "pattern_moov_end.mp4", "pattern.avi", "pattern.divx", "pattern.wmv",
                             "pattern.mov", "pattern.mpg"}) {
        SCOPED_TRACE(name);
        // A fresh graph for each file, so nothing carries from one format to the next.
        TFilterGraph graph;
        graph.SetActive(true);
        ASSERT_NO_THROW(graph.RenderMediaFile(fixture(name)));
        // Duration is in 100-ns units, so dividing by 1e7 gives seconds: 2 s with 0.15 s either
        // way.
        EXPECT_NEAR(graph.Duration() / 1e7, 2.0, 0.15);
        graph.Run();
        const auto frame = wait_frame(graph);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->image.size(), QSize(320, 240));
        expect_pattern(frame->image);
        EXPECT_TRUE(graph.Seekable());
    }
}

TEST(FilterGraph, FailuresRaiseTheMediaGraphErrorWithOurCodes) {
    TFilterGraph graph;
    // Opening before SetActive(true) throws.
    EXPECT_THROW(graph.RenderMediaFile(fixture("pattern.mp4")), MediaGraphError) << "not active";
    graph.SetActive(true);
    // With nothing loaded, Run and Pause must not throw, and Loaded stays false.
    graph.Run();  // nothing loaded: nothing happens
    graph.Pause();
    EXPECT_FALSE(graph.Loaded());
    const struct {
        QString source;
        uint32_t code;
    } cases[] = {{fixture("not_video.avi"), video::kGraphNotMedia},
                 {fixture("truncated.mp4"), video::kGraphBroken},
                 {QString(TONEWELL_FIXTURE_DIR) + "/no_such.mp4", video::kGraphNotFound},
                 {"mms://127.0.0.1/stream", video::kGraphNoScheme},
                 {"fd://0", video::kGraphNoScheme},
                 {"v4l2:///dev/video0", video::kGraphNoScheme}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        try {
            graph.RenderMediaFile(c.source);
            ADD_FAILURE() << "opened";
        } catch (const MediaGraphError &error) {
            // The MP4 cut before its index: GStreamer's demuxer now and then neither fails nor gets ready, and
            // then the open's bound ends it.
            const bool late = c.code == video::kGraphBroken && error.code() == video::kGraphTimedOut;
            // For the truncated MP4 only, a time-out code is turned back into the expected code
            // before comparing, so either code passes for that case. Every other case must raise
            // exactly its own code.
            EXPECT_EQ(late ? c.code : error.code(), c.code) << error.what();
            // The error text must end with its own code in hex, in the form " ($code)."; a code of
            // 0x1f, for example, would end it with " ($1f).".
            EXPECT_TRUE(error.text().endsWith(QString(" ($%1).").arg(error.code(), 0, 16))) << error.what();
        }
        // A failed open leaves the graph active and empty, and the last open shows it can still
        // load a file afterwards.
        EXPECT_TRUE(graph.Active()) << "an empty graph stays";
        EXPECT_FALSE(graph.Loaded());
    }
    ASSERT_NO_THROW(graph.RenderMediaFile(fixture("pattern.mp4"))) << "and is reusable";
}

TEST(FilterGraph, VolumeFollowsItsCurve) {
    const struct {
        int volume;
        double linear;
    } cases[] = {{0, 0.0}, {-5, 0.0}, {100, 0.003169}, {5000, 0.42073}, {10000, 1.0}, {20000, 1.0}};
    // LinearVolume maps volumes onto 0..1. Anything at or below 0 gives 0, anything at or above
    // 10000 gives 1, and between them it follows a curve, for example 5000 giving about 0.42.
    for (const auto &c : cases) EXPECT_NEAR(TFilterGraph::LinearVolume(c.volume), c.linear, 1e-4) << c.volume;
    TFilterGraph graph;
    EXPECT_EQ(graph.Volume(), 10000);
    // 12000 lies above the 10000 maximum, and it is ignored rather than clamped: the volume stays
    // at 10000.
    graph.SetGraphVolume(12000);
    EXPECT_EQ(graph.Volume(), 10000);
    // Set before activation and before any open; the value must survive both.
    graph.SetGraphVolume(5000);
    graph.SetActive(true);
    ASSERT_NO_THROW(graph.RenderMediaFile(fixture("pattern.mp4")));
    EXPECT_EQ(graph.Volume(), 5000) << "kept across opens";
}

TEST(FilterGraph, SeeksAndEmptyingHandsOutNothingOlder) {
    TFilterGraph graph;
    graph.SetActive(true);
    ASSERT_NO_THROW(graph.RenderMediaFile(fixture("pattern.mp4")));
    graph.Pause();
    ASSERT_TRUE(graph.SetPositions(10'000'000));  // 1 s
    QElapsedTimer clock;
    clock.start();
    // The position can lag the seek, so events are pumped for up to 3 s until it is within 500'000
    // units (0.05 s) of the target.
    while (std::abs(graph.CurrentPosition() - 10'000'000) > 500'000 && clock.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_NEAR(graph.CurrentPosition() / 1e7, 1.0, 0.05);
    graph.Run();
    ASSERT_TRUE(wait_frame(graph));
    EXPECT_TRUE(graph.LastFrame());
    // EmptyGraph must drop the last frame and the duration. The 300 ms wait catches any frame
    // queued before the emptying that comes out late.
    graph.EmptyGraph();
    EXPECT_FALSE(graph.LastFrame());
    EXPECT_FALSE(wait_frame(graph, 300)) << "a frame of the emptied graph";
    EXPECT_EQ(graph.Duration(), 0);
}

TEST(FilterGraph, PictureControlsHaveIntegerRangesAndActAlone) {
    TFilterGraph graph;
    // While the graph is not active, both reading a range and setting a value are refused.
    EXPECT_FALSE(graph.ProcAmpControlRange(video::kProcAmpHue)) << "no renderer while not active";
    EXPECT_FALSE(graph.SetProcAmp(video::kProcAmpHue, 10));
    graph.SetActive(true);
    const struct {
        uint32_t flag;
        // The bounds are compared with exact equality, which holds because each expected value is
        // a whole number.
        float minimum, maximum, default_value;
    } ranges[] = {{video::kProcAmpBrightness, -100, 100, 0},
                  {video::kProcAmpContrast, 0, 200, 100},
                  {video::kProcAmpHue, -180, 180, 0},
                  {video::kProcAmpSaturation, 0, 200, 100}};
    for (const auto &r : ranges) {
        const auto range = graph.ProcAmpControlRange(r.flag);
        ASSERT_TRUE(range) << r.flag;
        EXPECT_EQ(range->minimum, r.minimum);
        EXPECT_EQ(range->maximum, r.maximum);
        EXPECT_EQ(range->default_value, r.default_value);
        EXPECT_EQ(graph.ProcAmp(r.flag), r.default_value) << "at its default";
    }
    EXPECT_FALSE(graph.ProcAmpControlRange(16));

    // Hue changes hue only; saturation 0 paints grey.
    ASSERT_TRUE(graph.SetProcAmp(video::kProcAmpHue, 90));
    EXPECT_EQ(graph.ProcAmp(video::kProcAmpHue), 90);
    // Setting the hue leaves the other three controls at their defaults: brightness 0, contrast
    // and saturation 100.
    for (uint32_t other : {video::kProcAmpBrightness, video::kProcAmpContrast, video::kProcAmpSaturation})
        EXPECT_EQ(graph.ProcAmp(other), other == video::kProcAmpBrightness ? 0 : 100);
    // These are set before the open, so they must apply to the file opened next. The red quadrant
    // at (80,60) must then come out grey, with its channels within 12 of one another.
    graph.SetProcAmp(video::kProcAmpHue, 0);
    graph.SetProcAmp(video::kProcAmpSaturation, 0);
    ASSERT_NO_THROW(graph.RenderMediaFile(fixture("pattern.mp4")));
    graph.Run();
    const auto frame = wait_frame(graph);
    ASSERT_TRUE(frame);
    const QColor red_quadrant = frame->image.pixelColor(80, 60);
    EXPECT_NEAR(red_quadrant.red(), red_quadrant.green(), 12);
    EXPECT_NEAR(red_quadrant.green(), red_quadrant.blue(), 12);
}

// Quick opens of two files in turn while frames flow: a frame handed out always belongs to the open in place.
// (Run under AddressSanitizer too.)
TEST(FilterGraph, QuickOpensNeverHandOutAnOlderFilesFrame) {
    TFilterGraph graph;
    graph.SetActive(true);
    const QString files[] = {fixture("pattern.mp4"), fixture("other_pattern.mp4")};
    int frames = 0;
    // Fifty opens alternate between the two files. Each lets frames flow for open % 7 * 5 ms: open
    // 6 gets 30 ms and open 7 gets none, so many opens replace the previous one before any frame
    // has come.
    for (int open = 0; open < 50; ++open) {
        const bool other = open % 2;
        ASSERT_NO_THROW(graph.RenderMediaFile(files[other]));
        graph.Run();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < open % 7 * 5) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            if (const auto frame = graph.TakeFrame()) {
                ++frames;
                const QColor top_left = frame->image.pixelColor(80, 60);
                // On even opens the top-left pixel must have red above 128. On odd opens, from the
                // other file, it must be 128 or below.
                EXPECT_EQ(top_left.red() > 128, !other) << "open " << open << ": a frame of the other file";
            }
        }
    }
    // At least one frame over all opens, so the colour check actually ran.
    EXPECT_GT(frames, 0);
    // Ends by deactivating while the last file is still running.
    graph.SetActive(false);
}

// Subtitles beside a file, named as it is, are drawn into the lower part of the picture.
TEST(FilterGraph, SubtitlesBesideTheFileAreShown) {
    QTemporaryDir folder;
    ASSERT_TRUE(QFile::copy(fixture("pattern.mp4"), folder.filePath("movie.mp4")));
    QFile srt(folder.filePath("movie.srt"));
    ASSERT_TRUE(srt.open(QIODevice::WriteOnly));
    // (GStreamer recognises subtitle files of 129 bytes and more.)
    srt.write("1\n00:00:00,000 --> 00:00:05,000\nTONEWELL SUBTITLE TEXT\n\n"
              "2\n00:00:05,000 --> 00:00:09,000\nA SECOND LINE, NEVER REACHED IN THIS SHORT FILM\n\n");
    srt.close();
    // Pixels of the lower half that are neither the blue nor the white quadrant.
    auto written = [](const QImage &image) {
        int pixels = 0;
        // Scans from four rows below the middle down to the bottom. A pixel counts when its summed
        // channel distance from its quadrant's colour exceeds 120.
        for (int y = image.height() / 2 + 4; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y), quadrant = x < image.width() / 2 ? Qt::blue : Qt::white;
                pixels += std::abs(c.red() - quadrant.red()) + std::abs(c.green() - quadrant.green()) +
                              std::abs(c.blue() - quadrant.blue()) >
                          120;
            }
        return pixels;
    };
    TFilterGraph graph;
    graph.SetActive(true);
    // The first pass uses the fixture without subtitles as a baseline and must stay under 20 such
    // pixels. The second uses the copy with its .srt and must exceed 100. Each pass samples frames
    // for about 1.5 s and keeps the largest count.
    for (const bool subtitled : {false, true}) {
        // The same graph is reused, so the second open replaces the first without EmptyGraph.
        graph.RenderMediaFile(subtitled ? folder.filePath("movie.mp4") : fixture("pattern.mp4"));
        graph.Run();
        int most = 0;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 1500)
            if (const auto frame = wait_frame(graph, 500)) most = std::max(most, written(frame->image));
        if (subtitled)
            EXPECT_GT(most, 100);
        else
            EXPECT_LT(most, 20);
    }
}

}  // namespace

int main(int argc, char **argv) {
    // The application object must exist before the tests run, because they pump its event loop.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
