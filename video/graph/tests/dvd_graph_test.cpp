// The media graph's DVD mode on a disc authored at test time (dvd/: a title
// menu, title 1 = red, lime, blue chapters of 3 s at 440 Hz running on into
// title 2 = yellow, cyan, magenta, white chapters of 6 s at 880 Hz, a root
// menu for title 1's chapters; dvd_other/: one grey title): finding the
// volume, menus by mouse, chapters, speed, frame step and the bookmark's
// place.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "dvd_volume.h"
#include "filter_graph.h"
#include "sound_check.h"

using video::DvdMenu;
using video::DvdRenderStatus;
using video::TFilterGraph;

namespace {

QString disc(const char *name = "dvd") {
    return QString::fromStdString(fixture(std::string(name) + "/VIDEO_TS/VIDEO_TS.IFO"));
}

bool wait_until(const std::function<bool()> &done, int ms = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

struct Disc {
    TFilterGraph graph;
    QColor centre;  // of the newest frame
    int frames = 0;

    Disc() {
        graph.SetMode(video::GraphMode::Dvd);
        graph.SetActive(true);
        QObject::connect(&graph, &TFilterGraph::frameReady, [this] {
            if (auto frame = graph.TakeFrame()) {
                centre = frame->image.pixelColor(frame->image.width() / 2, frame->image.height() / 2);
                ++frames;
            }
        });
    }
    void start(const QString &path = disc()) {
        DvdRenderStatus status;
        ASSERT_EQ(graph.RenderDvdVolume(status, path, 1), video::kDvdRendered) << graph.DvdRenderError().toStdString();
        graph.Run();
        ASSERT_TRUE(shows(QColor(0x20, 0x20, 0x60))) << "the title menu";
    }
    bool shows(QColor colour, int ms = 5000) {
        return wait_until(
            [&] {
                return std::abs(centre.red() - colour.red()) < 40 && std::abs(centre.green() - colour.green()) < 40 &&
                       std::abs(centre.blue() - colour.blue()) < 40;
            },
            ms);
    }
    bool at(int title, int chapter, int ms = 5000) {
        return wait_until([&] { return graph.DvdTitle() == title && graph.DvdChapter() == chapter; }, ms);
    }
    double seconds() const { return graph.CurrentPosition() / 1e7; }
    // Clicks a button of the waiting menu until the disc leaves it: a still menu takes its buttons a moment after its
    // picture shows.
    void click(QPointF button) {
        for (int i = 0; i < 10 && graph.DvdTitle() == 0; ++i) {
            graph.SelectAtPosition(button);
            graph.ActivateAtPosition(button);
            wait_until([&] { return graph.DvdTitle() != 0; }, 300);
        }
    }
    // The title menu's buttons: title 1 at (200, 250), title 2 at (520, 250).
    void choose_title(int title) { click(QPointF(title == 1 ? 200 : 520, 250)); }
};

TEST(DvdGraph, TheVolumeIsFoundOrWhyNotIsSaid) {
    const QString folder = QFileInfo(disc()).absolutePath();
    QTemporaryDir empty;
    const struct {
        QString path;
        QStringList drives;  // what the system offers when no path is given
        uint32_t result;
        bool invalid, unknown;
    } cases[] = {
        {disc(), {}, video::kDvdRendered, false, false},
        {folder, {}, video::kDvdRendered, false, false},                            // VIDEO_TS itself
        {QFileInfo(folder).absolutePath(), {}, video::kDvdRendered, false, false},  // the folder holding it
        {empty.path(), {}, video::kDvdPartly, true, false},
        {empty.path() + "/missing", {}, video::kDvdPartly, true, false},
        {"", {QFileInfo(folder).absolutePath()}, video::kDvdRendered, false, false},
        {"", {}, video::kDvdPartly, false, true},
    };
    Disc d;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        video::set_dvd_candidates([&] { return c.drives; });
        DvdRenderStatus status;
        EXPECT_EQ(d.graph.RenderDvdVolume(status, c.path, 1), c.result) << d.graph.DvdRenderError().toStdString();
        EXPECT_EQ(status.bDvdVolInvalid, c.invalid);
        EXPECT_EQ(status.bDvdVolUnknown, c.unknown);
        EXPECT_FALSE(status.bNoLine21In || status.bNoLine21Out) << "closed captions are never missing";
        EXPECT_EQ(d.graph.Loaded(), c.result == video::kDvdRendered);
    }
    video::set_dvd_candidates(nullptr);
    TFilterGraph file_graph;
    file_graph.SetActive(true);
    DvdRenderStatus status;
    EXPECT_EQ(file_graph.RenderDvdVolume(status, disc(), 1), video::kDvdInvalidArgument) << "a file-mode graph";
}

TEST(DvdGraph, MenusAnswerTheMouseAndTitlesAndChaptersAreFollowed) {
    Disc d;
    d.start();
    std::vector<std::pair<char, int>> events;
    QObject::connect(&d.graph, &TFilterGraph::dvdTitleChange, [&](int t) { events.push_back({'T', t}); });
    QObject::connect(&d.graph, &TFilterGraph::dvdChapterStart, [&](int c) { events.push_back({'C', c}); });
    EXPECT_FALSE(d.graph.CurrentDvdPlace()) << "a menu is no place to bookmark";
    d.choose_title(2);
    ASSERT_TRUE(d.at(2, 1));
    EXPECT_TRUE(d.shows(Qt::yellow));
    d.graph.PlayNextChapter();
    ASSERT_TRUE(d.at(2, 2));
    EXPECT_TRUE(d.shows(Qt::cyan));
    d.graph.PlayPrevChapter();
    ASSERT_TRUE(d.at(2, 1));
    EXPECT_TRUE(d.shows(Qt::yellow));
    const std::vector<std::pair<char, int>> expected = {{'T', 2}, {'C', 1}, {'C', 2}, {'C', 1}};
    EXPECT_EQ(events, expected);

    // The root menu (title 1's chapters): its third button plays chapter 3, blue; title 1 runs on into 2.
    d.graph.ShowMenu(DvdMenu::Root);
    ASSERT_TRUE(wait_until([&] { return d.graph.DvdTitle() == 0; }));
    d.click({580, 250});
    ASSERT_TRUE(d.at(1, 3));
    EXPECT_TRUE(d.shows(Qt::blue));
    EXPECT_TRUE(d.at(2, 1, 8000)) << "title 1 runs on into title 2";

    d.graph.ShowMenu(DvdMenu::Title);
    ASSERT_TRUE(d.shows(QColor(0x20, 0x20, 0x60)));
    d.graph.PlayNextChapter();  // a menu has no chapters: refused, and nothing hangs
    wait_until([] { return false; }, 500);
    EXPECT_EQ(d.graph.DvdTitle(), 0);
}

TEST(DvdGraph, TitlesAreHeardWithTheirTones) {
    MonitorCapture monitor;
    ASSERT_TRUE(monitor.ok());
    Disc d;
    d.start();
    d.choose_title(1);
    ASSERT_TRUE(d.at(1, 1));
    const size_t from = monitor.frames();
    ASSERT_TRUE(d.at(2, 1, 12000));
    monitor.wait(2.0);
    // What each tenth of a second sounded like, in order: title 1's tone throughout, then title 2's.
    const auto samples = monitor.samples();
    std::string heard;
    for (size_t f = from; f + MonitorCapture::kRate / 10 <= samples.size() / 2; f += MonitorCapture::kRate / 10) {
        const double low =
            tone_amplitude(samples.data() + f * 2, MonitorCapture::kRate / 10, 2, 0, 440, MonitorCapture::kRate);
        const double high =
            tone_amplitude(samples.data() + f * 2, MonitorCapture::kRate / 10, 2, 0, 880, MonitorCapture::kRate);
        const char tone = low > 0.05 && low > 10 * high ? 'L' : high > 0.05 && high > 10 * low ? 'H' : '-';
        if (tone != '-' && (heard.empty() || heard.back() != tone)) heard += tone;
    }
    EXPECT_EQ(heard, "LH");
}

TEST(DvdGraph, FastForwardIsSilentAndRewindNeverAsksForANegativeRate) {
    Disc d;
    d.start();
    d.choose_title(2);
    ASSERT_TRUE(d.at(2, 1));
    d.graph.PlayForwards(8.0);  // right after the title starts: its place is known a moment later
    ASSERT_TRUE(wait_until([&] { return d.graph.PlaybackRate() == 8.0; }, 1000));
    EXPECT_TRUE(d.graph.Muted());
    QElapsedTimer clock;
    clock.start();
    const double from = d.seconds();
    wait_until([] { return false; }, 1000);
    EXPECT_GE(d.seconds() - from, 4 * clock.elapsed() / 1000.0) << "at least 4x the clock";
    d.graph.PlayForwards(1.0);
    EXPECT_DOUBLE_EQ(d.graph.PlaybackRate(), 1.0) << "the same graph, back at normal speed";
    EXPECT_FALSE(d.graph.Muted());
    // Any jump ends fast forward too, with the sound back.
    d.graph.PlayForwards(8.0);
    ASSERT_TRUE(wait_until([&] { return d.graph.PlaybackRate() == 8.0; }, 1000));
    d.graph.PlayNextChapter();
    EXPECT_TRUE(wait_until([&] { return d.graph.PlaybackRate() == 1.0; }, 2000));
    EXPECT_FALSE(d.graph.Muted());

    ASSERT_TRUE(wait_until([&] { return d.seconds() > 6.0; }));
    double last = d.seconds();
    d.graph.PlayBackwards(8.0);
    EXPECT_TRUE(d.graph.Muted());
    int jumps = 0;
    while (++jumps < 60) {
        wait_until([] { return false; }, 250);
        EXPECT_GE(d.graph.PlaybackRate(), 0.0);
        if (!d.graph.Rewinding()) break;
        const double now = d.seconds();
        if (now == 0) continue;  // unknown while a jump flushes
        EXPECT_LE(now, last + 0.5) << "backwards, give or take the 250 ms played between jumps";
        last = now;
    }
    EXPECT_FALSE(d.graph.Rewinding()) << "ended at the title's start";
    EXPECT_FALSE(d.graph.Muted());
    EXPECT_EQ(d.graph.DvdTitle(), 2);
    EXPECT_TRUE(wait_until([&] { return d.seconds() > 0.5; }))
        << "and plays on; at " << d.seconds() << " s of title " << d.graph.DvdTitle();
}

TEST(DvdGraph, FrameStepShowsOneNewFramePausingFirst) {
    Disc d;
    d.start();
    d.choose_title(1);
    ASSERT_TRUE(d.at(1, 1));
    ASSERT_TRUE(wait_until([&] { return d.seconds() > 0.5; }));
    d.graph.FrameStep();
    EXPECT_FALSE(d.graph.Running()) << "stepping pauses first";
    wait_until([] { return false; }, 500);
    const int before = d.frames;
    const double position = d.seconds();
    d.graph.FrameStep();
    EXPECT_TRUE(wait_until([&] { return d.frames > before; }, 2000));
    wait_until([] { return false; }, 300);
    EXPECT_EQ(d.frames, before + 1);
    EXPECT_LT(d.seconds() - position, 0.5);
}

TEST(DvdGraph, APlaceIsRestoredFromTheWaitingStartMenuAndAnotherDiscsIsRefused) {
    video::DvdPlace saved;
    {
        Disc d;
        d.start();
        d.choose_title(2);
        ASSERT_TRUE(d.at(2, 1));
        d.graph.PlayNextChapter();
        ASSERT_TRUE(d.at(2, 2));
        ASSERT_TRUE(wait_until([&] { return d.seconds() > 8.0; }, 6000));
        const auto place = d.graph.CurrentDvdPlace();
        ASSERT_TRUE(place);
        saved = *place;
        EXPECT_EQ(saved.title, 2u);
        EXPECT_EQ(saved.chapter, 2u);
        EXPECT_EQ(saved.disc_id.size(), 16);
    }
    Disc d;
    d.start();  // waiting in the title menu
    bool restored = false, reported = false;
    QObject::connect(&d.graph, &TFilterGraph::dvdPlaceRestored, [&](bool ok, const QString &) {
        restored = ok;
        reported = true;
    });
    QElapsedTimer clock;
    clock.start();
    d.graph.RestoreDvdPlace(saved);
    ASSERT_TRUE(wait_until([&] { return reported; }, 6000));
    EXPECT_TRUE(restored);
    EXPECT_LT(clock.elapsed(), 5000);
    ASSERT_TRUE(d.at(2, 2));
    EXPECT_TRUE(d.shows(Qt::cyan));
    EXPECT_NEAR(d.seconds(), saved.time_ms / 1000.0, 1.5);

    Disc other;
    other.graph.SetActive(true);
    DvdRenderStatus status;
    ASSERT_EQ(other.graph.RenderDvdVolume(status, disc("dvd_other"), 1), video::kDvdRendered);
    other.graph.Run();
    QString why;
    QObject::connect(&other.graph, &TFilterGraph::dvdPlaceRestored, [&](bool ok, const QString &text) {
        EXPECT_FALSE(ok);
        why = text;
    });
    other.graph.RestoreDvdPlace(saved);
    EXPECT_EQ(why, "The bookmark belongs to another disc.");
}

// Run with TONEWELL_DVD_WITHOUT naming plug-ins left out of GStreamer's registry (see main): what the graph says
// when the system lacks them.
TEST(DvdGraphWithout, PluginsTheDiscNeedsItSaysWhich) {
    const QByteArray without = qgetenv("TONEWELL_DVD_WITHOUT");
    if (without.isEmpty()) GTEST_SKIP() << "runs with TONEWELL_DVD_WITHOUT set";
    Disc d;
    DvdRenderStatus status;
    const uint32_t expected = without.contains("resindvd") ? video::kDvdRenderFailed : video::kDvdDecodersMissing;
    EXPECT_EQ(d.graph.RenderDvdVolume(status, disc(), 1), expected) << d.graph.DvdRenderError().toStdString();
    if (expected == video::kDvdRenderFailed) EXPECT_TRUE(d.graph.DvdRenderError().contains("resindvd"));
    EXPECT_FALSE(d.graph.Loaded());
}

// GStreamer as on a system without some plug-ins: a registry of its own over a folder holding every installed
// plug-in but those named (comma-separated file names) in TONEWELL_DVD_WITHOUT. Set up before GStreamer starts.
void leave_out_plugins(const QTemporaryDir &folder) {
    const QStringList without = QString(qgetenv("TONEWELL_DVD_WITHOUT")).split(',', Qt::SkipEmptyParts);
    if (without.isEmpty()) return;
    const QDir installed(GST_PLUGIN_DIR);
    for (const QString &name : installed.entryList({"*.so"}, QDir::Files))
        if (!without.contains(name)) QFile::link(installed.filePath(name), folder.filePath(name));
    qputenv("GST_PLUGIN_SYSTEM_PATH_1_0", folder.path().toUtf8());
    qputenv("GST_REGISTRY_1_0", folder.filePath("registry.bin").toUtf8());
}

}  // namespace

int main(int argc, char **argv) {
    const QTemporaryDir plugins;
    leave_out_plugins(plugins);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
