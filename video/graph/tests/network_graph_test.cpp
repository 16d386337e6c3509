// Addresses on 127.0.0.1: a plain HTTP server without Range requests plays,
// a missing file and a server that never answers fail once through `failed`
// while the GUI thread goes on, and emptying a stalled open is prompt.
// nginx, with real Range requests: MP4s (the index first or last) play and
// seek, and an HLS rendition plays through its playlist. A server that hangs
// part-way through a file: the GUI keeps ticking, the open fails once as
// timed out, and closing the graph is prompt.
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>

#include "filter_graph.h"

using video::TFilterGraph;

namespace {

constexpr int64_t kSecond = 10'000'000;  // in the graph's 100-ns units

template <class F>
bool wait_until(F done, int ms) {
    return QTest::qWaitFor(done, ms);
}

QString fixture(const QString &name) { return QString(TONEWELL_FIXTURE_DIR) + "/" + name; }

// The pattern's top-left quadrant is red.
bool red_corner(const video::VideoFrame &frame) {
    const QColor c = frame.image.pixelColor(frame.image.width() / 4, frame.image.height() / 4);
    return c.red() > 200 && c.green() < 60 && c.blue() < 60;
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

// nginx serving the fixtures on 127.0.0.1, with Range requests, as the calling user: one process in the
// foreground (no master, so nothing to switch users to), everything it writes in a temporary folder, and
// nothing read from the system's own configuration. It dies with the test if the test dies first.
class Nginx {
public:
    ~Nginx() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }

    // Empty, or why nginx did not start.
    QString start() {
        QString program = QStandardPaths::findExecutable("nginx");
        if (program.isEmpty()) program = QStandardPaths::findExecutable("nginx", {"/usr/sbin", "/usr/local/sbin"});
        if (program.isEmpty()) return "nginx is not installed (scripts/install-deps.sh installs it)";
        if (!dir_.isValid()) return "no temporary folder";
        process_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        QString why;
        // The free port is found by binding it, so another program may take it before nginx does: try again.
        for (int attempt = 0; attempt < 5; ++attempt) {
            QTcpServer free_port;
            if (!free_port.listen(QHostAddress::LocalHost)) return "no free port";
            port_ = free_port.serverPort();
            free_port.close();
            if (!write_config()) return "cannot write " + dir_.filePath("nginx.conf");
            process_.start(program, {"-p", dir_.path(), "-c", dir_.filePath("nginx.conf"), "-e", "stderr"});
            if (!process_.waitForStarted(5000)) return "nginx did not start: " + process_.errorString();
            const bool up = wait_until(
                [&] {
                    if (process_.state() != QProcess::Running) return true;
                    QTcpSocket probe;
                    probe.connectToHost(QHostAddress::LocalHost, port_);
                    return probe.waitForConnected(100);
                },
                10000);
            if (up && process_.state() == QProcess::Running) return {};
            why = QString::fromLocal8Bit(process_.readAllStandardError());
            process_.kill();
            process_.waitForFinished(3000);
            if (!why.contains("in use")) break;
        }
        return "nginx did not start: " + why;
    }

    QString url(const QString &path) const { return QString("http://127.0.0.1:%1/%2").arg(port_).arg(path); }

    // The answered requests, one "GET /path STATUS RANGE" a line ("-" without a Range), in order. nginx writes
    // a line when it has answered, so a request still being answered is not there yet.
    QStringList requests() const {
        QFile log(dir_.filePath("access.log"));
        if (!log.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private:
    bool write_config() {
        const QString d = dir_.path();
        QFile config(dir_.filePath("nginx.conf"));
        if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        // Every path nginx would otherwise take from its build (/var/lib/nginx, /run) is set here.
        config.write(QString(R"(daemon off;
master_process off;
pid %1/nginx.pid;
lock_file %1/nginx.lock;
error_log stderr warn;
events { worker_connections 64; }
http {
    log_format requests '$request_method $uri $status $http_range';
    access_log %1/access.log requests;
    client_body_temp_path %1/body;
    proxy_temp_path %1/proxy;
    fastcgi_temp_path %1/fastcgi;
    uwsgi_temp_path %1/uwsgi;
    scgi_temp_path %1/scgi;
    types { video/mp4 mp4; application/vnd.apple.mpegurl m3u8; video/mp2t ts; }
    default_type application/octet-stream;
    server {
        listen 127.0.0.1:%2;
        root %3;
    }
}
)")
                         .arg(d)
                         .arg(port_)
                         .arg(TONEWELL_FIXTURE_DIR)
                         .toUtf8());
        return true;
    }

    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
};

// A server that hangs part-way through a file: each request (a Range request too) gets its headers and the
// bytes of the file before `stall_at`, then nothing more, on a connection kept open until the server goes.
class HangingServer {
public:
    HangingServer(const QString &path, qsizetype stall_at) : stall_at_(stall_at) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) file_ = file.readAll();
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket *socket = server_.nextPendingConnection()) {  // owned by server_
                auto request = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                    *request += socket->readAll();
                    if (!request->contains("\r\n\r\n")) return;
                    answer(socket, request->toLower());
                    request->clear();
                });
            }
        });
    }
    bool listen() { return !file_.isEmpty() && server_.listen(QHostAddress::LocalHost); }
    QString url() const { return QString("http://127.0.0.1:%1/stalls.mp4").arg(server_.serverPort()); }
    int requests() const { return requests_; }

