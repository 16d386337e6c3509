// The video window's figures, for bench/video.sh: the media graph and its
// picture as the window uses them (docked in a 560x315 place, or alone on
// the whole screen of the X server DISPLAY names), and beside them a bare
// playbin whose appsink (the graph's caps and settings) only maps and drops
// the frames, as the reference.
//
//   tonewell-video-bench play FILE SECONDS docked|full
//       Starts FILE and plays it for SECONDS; prints the frames painted and
//       the picture's width and height. The caller measures the CPU of the
//       whole process, as it does for any other player.
//   tonewell-video-bench start URI RUNS
//       RUNS times, from an inactive graph: EmptyGraph, Active, RenderMediaFile,
//       Run, up to the first frame on screen; prints the median and the
//       first run in ms.
//   tonewell-video-bench seek FILE RUNS
//       While FILE plays, RUNS seeks (SetPositions, as the position bar's
//       release) to places far apart, each up to the first frame of the new
//       place on screen; prints the median in ms. FILE carries the time
//       marker described at marker_seconds.
//   tonewell-video-bench memory FILE CYCLES
//       Prints the RSS in kB with the graph active and empty, the largest
//       while FILE plays 5 s, after the second open/close cycle and after
//       cycle CYCLES (the series goes to stderr).
//   tonewell-video-bench bare-play FILE SECONDS | bare-start URI RUNS | bare-seek FILE RUNS |
//                        bare-memory FILE CYCLES
//       The same with the bare playbin (a new one for each start and each
//       cycle), timed to the frame mapped; bare-play prints the frames mapped,
//       the others what their counterparts print.
//
// GStreamer's headers come before Qt's: GLib has members named "signals".
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "video_window.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFrameLimitMs = 10000;  // a frame that takes longer than this is a failure, not a figure
constexpr int kPlayingMs = 5000;      // how long the memory figures play
constexpr int kFramesEachCycle = 5;   // frames painted in each open/close cycle
// Seek targets in seconds, each far from the one before, all inside the 90-s file the bench makes.
constexpr double kSeekTargets[] = {40, 12, 65, 25, 78, 6, 52, 30, 70, 18, 58};

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

