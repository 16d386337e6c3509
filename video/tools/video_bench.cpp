// The video window's figures, for bench/video.sh and bench/dvd.sh: the media
// graph and its picture as the window uses them (docked in a 560x315 place,
// 560x420 for a DVD, or alone on the whole screen of the X server DISPLAY
// names), and beside them a bare playbin whose appsink (the graph's caps and
// settings) only maps and drops the frames, as the reference.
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
// DVD modes, on a volume made by tests/fixtures/make-dvd.sh (DISC: its folder).
// libdvdread may print to stdout: the figures are the last line.
//   tonewell-video-bench dvd-play DISC SECONDS
//       Starts DISC, clicks title 2 in its title menu and plays SECONDS of
//       it; prints the frames painted meanwhile and the picture's size.
//   tonewell-video-bench dvd-start DISC RUNS
//       RUNS times, a new graph: Active, RenderDvdVolume, Run, up to the
//       title menu's first frame on screen; prints the median and the first
//       run in ms.
//   tonewell-video-bench dvd-jump DISC ROUNDS
//       ROUNDS times from the title menu: a click on title 2, each next
//       chapter after it (PlayNextChapter), back to the menu; each timed up
//       to the first frame of the new place on screen (known by its colour);
//       prints the medians of the chapters and of the clicks in ms, then the
//       chapter jumps that stalled (left out of the median) and all of them.
//   tonewell-video-bench dvd-restore DISC RUNS
//       Saves a place in title 2's chapter 3; then RUNS times, from the start
//       menu waiting: RestoreDvdPlace up to both dvdPlaceRestored(true) and
//       the place's first frame on screen; prints the median of that and of
//       the report alone in ms.
//   tonewell-video-bench dvd-memory DISC CYCLES [trim]
//       CYCLES start/close cycles (Active, RenderDvdVolume, Run, a few frames
//       on screen, EmptyGraph, Active := false); prints the RSS in kB after
//       the second and after the last (the series to stderr). With `trim`,
//       malloc_trim(0) runs before each reading.
//   tonewell-video-bench bare-dvd-play | bare-dvd-start | bare-dvd-jump |
//                        bare-dvd-restore | bare-dvd-memory (same arguments)
//       The same with the bare playbin (a new one for each start and each
//       cycle), navigated by the events and seeks a video window would send,
//       timed to the frame mapped; bare-dvd-restore prints only its time.
//
// GStreamer's headers come before Qt's: GLib has members named "signals".
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/navigation.h>
#include <gst/video/video.h>
#include <malloc.h>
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

// A colour as 8-bit red, green and blue; -1 for a pixel outside the frame.
struct Rgb {
    int r = -1, g = -1, b = -1;
};

// Near enough for a solid colour that went through MPEG-2 and back.
bool near(Rgb a, Rgb b) { return std::abs(a.r - b.r) < 40 && std::abs(a.g - b.g) < 40 && std::abs(a.b - b.b) < 40; }