private:
    void answer(QTcpSocket *socket, const QByteArray &request) {
        ++requests_;
        qsizetype from = 0;
        const qsizetype range = request.indexOf("\r\nrange: bytes=");
        if (range >= 0) from = std::clamp<qsizetype>(std::atoll(request.constData() + range + 15), 0, file_.size());
        const QByteArray size = QByteArray::number(file_.size());
        QByteArray head = from == 0 ? "HTTP/1.1 200 OK\r\n"
                                    : "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " +
                                          QByteArray::number(from) + "-" + QByteArray::number(file_.size() - 1) + "/" +
                                          size + "\r\n";
        head += "Accept-Ranges: bytes\r\nContent-Type: video/mp4\r\nContent-Length: " +
                QByteArray::number(file_.size() - from) + "\r\n\r\n";
        socket->write(head);
        if (from < stall_at_) socket->write(file_.mid(from, stall_at_ - from));
    }

    QTcpServer server_;
    QByteArray file_;
    qsizetype stall_at_;
    int requests_ = 0;
};

// Ticks on the GUI thread and keeps the longest time between two ticks.
class GuiTicks {
public:
    GuiTicks() {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_gap_ = std::max(longest_gap_, since_.restart());
            ++ticks_;
        });
        since_.start();
        timer_.start();
    }
    qint64 longest_gap() const { return std::max(longest_gap_, since_.elapsed()); }
    int ticks() const { return ticks_; }

private:
    QTimer timer_;
    QElapsedTimer since_;
    qint64 longest_gap_ = 0;
    int ticks_ = 0;
};

// pattern.mp4 has its index first (about 3 kB): its first 1000 bytes end inside the index, and nine tenths of it
// hold the index and most of the pictures, so the graph gets ready on them and then waits.
constexpr qsizetype kInsideTheIndex = 1000;
qsizetype after_the_index() { return QFileInfo(fixture("pattern.mp4")).size() * 9 / 10; }

class NetworkGraphNginx : public ::testing::Test {
protected:
    void SetUp() override {
        const QString why = nginx_.start();
        ASSERT_TRUE(why.isEmpty()) << why.toStdString();
        graph_.SetActive(true);
    }
    void TearDown() override { graph_.SetActive(false); }

    // The requests nginx answered for `path` with 206 Partial Content.
    int partial_answers(const QString &path) const {
        int n = 0;
        for (const QString &line : nginx_.requests())
            if (line.startsWith("GET /" + path + " 206 bytes=")) ++n;
        return n;
    }