long rss_kb() {
    long size = 0, resident = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &size, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

[[noreturn]] void fail(const std::string &why) {
    std::fprintf(stderr, "tonewell-video-bench: %s\n", why.c_str());
    std::exit(1);
}

// The time in seconds of a frame of the bench's 720p file, which shows in a 64x64 square at its top-left
// corner a grey whose luma is 16 + 2.2 x that time.
double marker_seconds(const QImage &image) {
    if (image.width() < 40 || image.height() < 40) return -1;
    int sum = 0;
    for (int y = 28; y < 36; ++y)
        for (int x = 28; x < 36; ++x) sum += qRed(image.pixel(x, y));
    return sum / 64.0 * 219.0 / 255.0 / 2.2;
}

// Idle, playing, after the second cycle and after the last; the whole series to stderr.
void print_memory(long idle, long playing, const std::vector<long> &after) {
    std::fprintf(stderr, "RSS after each cycle (kB):");
    for (long kb : after) std::fprintf(stderr, " %ld", kb);
    std::fprintf(stderr, "\n");
    std::printf("%ld %ld %ld %ld\n", idle, playing, after.size() > 1 ? after[1] : 0L, after.empty() ? 0L : after.back());
}

QString uri_of(const char *argument) {
    const QUrl url(QString::fromLocal8Bit(argument));
    if (url.scheme().size() > 1) return url.toString();
    return QFileInfo(QString::fromLocal8Bit(argument)).absoluteFilePath();
}

// ---- Our graph and picture ----

// Watches the picture's paints: each new frame painted is counted, and handed to `on_shown` once the paint
// has gone to the screen (the backing store is flushed in the same turn of the event loop as the paint).
class PaintWatch : public QObject {
public:
    explicit PaintWatch(VideoWindow *picture) : picture_(picture) { picture->installEventFilter(this); }

    std::function<void(const video::VideoFrame &, Clock::time_point)> on_shown;
    int painted = 0;
    QSize painted_size;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() != QEvent::Paint) return false;
        std::shared_ptr<const video::VideoFrame> frame = picture_->frame();
        if (!frame || (!last_.owner_before(frame) && !frame.owner_before(last_))) return false;
        last_ = frame;
        ++painted;
        painted_size = picture_->size();
        QMetaObject::invokeMethod(
            this,
            [this, frame] {
                if (on_shown) on_shown(*frame, Clock::now());
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    VideoWindow *picture_;
    std::weak_ptr<const video::VideoFrame> last_;  // weak: the bench must not keep a frame alive
};

// The window with the picture, shown and exposed; the graph set on the picture.
class Stage {
public:
    explicit Stage(bool full_screen) {
        picture_ = new VideoWindow(&window_);
        if (full_screen) {
            const QRect screen = QGuiApplication::primaryScreen()->geometry();
            window_.setGeometry(screen);
            picture_->setGeometry(0, 0, screen.width(), screen.height());
            window_.showFullScreen();
        } else {
            window_.resize(600, 375);
            picture_->setGeometry(20, 20, 560, 315);
            window_.show();
        }
        picture_->set_graph(&graph);
        watch = std::make_unique<PaintWatch>(picture_);
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (window_.windowHandle() && window_.windowHandle()->isExposed()) loop.quit();
        });
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        poll.start(10);
        loop.exec();
        if (!window_.windowHandle() || !window_.windowHandle()->isExposed()) fail("the window was never exposed");
    }

    // What the video window does at the start of a file.
    void start(const QString &uri) {
        graph.EmptyGraph();
        graph.SetActive(true);
        graph.RenderMediaFile(uri);
        graph.Run();
    }

    // Runs the event loop until a frame on screen satisfies `wanted`, or the limit passes; when it came.
    std::optional<Clock::time_point> wait_shown(const std::function<bool(const video::VideoFrame &)> &wanted,
                                                int limit_ms = kFrameLimitMs) {
        std::optional<Clock::time_point> shown;
        QEventLoop loop;
        watch->on_shown = [&](const video::VideoFrame &frame, Clock::time_point when) {
            if (!shown && wanted(frame)) {
                shown = when;
                loop.quit();
            }
        };
        QTimer::singleShot(limit_ms, &loop, &QEventLoop::quit);
        loop.exec();
        watch->on_shown = nullptr;
        return shown;
    }

    video::TFilterGraph graph;
    std::unique_ptr<PaintWatch> watch;

private:
    QWidget window_;
    VideoWindow *picture_;
};

void run_for(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool any_frame(const video::VideoFrame &) { return true; }

int play(const char *file, int seconds, bool full_screen) {
    Stage stage(full_screen);
    stage.start(uri_of(file));
    run_for(seconds * 1000);
    stage.graph.SetActive(false);
    std::printf("%d %d %d\n", stage.watch->painted, stage.watch->painted_size.width(),
                stage.watch->painted_size.height());
    return 0;
}

int start(const char *uri, int runs) {
    Stage stage(false);
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        stage.graph.SetActive(false);
        run_for(200);
        const Clock::time_point asked = Clock::now();
        stage.start(uri_of(uri));
        const auto shown = stage.wait_shown(any_frame);
        if (!shown) fail("no frame painted after a start");
        times.push_back(ms_between(asked, *shown));
    }
    stage.graph.SetActive(false);
    std::printf("%.1f %.1f\n", median(times), times.front());
    return 0;
}

int seek(const char *file, int runs) {
    Stage stage(false);
    stage.start(uri_of(file));
    if (!stage.wait_shown(any_frame)) fail("no frame painted");
    run_for(1000);
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const double target = kSeekTargets[run % std::size(kSeekTargets)];
        const Clock::time_point asked = Clock::now();
        if (!stage.graph.SetPositions(static_cast<int64_t>(target * 1e7))) fail("the file did not seek");
        const auto shown = stage.wait_shown(
            [target](const video::VideoFrame &frame) { return std::abs(marker_seconds(frame.image) - target) < 1.5; });
        if (!shown) fail("no frame of the new place painted after a seek to " + std::to_string(target) + " s");
        times.push_back(ms_between(asked, *shown));
        run_for(700);
    }
    stage.graph.SetActive(false);
    std::printf("%.1f\n", median(times));
    return 0;
}