Rgb rgb_at(const QImage &image, int x, int y) {
    if (!image.valid(x, y)) return {};
    const QRgb pixel = image.pixel(x, y);
    return {qRed(pixel), qGreen(pixel), qBlue(pixel)};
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

void print_series(const std::vector<long> &after) {
    std::fprintf(stderr, "RSS after each cycle (kB):");
    for (long kb : after) std::fprintf(stderr, " %ld", kb);
    std::fprintf(stderr, "\n");
}

// Idle, playing, after the second cycle and after the last; the whole series to stderr.
void print_memory(long idle, long playing, const std::vector<long> &after) {
    print_series(after);
    std::printf("%ld %ld %ld %ld\n", idle, playing, after.size() > 1 ? after[1] : 0L,
                after.empty() ? 0L : after.back());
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

// The window with the picture, shown and exposed; the graph set on the picture. Docked, the picture has the
// given size with a 20-pixel margin around it.
class Stage {
public:
    explicit Stage(bool full_screen, QSize docked = QSize(560, 315), video::GraphMode mode = video::GraphMode::File) {
        picture_ = new VideoWindow(&window_);
        if (full_screen) {
            const QRect screen = QGuiApplication::primaryScreen()->geometry();
            window_.setGeometry(screen);
            picture_->setGeometry(0, 0, screen.width(), screen.height());
            window_.showFullScreen();
        } else {
            window_.resize(docked + QSize(40, 60));
            picture_->setGeometry(20, 20, docked.width(), docked.height());
            window_.show();
        }
        renew_graph(mode);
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

    // A new graph on the picture in place of the old one, which is released.
    void renew_graph(video::GraphMode mode) {
        picture_->set_graph(nullptr);
        graph = std::make_unique<video::TFilterGraph>();
        graph->SetMode(mode);
        picture_->set_graph(graph.get());
    }

    // What the video window does at the start of a file.
    void start(const QString &uri) {
        graph->EmptyGraph();
        graph->SetActive(true);
        graph->RenderMediaFile(uri);
        graph->Run();
    }

    // What the DVD page does at the start of a volume.
    void start_dvd(const QString &disc) {
        graph->SetActive(true);
        video::DvdRenderStatus status;
        if (graph->RenderDvdVolume(status, disc, 1) != video::kDvdRendered)
            fail("the volume did not render: " + graph->DvdRenderError().toStdString());
        graph->Run();
    }

    // The colour at the centre of the frame on screen, for the reason of a failure.
    std::string centre_shown() const {
        const std::shared_ptr<const video::VideoFrame> frame = picture_->frame();
        if (!frame) return "nothing";
        const QRgb pixel = frame->image.pixel(frame->image.width() / 2, frame->image.height() / 2);
        return "rgb(" + std::to_string(qRed(pixel)) + "," + std::to_string(qGreen(pixel)) + "," +
               std::to_string(qBlue(pixel)) + ")";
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

    std::unique_ptr<video::TFilterGraph> graph;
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
    stage.graph->SetActive(false);
    std::printf("%d %d %d\n", stage.watch->painted, stage.watch->painted_size.width(),
                stage.watch->painted_size.height());
    return 0;
}

int start(const char *uri, int runs) {
    Stage stage(false);
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        stage.graph->SetActive(false);
        run_for(200);
        const Clock::time_point asked = Clock::now();
        stage.start(uri_of(uri));
        const auto shown = stage.wait_shown(any_frame);
        if (!shown) fail("no frame painted after a start");
        times.push_back(ms_between(asked, *shown));
    }
    stage.graph->SetActive(false);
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
        if (!stage.graph->SetPositions(static_cast<int64_t>(target * 1e7))) fail("the file did not seek");
        const auto shown = stage.wait_shown(
            [target](const video::VideoFrame &frame) { return std::abs(marker_seconds(frame.image) - target) < 1.5; });
        if (!shown) fail("no frame of the new place painted after a seek to " + std::to_string(target) + " s");
        times.push_back(ms_between(asked, *shown));
        run_for(700);
    }
    stage.graph->SetActive(false);
    std::printf("%.1f\n", median(times));
    return 0;
}

int memory(const char *file, int cycles) {
    Stage stage(false);
    const QString uri = uri_of(file);
    stage.graph->SetActive(true);
    run_for(1000);
    const long idle = rss_kb();

    stage.start(uri);
    long playing = 0;
    for (int ms = 0; ms < kPlayingMs; ms += 100) {
        run_for(100);
        playing = std::max(playing, rss_kb());
    }
    stage.graph->EmptyGraph();
    stage.graph->SetActive(false);

    std::vector<long> after;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        stage.start(uri);
        const int painted = stage.watch->painted;
        if (!stage.wait_shown(
                [&](const video::VideoFrame &) { return stage.watch->painted - painted >= kFramesEachCycle; }))
            fail("cycle " + std::to_string(cycle) + " painted too few frames");
        stage.graph->EmptyGraph();
        stage.graph->SetActive(false);
        run_for(100);
        after.push_back(rss_kb());
    }
    print_memory(idle, playing, after);
    return 0;
}

// ---- The bare playbin ----

// A frame the bare playbin mapped, while it is mapped: its stream time (ns) and its BGRx pixels.
struct MappedFrame {
    GstClockTime time = GST_CLOCK_TIME_NONE;
    const guint8 *data = nullptr;
    int width = 0, height = 0, stride = 0;

    Rgb at(int x, int y) const {
        if (!data || x < 0 || y < 0 || x >= width || y >= height) return {};
        const guint8 *pixel = data + static_cast<ptrdiff_t>(y) * stride + x * 4;
        return {pixel[2], pixel[1], pixel[0]};
    }
    Rgb centre() const { return at(width / 2, height / 2); }
};

// playbin with an appsink as the graph makes it (BGRx, one buffer, dropping, synchronised), each frame
// mapped and dropped; sound to the default audio sink. With a device, dvd:// reads the volume there, and the
// frame a flushing seek or jump prerolls is mapped too, as the graph shows it: the new place is there before
// the pipeline plays again.
class BarePlaybin {
public:
    explicit BarePlaybin(std::string device = {}) : device_(std::move(device)) {
        playbin_ = gst_element_factory_make("playbin", nullptr);
        sink_ = gst_element_factory_make("appsink", nullptr);
        if (!playbin_ || !sink_) fail("no playbin or appsink");
        GstCaps *caps = gst_caps_from_string("video/x-raw,format=BGRx");
        g_object_set(sink_, "caps", caps, "max-buffers", 1, "drop", TRUE, "sync", TRUE, nullptr);
        gst_caps_unref(caps);
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &BarePlaybin::on_sample;
        if (!device_.empty()) callbacks.new_preroll = &BarePlaybin::on_preroll;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink_), &callbacks, this, nullptr);
        g_object_set(playbin_, "video-sink", sink_, nullptr);
        if (!device_.empty()) g_signal_connect(playbin_, "source-setup", G_CALLBACK(&BarePlaybin::on_source), this);
    }
    ~BarePlaybin() {
        gst_element_set_state(playbin_, GST_STATE_NULL);
        gst_object_unref(playbin_);
    }
    BarePlaybin(const BarePlaybin &) = delete;
    BarePlaybin &operator=(const BarePlaybin &) = delete;

    void play(const std::string &uri) {
        g_object_set(playbin_, "uri", uri.c_str(), nullptr);
        if (gst_element_set_state(playbin_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
            fail("playbin did not start");
    }
    void seek(double seconds, GstSeekFlags flags = GST_SEEK_FLAG_ACCURATE) {
        if (!gst_element_seek_simple(playbin_, GST_FORMAT_TIME, static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | flags),
                                     static_cast<gint64>(seconds * GST_SECOND)))
            fail("playbin did not seek");
    }
    // A seek in one of resindvd's formats ("title", "chapter").
    void seek_dvd(const char *format, gint64 value) {
        if (!gst_element_seek_simple(playbin_, gst_format_get_by_nick(format), GST_SEEK_FLAG_FLUSH, value))
            fail(std::string("playbin did not seek to ") + format + " " + std::to_string(value));
    }
    // Navigation goes up from the video sink, as a video window sends it.
    void move_to(double x, double y) {
        gst_element_send_event(sink_, gst_navigation_event_new_mouse_move(x, y, GST_NAVIGATION_MODIFIER_NONE));
    }
    void click(double x, double y) {
        gst_element_send_event(sink_,
                               gst_navigation_event_new_mouse_button_press(1, x, y, GST_NAVIGATION_MODIFIER_NONE));
        gst_element_send_event(sink_,
                               gst_navigation_event_new_mouse_button_release(1, x, y, GST_NAVIGATION_MODIFIER_NONE));
    }
    void command(GstNavigationCommand command) {
        gst_element_send_event(sink_, gst_navigation_event_new_command(command));
    }
    // Waits until a mapped frame satisfies `wanted`; when it was mapped.
    std::optional<Clock::time_point> wait_frame(std::function<bool(const MappedFrame &)> wanted,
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
    static void on_source(GstElement *, GstElement *source, gpointer self_pointer) {
        auto *self = static_cast<BarePlaybin *>(self_pointer);
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(source), "device"))
            g_object_set(source, "device", self->device_.c_str(), nullptr);
    }
    static GstFlowReturn on_sample(GstAppSink *sink, gpointer self) {
        static_cast<BarePlaybin *>(self)->take(gst_app_sink_pull_sample(sink));
        return GST_FLOW_OK;
    }
    static GstFlowReturn on_preroll(GstAppSink *sink, gpointer self) {
        static_cast<BarePlaybin *>(self)->take(gst_app_sink_pull_preroll(sink));
        return GST_FLOW_OK;
    }
    void take(GstSample *sample) {
        if (!sample) return;
        GstBuffer *buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            std::lock_guard lock(mutex_);
            ++frames_;
            // The frame is looked at only while someone waits for one.
            if (wanted_ && !mapped_ && wanted_(mapped_frame(sample, buffer, map))) {
                mapped_ = Clock::now();
                changed_.notify_all();
            }
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
    static MappedFrame mapped_frame(GstSample *sample, GstBuffer *buffer, const GstMapInfo &map) {
        MappedFrame frame;
        const GstSegment *segment = gst_sample_get_segment(sample);
        if (segment) frame.time = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
        GstVideoInfo info;
        if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) return frame;
        const GstVideoMeta *meta = gst_buffer_get_video_meta(buffer);
        frame.data = map.data + (meta ? meta->offset[0] : 0);
        frame.width = GST_VIDEO_INFO_WIDTH(&info);
        frame.height = GST_VIDEO_INFO_HEIGHT(&info);
        frame.stride = meta ? meta->stride[0] : GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
        return frame;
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

    std::string device_;
    GstElement *playbin_;
    GstElement *sink_;  // playbin's
    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<bool(const MappedFrame &)> wanted_;  // guarded by mutex_
    std::optional<Clock::time_point> mapped_;          // guarded by mutex_
    int frames_ = 0;                                   // guarded by mutex_
};