    Nginx nginx_;
    TFilterGraph graph_;
};

// Each MP4 plays its first picture, pauses, seeks to 1 s and stays there, then plays on to its end. The seek
// is a Range request: qtdemux reads a stream from an address in order and asks the server for the rest.
TEST_F(NetworkGraphNginx, AnMp4PlaysAndSeeksOverRangeRequests) {
    for (const char *name : {"pattern.mp4", "pattern_moov_end.mp4"}) {
        SCOPED_TRACE(name);
        QSignalSpy failed(&graph_, &TFilterGraph::failed);
        QSignalSpy ended(&graph_, &TFilterGraph::endOfStream);
        ASSERT_NO_THROW(graph_.RenderMediaFile(nginx_.url(name)));
        graph_.Run();
        std::shared_ptr<const video::VideoFrame> first;
        ASSERT_TRUE(wait_until([&] { return (first = graph_.TakeFrame()) || !failed.isEmpty(); }, 20000));
        ASSERT_TRUE(failed.isEmpty()) << failed.first().first().toString().toStdString();
        EXPECT_TRUE(red_corner(*first));
        EXPECT_NEAR(graph_.Duration() / 1e7, 2.0, 0.15);

        graph_.Pause();
        ASSERT_TRUE(wait_until([&] { return graph_.Seekable(); }, 10000));
        ASSERT_TRUE(graph_.SetPositions(kSecond));
        EXPECT_TRUE(wait_until([&] { return std::abs(graph_.CurrentPosition() - kSecond) < kSecond / 20; }, 10000))
            << "at " << graph_.CurrentPosition() / 1e7 << " s";
        graph_.Run();
        int frames = 0;
        bool pattern = true;
        ASSERT_TRUE(wait_until(
            [&] {
                if (const auto frame = graph_.TakeFrame()) {
                    ++frames;
                    pattern = pattern && red_corner(*frame);
                }
                return !ended.isEmpty() || !failed.isEmpty();
            },
            20000))
            << frames << " frames, at " << graph_.CurrentPosition() / 1e7 << " s";
        ASSERT_TRUE(failed.isEmpty()) << failed.first().first().toString().toStdString();
        EXPECT_GE(frames, 3) << "frames keep coming after the seek";
        EXPECT_TRUE(pattern);
        EXPECT_GE(graph_.CurrentPosition(), 19 * kSecond / 10) << "played on from 1 s to the end";
        EXPECT_TRUE(wait_until([&] { return partial_answers(name) > 0; }, 5000))
            << nginx_.requests().join("; ").toStdString();
    }
}

// A seek as soon as the stream says it can seek, as a position bar does right after an open: the stream plays on
// from there. (qtdemux has the index, and answers that it can seek, before playbin has linked its sinks; a
// flushing seek then, about one open in fifteen, left the video sink without its first picture for good.) 40 opens
// catch that nearly always.
TEST_F(NetworkGraphNginx, ASeekAsSoonAsTheStreamCanSeekPlaysOn) {
    for (int open = 0; open < 40; ++open) {
        SCOPED_TRACE(open);
        QSignalSpy failed(&graph_, &TFilterGraph::failed);
        ASSERT_NO_THROW(graph_.RenderMediaFile(nginx_.url("pattern.mp4")));
        ASSERT_TRUE(wait_until([&] { return graph_.Seekable() || !failed.isEmpty(); }, 20000));
        graph_.TakeFrame();  // the first picture, shown while paused
        ASSERT_TRUE(graph_.SetPositions(kSecond));
        graph_.Run();
        ASSERT_TRUE(wait_until([&] { return graph_.TakeFrame() || !failed.isEmpty(); }, 5000))
            << "no picture after the seek";
        ASSERT_TRUE(failed.isEmpty()) << failed.first().first().toString().toStdString();
        EXPECT_GE(graph_.CurrentPosition(), 9 * kSecond / 10);
    }
}