int memory(const char *file, int cycles) {
    Stage stage(false);
    const QString uri = uri_of(file);
    stage.graph.SetActive(true);
    run_for(1000);
    const long idle = rss_kb();

    stage.start(uri);
    long playing = 0;
    for (int ms = 0; ms < kPlayingMs; ms += 100) {
        run_for(100);
        playing = std::max(playing, rss_kb());
    }
    stage.graph.EmptyGraph();
    stage.graph.SetActive(false);

    std::vector<long> after;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        stage.start(uri);
        const int painted = stage.watch->painted;
        if (!stage.wait_shown([&](const video::VideoFrame &) { return stage.watch->painted - painted >= kFramesEachCycle; }))
            fail("cycle " + std::to_string(cycle) + " painted too few frames");
        stage.graph.EmptyGraph();
        stage.graph.SetActive(false);
        run_for(100);
        after.push_back(rss_kb());
    }
    print_memory(idle, playing, after);
    return 0;
}

// ---- The bare playbin ----

// playbin with an appsink as the graph makes it (BGRx, one buffer, dropping, synchronised), each frame
// mapped and dropped; sound to the default audio sink.
class BarePlaybin {
public:
    BarePlaybin() {
        playbin_ = gst_element_factory_make("playbin", nullptr);
        GstElement *sink = gst_element_factory_make("appsink", nullptr);
        if (!playbin_ || !sink) fail("no playbin or appsink");
        GstCaps *caps = gst_caps_from_string("video/x-raw,format=BGRx");
        g_object_set(sink, "caps", caps, "max-buffers", 1, "drop", TRUE, "sync", TRUE, nullptr);
        gst_caps_unref(caps);
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &BarePlaybin::on_sample;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
        g_object_set(playbin_, "video-sink", sink, nullptr);
    }
    ~BarePlaybin() {
        gst_element_set_state(playbin_, GST_STATE_NULL);
        gst_object_unref(playbin_);
    }
    BarePlaybin(const BarePlaybin &) = delete;
    BarePlaybin &operator=(const BarePlaybin &) = delete;

    void play(const std::string &uri) {
        g_object_set(playbin_, "uri", uri.c_str(), nullptr);
        if (gst_element_set_state(playbin_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) fail("playbin did not start");
    }
    void seek(double seconds) {
        if (!gst_element_seek_simple(playbin_, GST_FORMAT_TIME,
                                     static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                     static_cast<gint64>(seconds * GST_SECOND)))
            fail("playbin did not seek");
    }
    // Waits until a frame whose time (stream time, ns) satisfies `wanted` has been mapped; when it was.
    std::optional<Clock::time_point> wait_frame(std::function<bool(GstClockTime)> wanted,
                                                int limit_ms = kFrameLimitMs) {
        std::unique_lock lock(mutex_);
        wanted_ = std::move(wanted);
        mapped_.reset();
        const auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
        while (!mapped_ && Clock::now() < deadline) {
            changed_.wait_for(lock, std::chrono::milliseconds(50));
            check_bus();
        }
        wanted_ = nullptr;
        return mapped_;
    }
    // Lets it play for `ms`, calling `each` every 100 ms.
    void run_for(int ms, const std::function<void()> &each = {}) {
        for (int done = 0; done < ms; done += 100) {
            g_usleep(100 * 1000);
            check_bus();
            if (each) each();
        }
    }
    int frames() const { return frames_; }

private:
    static GstFlowReturn on_sample(GstAppSink *sink, gpointer self_pointer) {
        auto *self = static_cast<BarePlaybin *>(self_pointer);
        GstSample *sample = gst_app_sink_pull_sample(sink);
        if (!sample) return GST_FLOW_OK;
        GstBuffer *buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            gst_buffer_unmap(buffer, &map);
            const GstSegment *segment = gst_sample_get_segment(sample);
            const GstClockTime time =
                segment ? gst_segment_to_stream_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer)) : GST_CLOCK_TIME_NONE;
            std::lock_guard lock(self->mutex_);
            ++self->frames_;
            if (self->wanted_ && !self->mapped_ && self->wanted_(time)) {
                self->mapped_ = Clock::now();
                self->changed_.notify_all();
            }
        }
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }
    void check_bus() {
        GstBus *bus = gst_element_get_bus(playbin_);
        GstMessage *message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
        gst_object_unref(bus);
        if (!message) return;
        GError *error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        fail(std::string("playbin: ") + error->message);
    }

    GstElement *playbin_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<bool(GstClockTime)> wanted_;  // guarded by mutex_
    std::optional<Clock::time_point> mapped_;   // guarded by mutex_
    int frames_ = 0;                            // guarded by mutex_
};