std::string gst_uri_of(const char *argument) {
    if (gst_uri_is_valid(argument)) return argument;
    gchar *uri = gst_filename_to_uri(argument, nullptr);
    std::string made = uri ? uri : "";
    g_free(uri);
    return made;
}

bool any_mapped(const MappedFrame &) { return true; }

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
        const auto mapped = playbin.wait_frame(any_mapped);
        if (!mapped) fail("no frame after a start");
        times.push_back(ms_between(asked, *mapped));
    }
    std::printf("%.1f %.1f\n", median(times), times.front());
    return 0;
}

int bare_seek(const char *file, int runs) {
    BarePlaybin playbin;
    playbin.play(gst_uri_of(file));
    if (!playbin.wait_frame(any_mapped)) fail("no frame");
    playbin.run_for(1000);
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const double target = kSeekTargets[run % std::size(kSeekTargets)];
        const Clock::time_point asked = Clock::now();
        playbin.seek(target);
        const auto mapped = playbin.wait_frame([target](const MappedFrame &frame) {
            return GST_CLOCK_TIME_IS_VALID(frame.time) &&
                   std::abs(static_cast<double>(frame.time) / GST_SECOND - target) < 1.5;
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
            if (!playbin.wait_frame([&](const MappedFrame &) { return ++seen >= kFramesEachCycle; }))
                fail("cycle " + std::to_string(cycle) + " mapped too few frames");
        }
        g_usleep(100 * 1000);
        after.push_back(rss_kb());
    }
    print_memory(idle, playing, after);
    return 0;
}