// A position bar clicked twice in a row: the second seek is taken while the first still settles (its sinks wait
// for a new first picture), and the stream stays where it was sent last. Only the open's first preroll holds
// seeks back.
TEST_F(NetworkGraphNginx, ASecondSeekRightAfterTheFirstIsTaken) {
    QSignalSpy failed(&graph_, &TFilterGraph::failed);
    ASSERT_NO_THROW(graph_.RenderMediaFile(nginx_.url("pattern.mp4")));
    ASSERT_TRUE(wait_until([&] { return graph_.Seekable() || !failed.isEmpty(); }, 20000));
    ASSERT_TRUE(graph_.SetPositions(kSecond / 2));
    EXPECT_TRUE(graph_.SetPositions(kSecond)) << "refused while the first seek settles";
    EXPECT_TRUE(wait_until([&] { return std::abs(graph_.CurrentPosition() - kSecond) < kSecond / 20; }, 10000))
        << "at " << graph_.CurrentPosition() / 1e7 << " s";
    EXPECT_TRUE(failed.isEmpty());
}

// The playlist's four one-second segments are fetched in turn and play to the end, with their pictures.
TEST_F(NetworkGraphNginx, AnHlsRenditionPlaysThroughItsPlaylist) {
    QSignalSpy failed(&graph_, &TFilterGraph::failed);
    QSignalSpy ended(&graph_, &TFilterGraph::endOfStream);
    ASSERT_NO_THROW(graph_.RenderMediaFile(nginx_.url("hls/index.m3u8")));
    graph_.Run();
    int frames = 0;
    bool pattern = true;
    int64_t duration = 0;
    ASSERT_TRUE(wait_until(
        [&] {
            if (const auto frame = graph_.TakeFrame()) {
                ++frames;
                pattern = pattern && red_corner(*frame);
            }
            duration = std::max(duration, graph_.Duration());
            return !ended.isEmpty() || !failed.isEmpty();
        },
        30000));
    ASSERT_TRUE(failed.isEmpty()) << failed.first().first().toString().toStdString();
    EXPECT_GE(frames, 10);
    EXPECT_TRUE(pattern);
    EXPECT_NEAR(duration / 1e7, 4.0, 0.2) << "the playlist's length";
    const QStringList expected = {"GET /hls/index.m3u8 200 -", "GET /hls/segment0.ts 200 -",
                                  "GET /hls/segment1.ts 200 -", "GET /hls/segment2.ts 200 -",
                                  "GET /hls/segment3.ts 200 -"};
    EXPECT_TRUE(wait_until([&] { return nginx_.requests() == expected; }, 5000))
        << nginx_.requests().join("; ").toStdString();
}

// Closing (EmptyGraph, then Active := false) while a stream loads or hangs returns at once, and nothing of that
// open comes afterwards.
TEST_F(NetworkGraphNginx, ClosingWhileAStreamLoadsOrHangsIsPrompt) {
    HangingServer inside_index(fixture("pattern.mp4"), kInsideTheIndex);
    HangingServer after_index(fixture("pattern.mp4"), after_the_index());
    ASSERT_TRUE(inside_index.listen());
    ASSERT_TRUE(after_index.listen());
    const struct {
        const char *what;
        QString address;
        std::function<bool(TFilterGraph &)> reached;  // closes this long after this is true
        int then_ms;
    } cases[] = {
        {"an MP4 with its index last, just opened", nginx_.url("pattern_moov_end.mp4"),
         [](TFilterGraph &) { return true; }, 0},
        {"an HLS rendition, just opened", nginx_.url("hls/index.m3u8"), [](TFilterGraph &) { return true; }, 0},
        {"an HLS rendition, playing", nginx_.url("hls/index.m3u8"),
         [](TFilterGraph &graph) { return graph.TakeFrame() != nullptr; }, 0},
        {"hanging inside the index", inside_index.url(), [&](TFilterGraph &) { return inside_index.requests() > 0; },
         500},
        {"hanging after the index", after_index.url(), [](TFilterGraph &graph) { return graph.Duration() > 0; }, 500},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TFilterGraph graph;
        graph.SetActive(true);
        QSignalSpy failed(&graph, &TFilterGraph::failed);
        ASSERT_NO_THROW(graph.RenderMediaFile(c.address));
        graph.Run();
        ASSERT_TRUE(wait_until([&] { return c.reached(graph); }, 10000));
        QTest::qWait(c.then_ms);
        QElapsedTimer closing;
        closing.start();
        graph.EmptyGraph();
        graph.SetActive(false);
        EXPECT_LT(closing.elapsed(), 1000) << "ms to close";
        failed.clear();
        wait_until([] { return false; }, 300);
        EXPECT_TRUE(failed.isEmpty()) << "a failure after closing";
        EXPECT_FALSE(graph.TakeFrame()) << "a frame after closing";
    }
}