std::string gst_uri_of(const char *argument) {
    if (gst_uri_is_valid(argument)) return argument;
    gchar *uri = gst_filename_to_uri(argument, nullptr);
    std::string made = uri ? uri : "";
    g_free(uri);
    return made;
}

bool any_time(GstClockTime) { return true; }

int bare_play(const char *file, int seconds) {
    BarePlaybin playbin;
    playbin.play(gst_uri_of(file));
    playbin.run_for(seconds * 1000);
    std::printf("%d\n", playbin.frames());
    return 0;
}

int bare_start(const char *uri, int runs) {
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        g_usleep(200 * 1000);
        const Clock::time_point asked = Clock::now();
        BarePlaybin playbin;
        playbin.play(gst_uri_of(uri));
        const auto mapped = playbin.wait_frame(any_time);
        if (!mapped) fail("no frame after a start");
        times.push_back(ms_between(asked, *mapped));
    }
    std::printf("%.1f %.1f\n", median(times), times.front());
    return 0;
}

int bare_seek(const char *file, int runs) {
    BarePlaybin playbin;
    playbin.play(gst_uri_of(file));
    if (!playbin.wait_frame(any_time)) fail("no frame");
    playbin.run_for(1000);
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const double target = kSeekTargets[run % std::size(kSeekTargets)];
        const Clock::time_point asked = Clock::now();
        playbin.seek(target);
        const auto mapped = playbin.wait_frame([target](GstClockTime time) {
            return GST_CLOCK_TIME_IS_VALID(time) && std::abs(static_cast<double>(time) / GST_SECOND - target) < 1.5;
        });
        if (!mapped) fail("no frame of the new place after a seek");
        times.push_back(ms_between(asked, *mapped));
        playbin.run_for(700);
    }
    std::printf("%.1f\n", median(times));
    return 0;
}

int bare_memory(const char *file, int cycles) {
    const std::string uri = gst_uri_of(file);
    long idle = 0, playing = 0;
    {
        BarePlaybin playbin;
        playbin.run_for(1000);
        idle = rss_kb();
        playbin.play(uri);
        playbin.run_for(kPlayingMs, [&] { playing = std::max(playing, rss_kb()); });
    }
    std::vector<long> after;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        {
            BarePlaybin playbin;
            playbin.play(uri);
            int seen = 0;
            if (!playbin.wait_frame([&](GstClockTime) { return ++seen >= kFramesEachCycle; }))
                fail("cycle " + std::to_string(cycle) + " mapped too few frames");
        }
        g_usleep(100 * 1000);
        after.push_back(rss_kb());
    }
    print_memory(idle, playing, after);
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: tonewell-video-bench play FILE SECONDS docked|full | start URI RUNS | seek FILE RUNS |\n"
                 "       memory FILE CYCLES | bare-play FILE SECONDS | bare-start URI RUNS | bare-seek FILE RUNS |\n"
                 "       bare-memory FILE CYCLES\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) return usage();
    const std::string mode = argv[1];
    const char *media = argv[2];
    const int number = argc > 3 ? std::atoi(argv[3]) : 0;
    if (mode.starts_with("bare-")) {
        gst_init(&argc, &argv);
        if (mode == "bare-play" && number > 0) return bare_play(media, number);
        if (mode == "bare-start" && number > 0) return bare_start(media, number);
        if (mode == "bare-seek" && number > 0) return bare_seek(media, number);
        if (mode == "bare-memory" && number > 1) return bare_memory(media, number);
        return usage();
    }
    QApplication app(argc, argv);
    try {
        if (mode == "play" && number > 0 && argc > 4) return play(media, number, std::strcmp(argv[4], "full") == 0);
        if (mode == "start" && number > 0) return start(media, number);
        if (mode == "seek" && number > 0) return seek(media, number);
        if (mode == "memory" && number > 1) return memory(media, number);
    } catch (const video::MediaGraphError &error) {
        fail(error.what());
    }
    return usage();
}