// ---- DVD ----

// The bench's volume (tests/fixtures/make-dvd.sh): the title menu's colour and its button for title 2; title
// 2's chapters are solid colours, and the place restored lies in its chapter 3 (12 to 18 s). The menu moves
// for 1 s, then waits as a still.
constexpr Rgb kMenuColour{0x20, 0x20, 0x60};
constexpr Rgb kTitle2Colours[] = {{255, 255, 0}, {0, 255, 255}, {255, 0, 255}, {255, 255, 255}};
constexpr double kButtonX = 520, kButtonY = 250;
constexpr int kMenuWaitsMs = 1200;
constexpr int kClickLimitMs = 1500;  // a click with no effect by then was sent before the menu took its buttons
constexpr double kChapterSeconds = 6;
constexpr int kStallMs = 3000;  // a chapter jump with its new place not shown by then has stalled (next_chapter)
constexpr double kPlaceSeconds = 13.5;
constexpr int kPlaceChapter = 3;
constexpr int kRestoreLimitMs = 6000;  // the graph reports a restore within 5 s
const QSize kDvdDocked(560, 420);      // the docked picture, 4:3 as the disc

// Polls `done` while the event loop runs; false when `ms` passed first.
bool wait_until(const std::function<bool()> &done, int ms) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    poll.start(5);
    if (!done()) loop.exec();
    return done();
}

