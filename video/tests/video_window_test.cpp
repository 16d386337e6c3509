// The file page's picture and position bar on real GStreamer, offscreen: the
// pattern's quadrants where the output rectangle puts them, black around,
// black again once the graph is emptied; the bar follows the play and a
// release seeks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include "graph_track_bar.h"
#include "video_window.h"

namespace {

// Red, green / blue, white quadrants of 320x240.
const QColor kQuadrants[2][2] = {{Qt::red, Qt::green}, {Qt::blue, Qt::white}};

bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40;
}

class VideoWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        graph_.SetActive(true);
        window_.set_graph(&graph_);
        window_.resize(400, 300);
        window_.show();
        ASSERT_NO_THROW(graph_.RenderMediaFile(QString(TONEWELL_FIXTURE_DIR) + "/pattern.mp4"));
        graph_.Run();
        QElapsedTimer clock;
        clock.start();
        while (!window_.frame() && clock.elapsed() < 5000) QTest::qWait(20);
        ASSERT_TRUE(window_.frame());
    }
    QImage picture() { return window_.grab().toImage(); }

    video::TFilterGraph graph_;
    VideoWindow window_;
};

TEST_F(VideoWindowTest, ThePictureFillsTheOutputRectangle) {
    QImage shown = picture();
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 2; ++column)
            EXPECT_TRUE(near(shown.pixelColor(100 + 200 * column, 75 + 150 * row), kQuadrants[row][column]))
                << row << "," << column;

    // Size X 50, no letter box: the picture fills the left half; the right half is black.
    window_.set_letter_box(false);
    window_.set_output_rect(QRectF(0, 0, 0.5, 1));
    shown = picture();
    EXPECT_TRUE(near(shown.pixelColor(50, 75), Qt::red));
    EXPECT_TRUE(near(shown.pixelColor(150, 225), Qt::white));
    EXPECT_EQ(shown.pixelColor(300, 150), QColor(Qt::black));

    // Letter box in a wide window: black bars left and right.
    window_.set_letter_box(true);
    window_.set_output_rect(QRectF(0, 0, 1, 1));
    window_.resize(600, 300);
    shown = picture();
    EXPECT_EQ(shown.pixelColor(40, 150), QColor(Qt::black));
    EXPECT_TRUE(near(shown.pixelColor(120, 75), Qt::red));
    EXPECT_EQ(shown.pixelColor(560, 150), QColor(Qt::black));
}

TEST_F(VideoWindowTest, AnEmptiedGraphLeavesItBlack) {
    graph_.EmptyGraph();
    EXPECT_FALSE(window_.frame());
    QTest::qWait(100);
    const QImage shown = picture();
    EXPECT_EQ(shown.pixelColor(100, 75), QColor(Qt::black));
    EXPECT_EQ(shown.pixelColor(300, 225), QColor(Qt::black));
}

TEST(ElapsedText, HoursMinutesAndSecondsInEveryLocale) {
    const std::pair<qint64, const char *> cases[] = {
        {0, "0:00:00"}, {205'000, "0:03:25"}, {3'600'000, "1:00:00"}, {90'000'000, "25:00:00"}, {-5, "0:00:00"}};
    for (auto [ms, text] : cases) EXPECT_EQ(elapsed_text(ms).toStdString(), text);
}

TEST_F(VideoWindowTest, TheBarFollowsThePlayAndAReleaseSeeks) {
    GraphTrackBar bar;
    bar.set_graph(&graph_);
    qint64 reported_duration = -1;
    bar.OnTimer = [&](qint64, qint64 duration) { reported_duration = duration; };
    graph_.Pause();
    EXPECT_FALSE(bar.ticking());
    graph_.Run();
    EXPECT_TRUE(bar.ticking());
    bar.tick();
    EXPECT_EQ(bar.maximum(), 2);
    EXPECT_NEAR(reported_duration, 2000, 100);

    graph_.Pause();  // the position stands still but for the seek
    ASSERT_LT(graph_.CurrentPosition() / 1e7, 0.7);
    bar.setValue(1);
    QTest::mouseRelease(&bar, Qt::LeftButton);
    QElapsedTimer clock;
    clock.start();
    while (std::abs(graph_.CurrentPosition() / 1e7 - 1.0) > 0.2 && clock.elapsed() < 3000) QTest::qWait(20);
    EXPECT_NEAR(graph_.CurrentPosition() / 1e7, 1.0, 0.2);

    graph_.EmptyGraph();
    EXPECT_FALSE(bar.ticking());
}

}  // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");  // listing tests too
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
