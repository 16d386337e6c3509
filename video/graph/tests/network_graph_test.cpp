// Addresses on 127.0.0.1: a plain HTTP server without Range requests plays,
// a missing file and a server that never answers fail once through `failed`
// while the GUI thread goes on, and emptying a stalled open is prompt.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>

#include "filter_graph.h"

using video::TFilterGraph;

namespace {

template <class F>
bool wait_until(F done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

class NetworkGraph : public ::testing::Test {
protected:
    void SetUp() override {
        // Python's server answers every request whole: no Range.
        server_.start("python3",
                      {"-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", TONEWELL_FIXTURE_DIR});
        ASSERT_TRUE(server_.waitForStarted(5000));
        ASSERT_TRUE(wait_until([&] { return server_.canReadLine(); }, 5000)) << "the HTTP server did not start";
        const QString line = QString::fromUtf8(server_.readLine());  // "Serving HTTP on 127.0.0.1 port N (...)"
        port_ = line.section("port ", 1).section(' ', 0, 0).toInt();
        ASSERT_GT(port_, 0) << line.toStdString();
        graph_.SetActive(true);
    }
    void TearDown() override {
        graph_.SetActive(false);
        server_.kill();
        server_.waitForFinished(3000);
    }
    QString url(const char *name) const { return QString("http://127.0.0.1:%1/%2").arg(port_).arg(name); }

    QProcess server_;
    int port_ = 0;
    TFilterGraph graph_;
};

TEST_F(NetworkGraph, AFileOverHttpPlaysWithoutRangeRequests) {
    QSignalSpy failed(&graph_, &TFilterGraph::failed);
    ASSERT_NO_THROW(graph_.RenderMediaFile(url("pattern.mp4")));
    graph_.Run();
    std::shared_ptr<const video::VideoFrame> frame;
    ASSERT_TRUE(wait_until(
        [&] {
            if (!frame) frame = graph_.TakeFrame();
            return frame || !failed.isEmpty();
        },
        10000));
    ASSERT_TRUE(failed.isEmpty()) << failed.first().first().toString().toStdString();
    EXPECT_GT(frame->image.pixelColor(80, 60).red(), 200) << "the pattern's red corner";
}

TEST_F(NetworkGraph, FailuresComeOnceWhileTheGuiGoesOn) {
    QTcpServer silent;  // listens, and never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    graph_.SetNetworkTimeLimit(1500);
    const struct {
        QString address;
        uint32_t code;
    } cases[] = {{url("missing.mp4"), video::kGraphNotFound},
                 {QString("http://127.0.0.1:%1/radio.mp4").arg(silent.serverPort()), video::kGraphTimedOut}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        QSignalSpy failed(&graph_, &TFilterGraph::failed);
        QElapsedTimer opening;
        opening.start();
        ASSERT_NO_THROW(graph_.RenderMediaFile(c.address));
        EXPECT_LT(opening.elapsed(), 500) << "an address opens at once";
        graph_.Run();
        ASSERT_TRUE(wait_until([&] { return !failed.isEmpty(); }, 10000));
        wait_until([] { return false; }, 300);
        ASSERT_EQ(failed.size(), 1) << "once";
        EXPECT_TRUE(failed.first().first().toString().endsWith(QString(" ($%1).").arg(c.code, 0, 16)))
            << failed.first().first().toString().toStdString();
        EXPECT_FALSE(graph_.Loaded());
        graph_.Run();  // then Play does nothing
    }

    // Emptying an open that stalls is prompt.
    ASSERT_NO_THROW(graph_.RenderMediaFile(QString("http://127.0.0.1:%1/radio.mp4").arg(silent.serverPort())));
    graph_.Run();
    wait_until([] { return false; }, 200);
    QElapsedTimer emptying;
    emptying.start();
    graph_.EmptyGraph();
    EXPECT_LT(emptying.elapsed(), 1000);
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