std::function<bool(const video::VideoFrame &)> centre_is(Rgb colour) {
    return [colour](const video::VideoFrame &frame) {
        return near(rgb_at(frame.image, frame.image.width() / 2, frame.image.height() / 2), colour);
    };
}

QString disc_of(const char *argument) { return QFileInfo(QString::fromLocal8Bit(argument)).absoluteFilePath(); }

void start_at_menu(Stage &stage, const QString &disc) {
    stage.start_dvd(disc);
    if (!stage.wait_shown(centre_is(kMenuColour))) fail("no title menu painted");
}

// From the title menu: clicks title 2's button up to title 2's first frame on screen; the ms from the click
// that did it. A still menu may take its buttons a moment after its picture shows, so a click that did
// nothing is sent again.
double click_title_2(Stage &stage) {
    for (int tries = 0; tries < 5; ++tries) {
        const Clock::time_point asked = Clock::now();
        stage.graph->SelectAtPosition(QPointF(kButtonX, kButtonY));
        stage.graph->ActivateAtPosition(QPointF(kButtonX, kButtonY));
        if (const auto shown = stage.wait_shown(centre_is(kTitle2Colours[0]), kClickLimitMs)) {
            if (!wait_until([&] { return stage.graph->DvdTitle() == 2; }, 2000)) fail("title 2 was never reported");
            return ms_between(asked, *shown);
        }
    }
    fail("title 2's button did not start it");
}

// A time (100-ns units) 1.5 s into a chapter of title 2: past its first GOPs, where a stalled jump stalls again.
int64_t chapter_time(int chapter) { return static_cast<int64_t>(((chapter - 1) * kChapterSeconds + 1.5) * 1e7); }

// From a chapter of title 2 to the next, up to its colour on screen; the ms taken, or nothing when it stalled.
// GStreamer's DVD source now and then leaves a chapter jump with the video sink waiting on the clock for good
// (the position stands still, no frame comes, a second chapter jump does not help): such a jump is counted and
// the picture brought back by a seek to the chapter's time.
std::optional<double> next_chapter(Stage &stage) {
    const int chapter = stage.graph->DvdChapter() + 1;
    const auto colour = centre_is(kTitle2Colours[chapter - 1]);
    const Clock::time_point asked = Clock::now();
    stage.graph->PlayNextChapter();
    std::optional<double> taken;
    if (const auto shown = stage.wait_shown(colour, kStallMs)) {
        taken = ms_between(asked, *shown);
    } else {
        std::fprintf(stderr, "the jump to chapter %d stalled; %s shows, the disc says title %d, chapter %d\n", chapter,
                     stage.centre_shown().c_str(), stage.graph->DvdTitle(), stage.graph->DvdChapter());
        if (!stage.graph->SetPositions(chapter_time(chapter)) || !stage.wait_shown(colour))
            fail("chapter " + std::to_string(chapter) + " was never painted; " + stage.centre_shown() + " shows");
    }
    if (!wait_until([&] { return stage.graph->DvdChapter() == chapter; }, 2000))
        fail("chapter " + std::to_string(chapter) + " was never reported");
    return taken;
}

// Medians of the chapter jumps that did not stall and of the clicks, the stalls and the jumps.
void print_jumps(const std::vector<double> &chapters, const std::vector<double> &clicks, int jumps) {
    std::printf("%.1f %.1f %d %d\n", median(chapters), median(clicks), jumps - static_cast<int>(chapters.size()),
                jumps);
}

int dvd_play(const char *disc, int seconds) {
    Stage stage(false, kDvdDocked, video::GraphMode::Dvd);
    start_at_menu(stage, disc_of(disc));
    click_title_2(stage);
    const int painted = stage.watch->painted;
    run_for(seconds * 1000);
    if (stage.graph->DvdTitle() != 2) fail("title 2 did not play throughout");
    std::printf("%d %d %d\n", stage.watch->painted - painted, stage.watch->painted_size.width(),
                stage.watch->painted_size.height());
    stage.graph->SetActive(false);
    return 0;
}