// A server that hangs before the stream is ready: the open fails once, as timed out, after the time limit,
// and the GUI thread never waits for the stream meanwhile.
TEST(NetworkGraphHanging, BeforeTheStreamIsReadyItFailsOnceAsTimedOutWhileTheGuiTicks) {
    HangingServer server(fixture("pattern.mp4"), kInsideTheIndex);
    ASSERT_TRUE(server.listen());
    TFilterGraph graph;
    graph.SetActive(true);
    graph.SetNetworkTimeLimit(2000);
    QSignalSpy failed(&graph, &TFilterGraph::failed);
    GuiTicks ticks;
    ASSERT_NO_THROW(graph.RenderMediaFile(server.url()));
    graph.Run();
    ASSERT_TRUE(wait_until([&] { return !failed.isEmpty(); }, 12000)) << "the source's own time-out is 15 s";
    wait_until([] { return false; }, 300);
    ASSERT_EQ(failed.size(), 1) << "once";
    const QString message = failed.first().first().toString();
    EXPECT_TRUE(message.endsWith(QString(" ($%1).").arg(video::kGraphTimedOut, 0, 16))) << message.toStdString();
    EXPECT_GE(server.requests(), 1);
    EXPECT_FALSE(graph.Loaded());
    EXPECT_GT(ticks.ticks(), 20);
    EXPECT_LT(ticks.longest_gap(), 1000) << "ms the GUI thread stood still";
}

// The same once the stream is ready: the graph has the index and the first pictures, pauses to fill its buffer
// and waits; the time limit covers that wait too, so it fails as timed out before the source asks again.
TEST(NetworkGraphHanging, AfterTheStreamIsReadyItFailsOnceAsTimedOutWhileTheGuiTicks) {
    HangingServer server(fixture("pattern.mp4"), after_the_index());
    ASSERT_TRUE(server.listen());
    TFilterGraph graph;
    graph.SetActive(true);
    graph.SetNetworkTimeLimit(2000);
    QSignalSpy failed(&graph, &TFilterGraph::failed);
    GuiTicks ticks;
    ASSERT_NO_THROW(graph.RenderMediaFile(server.url()));
    graph.Run();
    ASSERT_TRUE(wait_until([&] { return graph.Duration() > 0 || !failed.isEmpty(); }, 10000));
    ASSERT_TRUE(wait_until([&] { return !failed.isEmpty(); }, 12000)) << "the source's own time-out is 15 s";
    wait_until([] { return false; }, 300);
    ASSERT_EQ(failed.size(), 1) << "once";
    const QString message = failed.first().first().toString();
    EXPECT_TRUE(message.endsWith(QString(" ($%1).").arg(video::kGraphTimedOut, 0, 16))) << message.toStdString();
    EXPECT_EQ(server.requests(), 1) << "failed before the source asked again";
    EXPECT_FALSE(graph.Loaded());
    EXPECT_LT(ticks.longest_gap(), 1000) << "ms the GUI thread stood still";
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
