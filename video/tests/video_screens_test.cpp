// The picture on a desktop of two monitors at a scale factor of 2 (offscreen,
// two_screens.json): full screen covers the monitor that holds the window,
// not the first one, and comes back to its place; the picture is painted at
// device pixels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTest>

#include "video_window.h"

namespace {

TEST(VideoScreens, FullScreenCoversTheMonitorHoldingTheWindowAtDevicePixels) {
    const QList<QScreen *> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2) << "run with QT_QPA_PLATFORM=offscreen:configfile=two_screens.json";
    ASSERT_EQ(qApp->devicePixelRatio(), 2.0) << "run with QT_SCALE_FACTOR=2";
    video::TFilterGraph graph;
    graph.SetActive(true);
    QWidget window;
    window.setGeometry(QRect(screens[1]->geometry().topLeft() + QPoint(50, 50), QSize(400, 300)));
    auto *picture = new VideoWindow(&window);
    picture->setGeometry(10, 10, 320, 240);
    picture->set_graph(&graph);
    window.show();
    ASSERT_EQ(window.screen(), screens[1]);
    ASSERT_NO_THROW(graph.RenderMediaFile(QString(TONEWELL_FIXTURE_DIR) + "/pattern.mp4"));
    graph.Run();
    ASSERT_TRUE(QTest::qWaitFor([&] { return picture->frame() != nullptr; }, 5000));

    // Painted at the device's resolution: 2 x 320 by 2 x 240 pixels, the quadrants in place.
    const QImage shown = picture->grab().toImage();
    EXPECT_EQ(shown.size(), QSize(640, 480));
    EXPECT_EQ(shown.pixelColor(160, 120).red() > 200 && shown.pixelColor(160, 120).green() < 60, true);
    EXPECT_EQ(shown.pixelColor(480, 360).red() > 200 && shown.pixelColor(480, 360).blue() > 200, true);

    picture->SetFullScreen(true);
    EXPECT_TRUE(picture->isWindow());
    EXPECT_EQ(picture->geometry(), screens[1]->geometry());
    picture->SetFullScreen(false);
    EXPECT_EQ(picture->parentWidget(), &window);
    EXPECT_EQ(picture->geometry(), QRect(10, 10, 320, 240));
}

}  // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");  // listing tests
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