int dvd_start(const char *disc, int runs) {
    Stage stage(false, kDvdDocked, video::GraphMode::Dvd);
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        stage.renew_graph(video::GraphMode::Dvd);
        run_for(200);
        const Clock::time_point asked = Clock::now();
        stage.start_dvd(disc_of(disc));
        const auto shown = stage.wait_shown(centre_is(kMenuColour));
        if (!shown) fail("no title menu painted after a start");
        times.push_back(ms_between(asked, *shown));
    }
    stage.graph->SetActive(false);
    std::printf("%.1f %.1f\n", median(times), times.front());
    return 0;
}

int dvd_jump(const char *disc, int rounds) {
    Stage stage(false, kDvdDocked, video::GraphMode::Dvd);
    start_at_menu(stage, disc_of(disc));
    std::vector<double> chapters, clicks;
    int jumps = 0;
    for (int round = 0; round < rounds; ++round) {
        clicks.push_back(click_title_2(stage));
        for (size_t chapter = 2; chapter <= std::size(kTitle2Colours); ++chapter, ++jumps) {
            run_for(500);
            if (const auto taken = next_chapter(stage)) chapters.push_back(*taken);
        }
        stage.graph->ShowMenu(video::DvdMenu::Title);
        if (!stage.wait_shown(centre_is(kMenuColour))) fail("the title menu did not come back");
    }
    stage.graph->SetActive(false);
    print_jumps(chapters, clicks, jumps);
    return 0;
}

int dvd_restore(const char *disc, int runs) {
    Stage stage(false, kDvdDocked, video::GraphMode::Dvd);
    const QString volume = disc_of(disc);
    start_at_menu(stage, volume);
    click_title_2(stage);
    while (stage.graph->DvdChapter() < kPlaceChapter) next_chapter(stage);
    if (!wait_until([&] { return stage.graph->CurrentPosition() >= kPlaceSeconds * 1e7; }, 5000))
        fail("title 2 did not play on to the place");
    const std::optional<video::DvdPlace> place = stage.graph->CurrentDvdPlace();
    if (!place || place->title != 2 || place->chapter != kPlaceChapter) fail("no place saved in title 2, chapter 3");

    std::optional<Clock::time_point> reported;
    QString why;
    QObject::connect(stage.graph.get(), &video::TFilterGraph::dvdPlaceRestored,
                     [&](bool restored, const QString &text) {
                         if (!restored) why = text.isEmpty() ? "no reason given" : text;
                         reported = Clock::now();
                     });
    std::vector<double> times, reports;
    for (int run = 0; run < runs; ++run) {
        start_at_menu(stage, volume);
        run_for(kMenuWaitsMs);
        reported.reset();
        const Clock::time_point asked = Clock::now();
        stage.graph->RestoreDvdPlace(*place);
        const auto shown = stage.wait_shown(centre_is(kTitle2Colours[kPlaceChapter - 1]), kRestoreLimitMs);
        if (!wait_until([&] { return reported.has_value(); }, kRestoreLimitMs)) fail("the restore was never reported");
        if (!why.isEmpty()) fail("the place was not restored: " + why.toStdString());
        if (!shown) fail("the restored place was never painted");
        times.push_back(ms_between(asked, std::max(*shown, *reported)));
        reports.push_back(ms_between(asked, *reported));
    }
    stage.graph->SetActive(false);
    std::printf("%.1f %.1f\n", median(times), median(reports));
    return 0;
}

// Glibc keeps what it freed in per-thread arenas; with `trim`, each cycle hands what it can back to the system
// before the RSS is read, which tells arenas from leaks.
long rss_after_cycle(bool trim) {
    if (trim) malloc_trim(0);
    return rss_kb();
}

// After the second cycle and after the last; the whole series to stderr.
void print_cycles(const std::vector<long> &after) {
    print_series(after);
    std::printf("%ld %ld\n", after.size() > 1 ? after[1] : 0L, after.empty() ? 0L : after.back());
}

int dvd_memory(const char *disc, int cycles, bool trim) {
    Stage stage(false, kDvdDocked, video::GraphMode::Dvd);
    const QString volume = disc_of(disc);
    std::vector<long> after;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        stage.start_dvd(volume);
        const int painted = stage.watch->painted;
        if (!stage.wait_shown(
                [&](const video::VideoFrame &) { return stage.watch->painted - painted >= kFramesEachCycle; }))
            fail("cycle " + std::to_string(cycle) + " painted too few frames");
        stage.graph->EmptyGraph();
        stage.graph->SetActive(false);
        run_for(100);
        after.push_back(rss_after_cycle(trim));
    }
    print_cycles(after);
    return 0;
}

// The same with the bare playbin: dvd:// with the volume as the source's device, navigated by the events and
// seeks a video window would send, timed to the frame mapped.

std::function<bool(const MappedFrame &)> mapped_centre_is(Rgb colour) {
    return [colour](const MappedFrame &frame) { return near(frame.centre(), colour); };
}

std::string device_of(const char *argument) { return QFile::encodeName(disc_of(argument)).toStdString(); }

void bare_start_at_menu(BarePlaybin &playbin) {
    playbin.play("dvd://");
    if (!playbin.wait_frame(mapped_centre_is(kMenuColour))) fail("no title menu mapped");
}

double bare_click_title_2(BarePlaybin &playbin) {
    for (int tries = 0; tries < 5; ++tries) {
        const Clock::time_point asked = Clock::now();
        playbin.move_to(kButtonX, kButtonY);
        playbin.click(kButtonX, kButtonY);
        if (const auto mapped = playbin.wait_frame(mapped_centre_is(kTitle2Colours[0]), kClickLimitMs))
            return ms_between(asked, *mapped);
    }
    fail("title 2's button did not start it");
}

int bare_dvd_play(const char *disc, int seconds) {
    BarePlaybin playbin(device_of(disc));
    bare_start_at_menu(playbin);
    bare_click_title_2(playbin);
    const int frames = playbin.frames();
    playbin.run_for(seconds * 1000);
    std::printf("%d\n", playbin.frames() - frames);
    return 0;
}

int bare_dvd_start(const char *disc, int runs) {
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        g_usleep(200 * 1000);
        const Clock::time_point asked = Clock::now();
        BarePlaybin playbin(device_of(disc));
        playbin.play("dvd://");
        const auto mapped = playbin.wait_frame(mapped_centre_is(kMenuColour));
        if (!mapped) fail("no title menu mapped after a start");
        times.push_back(ms_between(asked, *mapped));
    }
    std::printf("%.1f %.1f\n", median(times), times.front());
    return 0;
}

int bare_dvd_jump(const char *disc, int rounds) {
    BarePlaybin playbin(device_of(disc));
    bare_start_at_menu(playbin);
    std::vector<double> chapters, clicks;
    int jumps = 0;
    for (int round = 0; round < rounds; ++round) {
        clicks.push_back(bare_click_title_2(playbin));
        for (int chapter = 2; chapter <= static_cast<int>(std::size(kTitle2Colours)); ++chapter, ++jumps) {
            playbin.run_for(500);
            const auto colour = mapped_centre_is(kTitle2Colours[chapter - 1]);
            const Clock::time_point asked = Clock::now();
            playbin.seek_dvd("chapter", chapter);
            if (const auto mapped = playbin.wait_frame(colour, kStallMs)) {
                chapters.push_back(ms_between(asked, *mapped));
                continue;
            }
            // Stalled as next_chapter describes: brought back the same way.
            std::fprintf(stderr, "the jump to chapter %d stalled\n", chapter);
            playbin.seek(chapter_time(chapter) / 1e7, GST_SEEK_FLAG_KEY_UNIT);
            if (!playbin.wait_frame(colour)) fail("chapter " + std::to_string(chapter) + " was never mapped");
        }
        playbin.command(GST_NAVIGATION_COMMAND_DVD_TITLE_MENU);
        if (!playbin.wait_frame(mapped_centre_is(kMenuColour))) fail("the title menu did not come back");
    }
    print_jumps(chapters, clicks, jumps);
    return 0;
}

// Out of the waiting menu (DVD_MENU), to title 2, to the place's time: each step once the one before shows.
int bare_dvd_restore(const char *disc, int runs) {
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        BarePlaybin playbin(device_of(disc));
        bare_start_at_menu(playbin);
        playbin.run_for(kMenuWaitsMs);
        const Clock::time_point asked = Clock::now();
        playbin.command(GST_NAVIGATION_COMMAND_DVD_MENU);
        if (!playbin.wait_frame([](const MappedFrame &frame) { return !near(frame.centre(), kMenuColour); }))
            fail("the menu was not left");
        playbin.seek_dvd("title", 2);
        if (!playbin.wait_frame(mapped_centre_is(kTitle2Colours[0]))) fail("title 2 was never mapped");
        playbin.seek(kPlaceSeconds, GST_SEEK_FLAG_KEY_UNIT);
        const auto mapped = playbin.wait_frame(mapped_centre_is(kTitle2Colours[kPlaceChapter - 1]));
        if (!mapped) fail("the place was never mapped");
        times.push_back(ms_between(asked, *mapped));
    }
    std::printf("%.1f\n", median(times));
    return 0;
}

int bare_dvd_memory(const char *disc, int cycles, bool trim) {
    std::vector<long> after;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        {
            BarePlaybin playbin(device_of(disc));
            playbin.play("dvd://");
            int seen = 0;
            if (!playbin.wait_frame([&](const MappedFrame &) { return ++seen >= kFramesEachCycle; }))
                fail("cycle " + std::to_string(cycle) + " mapped too few frames");
        }
        g_usleep(100 * 1000);
        after.push_back(rss_after_cycle(trim));
    }
    print_cycles(after);
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: tonewell-video-bench play FILE SECONDS docked|full | start URI RUNS | seek FILE RUNS |\n"
                 "       memory FILE CYCLES | bare-play FILE SECONDS | bare-start URI RUNS | bare-seek FILE RUNS |\n"
                 "       bare-memory FILE CYCLES |\n"
                 "       [bare-]dvd-play DISC SECONDS | [bare-]dvd-start DISC RUNS | [bare-]dvd-jump DISC ROUNDS |\n"
                 "       [bare-]dvd-restore DISC RUNS | [bare-]dvd-memory DISC CYCLES [trim]\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) return usage();
    const std::string mode = argv[1];
    const char *media = argv[2];
    const int number = argc > 3 ? std::atoi(argv[3]) : 0;
    const bool trim = argc > 4 && std::strcmp(argv[4], "trim") == 0;
    if (mode.starts_with("bare-")) {
        gst_init(&argc, &argv);
        if (mode == "bare-play" && number > 0) return bare_play(media, number);
        if (mode == "bare-start" && number > 0) return bare_start(media, number);
        if (mode == "bare-seek" && number > 0) return bare_seek(media, number);
        if (mode == "bare-memory" && number > 1) return bare_memory(media, number);
        if (mode == "bare-dvd-play" && number > 0) return bare_dvd_play(media, number);
        if (mode == "bare-dvd-start" && number > 0) return bare_dvd_start(media, number);
        if (mode == "bare-dvd-jump" && number > 0) return bare_dvd_jump(media, number);
        if (mode == "bare-dvd-restore" && number > 0) return bare_dvd_restore(media, number);
        if (mode == "bare-dvd-memory" && number > 1) return bare_dvd_memory(media, number, trim);
        return usage();
    }
    QApplication app(argc, argv);
    try {
        if (mode == "play" && number > 0 && argc > 4) return play(media, number, std::strcmp(argv[4], "full") == 0);
        if (mode == "start" && number > 0) return start(media, number);
        if (mode == "seek" && number > 0) return seek(media, number);
        if (mode == "memory" && number > 1) return memory(media, number);
        if (mode == "dvd-play" && number > 0) return dvd_play(media, number);
        if (mode == "dvd-start" && number > 0) return dvd_start(media, number);
        if (mode == "dvd-jump" && number > 0) return dvd_jump(media, number);
        if (mode == "dvd-restore" && number > 0) return dvd_restore(media, number);
        if (mode == "dvd-memory" && number > 1) return dvd_memory(media, number, trim);
    } catch (const video::MediaGraphError &error) {
        fail(error.what());
    }
    return usage();
}
