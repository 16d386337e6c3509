#include "filter_graph.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/pbutils/missing-plugins.h>
#include <gst/video/video.h>
#include <malloc.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace video {

namespace {

constexpr GstClockTime kPrerollLimit = 10 * GST_SECOND;

// Schemes that name a network stream; anything else that is not a local file is refused (devices, descriptors).
bool network_scheme(const QString &scheme) {
    static const char *const kSchemes[] = {"http", "https", "rtsp", "rtsps", "rtmp", "rtmps", "mms", "mmsh", "srt"};
    for (const char *s : kSchemes)
        if (scheme == QLatin1String(s)) return true;
    return false;
}

uint32_t code_of(const GError *error) {
    if (error->domain == GST_RESOURCE_ERROR) {
        switch (error->code) {
        case GST_RESOURCE_ERROR_NOT_FOUND:
            return kGraphNotFound;
        case GST_RESOURCE_ERROR_OPEN_READ:
        case GST_RESOURCE_ERROR_READ:
        case GST_RESOURCE_ERROR_OPEN_READ_WRITE:
        case GST_RESOURCE_ERROR_NOT_AUTHORIZED:
            return kGraphUnreadable;
        case GST_RESOURCE_ERROR_BUSY:
        case GST_RESOURCE_ERROR_OPEN_WRITE:
        case GST_RESOURCE_ERROR_WRITE:
            return kGraphNoSound;
        default:
            return kGraphFailed;
        }
    }
    if (error->domain == GST_STREAM_ERROR) {
        switch (error->code) {
        case GST_STREAM_ERROR_CODEC_NOT_FOUND:
            return kGraphNoDecoder;
        case GST_STREAM_ERROR_TYPE_NOT_FOUND:
        case GST_STREAM_ERROR_WRONG_TYPE:
            return kGraphNotMedia;
        case GST_STREAM_ERROR_DECODE:
        case GST_STREAM_ERROR_DEMUX:
        case GST_STREAM_ERROR_FORMAT:
            return kGraphBroken;
        default:
            return kGraphFailed;
        }
    }
    if (error->domain == GST_CORE_ERROR && error->code == GST_CORE_ERROR_MISSING_PLUGIN) return kGraphNoDecoder;
    return kGraphFailed;
}

// GStreamer's VA decoders exist only where a VA device opened: prefer them to software there.
void prefer_hardware_decoders() {
    GList *decoders = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_NONE);
    for (GList *item = decoders; item; item = item->next) {
        auto *factory = GST_ELEMENT_FACTORY(item->data);
        const gchar *klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
        const gchar *name = gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory));
        if (klass && std::strstr(klass, "Hardware") && std::strncmp(name, "va", 2) == 0)
            gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(factory), GST_RANK_PRIMARY + 1);
    }
    gst_plugin_feature_list_free(decoders);
}

// Subtitles beside a local file, named as it is: movie.mp4 -> movie.srt, .ass or .ssa (either case).
QByteArray side_subtitles(const QFileInfo &file) {
    const QString stem = file.dir().filePath(file.completeBaseName());
    for (const char *suffix : {".srt", ".ass", ".ssa", ".SRT", ".ASS", ".SSA"}) {
        const QFileInfo candidate(stem + suffix);
        if (!candidate.isFile()) continue;
        gchar *uri = gst_filename_to_uri(QFile::encodeName(candidate.absoluteFilePath()).constData(), nullptr);
        QByteArray result(uri);
        g_free(uri);
        return result;
    }
    return {};
}

// ThreadSanitizer does not see GStreamer's own locks (GLib's futexes), so it is told what GStreamer guarantees:
// every streaming thread's call into this graph has returned once the pipeline is in NULL.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void *address);
extern "C" void __tsan_release(void *address);
struct StreamingCall {
    explicit StreamingCall(void *graph) : graph(graph) {}
    ~StreamingCall() { __tsan_release(graph); }
    void *graph;
};
void streaming_calls_returned(void *graph) { __tsan_acquire(graph); }
#else
struct StreamingCall {
    explicit StreamingCall(void *) {}
};
void streaming_calls_returned(void *) {}
#endif

// A bus message handed to the GUI thread, released however the hand-over ends.
struct HeldMessage {
    explicit HeldMessage(GstMessage *m) : message(gst_message_ref(m)) {}
    ~HeldMessage() { gst_message_unref(message); }
    HeldMessage(const HeldMessage &) = delete;
    HeldMessage &operator=(const HeldMessage &) = delete;
    GstMessage *message;
};

}  // namespace

MediaGraphError::MediaGraphError(const QString &message, uint32_t code)
    : std::runtime_error(QString("%1 ($%2).").arg(message).arg(code, 0, 16).toStdString()), code_(code) {}

TFilterGraph::TFilterGraph(QObject *parent) : QObject(parent) {
    network_limit_.setSingleShot(true);
    network_limit_.setInterval(20000);
    connect(&network_limit_, &QTimer::timeout, this, [this] {
        if (!pipeline_ || !loaded_ || (ready() && !buffering_)) return;
        EmptyGraph();
        Q_EMIT failed(MediaGraphError("The stream did not answer in time", kGraphTimedOut).text());
    });
    init_dvd_timers();
}

TFilterGraph::~TFilterGraph() { SetActive(false); }

void TFilterGraph::SetActive(bool active) {
    if (active == Active()) return;
    if (active) {
        make_pipeline();
        return;
    }
    EmptyGraph();
    GstBus *bus = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(pipeline_);
    pipeline_ = nullptr;
    appsink_ = nullptr;
    balance_ = nullptr;
    // The decoders' frames were freed in the arenas of streaming threads that are gone; each open makes new
    // ones, so without this a window opened and closed often keeps growing.
    malloc_trim(0);
}

void TFilterGraph::make_pipeline() {
    // GStreamer starts with the first graph made active, not with the program: loading its registry (and
    // building it on a first run) would delay the player's start for a window the user may never open.
    if (!gst_is_initialized()) {
        gst_init(nullptr, nullptr);
        prefer_hardware_decoders();
    }
    pipeline_ = gst_element_factory_make("playbin", nullptr);
    appsink_ = gst_element_factory_make("appsink", nullptr);
    if (!pipeline_ || !appsink_) {
        if (pipeline_) gst_object_unref(pipeline_);
        if (appsink_) gst_object_unref(appsink_);
        pipeline_ = appsink_ = nullptr;
        throw MediaGraphError("GStreamer's playbin or appsink is not installed", kGraphNoDecoder);
    }
    // BGRx is Qt's own RGB32: painted and scaled by its fastest paths, with no conversion per pixel.
    GstCaps *caps = gst_caps_from_string("video/x-raw,format=BGRx");
    g_object_set(appsink_, "caps", caps, "max-buffers", 1, "drop", TRUE, "sync", TRUE, nullptr);
    gst_caps_unref(caps);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink *sink, gpointer self) {
        return static_cast<GstFlowReturn>(on_new_sample(sink, self));
    };
    // A paused picture changes too: after a seek or a frame step.
    callbacks.new_preroll = [](GstAppSink *sink, gpointer self) {
        return static_cast<GstFlowReturn>(on_new_preroll(sink, self));
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(appsink_), &callbacks, this, nullptr);
    GstPad *sink_pad = gst_element_get_static_pad(appsink_, "sink");
    gst_pad_add_probe(
        sink_pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
        [](GstPad *pad, GstPadProbeInfo *info, gpointer self) {
            return static_cast<GstPadProbeReturn>(on_sink_event(pad, info, self));
        },
        this, nullptr);
    gst_object_unref(sink_pad);
    g_signal_connect(pipeline_, "source-setup", G_CALLBACK(on_source_setup), this);
    g_object_set(pipeline_, "video-sink", appsink_, nullptr);  // playbin takes the sink
    balance_ = gst_element_factory_make("videobalance", nullptr);
    if (balance_) g_object_set(pipeline_, "video-filter", balance_, nullptr);
    GstBus *bus = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(
        bus,
        [](GstBus *b, GstMessage *m, gpointer self) {
            return static_cast<GstBusSyncReply>(on_bus_message(b, m, self));
        },
        this, nullptr);
    gst_object_unref(bus);
}

// Streaming thread: the newest frame replaces any the GUI has not taken yet. The image shares the decoded
// buffer (read-only), which stays mapped until the last copy of the image is gone.
int TFilterGraph::on_new_sample(GstAppSink *sink, void *self_pointer) {
    const StreamingCall call(self_pointer);
    if (GstSample *sample = gst_app_sink_pull_sample(sink)) static_cast<TFilterGraph *>(self_pointer)->deliver(sample);
    return GST_FLOW_OK;
}

int TFilterGraph::on_new_preroll(GstAppSink *sink, void *self_pointer) {
    const StreamingCall call(self_pointer);
    if (GstSample *sample = gst_app_sink_pull_preroll(sink)) static_cast<TFilterGraph *>(self_pointer)->deliver(sample);
    return GST_FLOW_OK;
}

// Takes `sample`.
void TFilterGraph::deliver(GstSample *sample) {
    struct Mapped {
        GstSample *sample;
        GstVideoFrame frame;
    };
    auto *mapped = new Mapped{sample, {}};
    GstVideoInfo info;
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) || !buffer ||
        !gst_video_frame_map(&mapped->frame, &info, buffer, GST_MAP_READ)) {
        gst_sample_unref(sample);
        delete mapped;
        return;
    }
    auto frame = std::make_shared<VideoFrame>();
    frame->image = QImage(
        static_cast<const uchar *>(GST_VIDEO_FRAME_PLANE_DATA(&mapped->frame, 0)), GST_VIDEO_INFO_WIDTH(&info),
        GST_VIDEO_INFO_HEIGHT(&info), GST_VIDEO_FRAME_PLANE_STRIDE(&mapped->frame, 0), QImage::Format_RGB32,
        [](void *pointer) {
            auto *m = static_cast<Mapped *>(pointer);
            gst_video_frame_unmap(&m->frame);
            gst_sample_unref(m->sample);
            delete m;
        },
        mapped);
    frame->par_n = GST_VIDEO_INFO_PAR_N(&info);
    frame->par_d = GST_VIDEO_INFO_PAR_D(&info);
    frame->generation = generation_.load();
    frames_delivered_.fetch_add(1);

    bool was_empty;
    {
        std::lock_guard lock(mailbox_mutex_);
        was_empty = !mailbox_;
        mailbox_ = std::move(frame);
    }
    if (was_empty) QMetaObject::invokeMethod(this, &TFilterGraph::frameReady, Qt::QueuedConnection);
}

// Any thread: errors are kept at once for a waiting RenderMediaFile; everything goes on to the GUI thread.
int TFilterGraph::on_bus_message(GstBus *, GstMessage *message, void *self_pointer) {
    const StreamingCall call(self_pointer);
    auto *self = static_cast<TFilterGraph *>(self_pointer);
    const uint64_t generation = self->generation_.load();
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError *error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        std::lock_guard lock(self->error_mutex_);
        if (self->error_generation_ != generation) {
            self->error_generation_ = generation;
            self->error_text_ = QString::fromUtf8(error->message);
            self->error_code_ = code_of(error);
        }
        g_error_free(error);
    } else if (gst_is_missing_plugin_message(message)) {
        gchar *description = gst_missing_plugin_message_get_description(message);
        std::lock_guard lock(self->error_mutex_);
        if (self->error_generation_ != generation) {
            self->error_generation_ = generation;
            self->error_text_ = QString("No decoder for %1 is installed").arg(QString::fromUtf8(description));
            self->error_code_ = kGraphNoDecoder;
        }
        g_free(description);
    }
    // The whole pipeline prerolled once: its sinks are linked and the open is ready.
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ASYNC_DONE && GST_IS_PIPELINE(GST_MESSAGE_SRC(message)))
        self->ready_generation_.store(generation);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR:
    case GST_MESSAGE_EOS:
    case GST_MESSAGE_BUFFERING: {
        auto held = std::make_shared<HeldMessage>(message);
        QMetaObject::invokeMethod(
            self, [self, held, generation] { self->handle_message(held->message, generation); }, Qt::QueuedConnection);
        break;
    }
    default:
        break;
    }
    gst_message_unref(message);  // a dropped message is the handler's to release
    return GST_BUS_DROP;
}

void TFilterGraph::handle_message(GstMessage *message, uint64_t generation) {
    if (generation != generation_.load() || !pipeline_) return;
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR:
        // A local file's failure was raised by RenderMediaFile; an address's comes here, once.
        if (network_ && loaded_) {
            uint32_t code = 0;
            const QString text = take_error(&code);
            EmptyGraph();
            Q_EMIT failed(MediaGraphError(text, code).text());
        }
        break;
    case GST_MESSAGE_EOS:
        Q_EMIT endOfStream();
        break;
    case GST_MESSAGE_BUFFERING: {
        int percent = 0;
        gst_message_parse_buffering(message, &percent);
        follow_buffering(percent);
        Q_EMIT buffering(percent);
        break;
    }
    default:
        break;
    }
}

bool TFilterGraph::has_error() {
    std::lock_guard lock(error_mutex_);
    return error_generation_ == generation_.load() && !error_text_.isEmpty();
}

QString TFilterGraph::take_error(uint32_t *code) {
    std::lock_guard lock(error_mutex_);
    if (error_generation_ != generation_.load() || error_text_.isEmpty()) {
        *code = kGraphFailed;
        return "The media graph failed";
    }
    *code = error_code_;
    return error_text_;
}

void TFilterGraph::raise_state_change(int result) {
    if (result != GST_STATE_CHANGE_FAILURE) return;
    uint32_t code = 0;
    const QString text = take_error(&code);
    throw MediaGraphError(text, code);
}

void TFilterGraph::set_running(bool running) {
    running_ = running;
    if (running && mode_ == GraphMode::Dvd)
        dvd_clock_.start();
    else
        dvd_clock_.stop();
    Q_EMIT runningChanged(running);
}

void TFilterGraph::Run() {
    if (!pipeline_ || !loaded_) return;
    // A stream still filling its buffer starts once it is full.
    if (!buffering_) raise_state_change(gst_element_set_state(pipeline_, GST_STATE_PLAYING));
    set_running(true);
}

void TFilterGraph::Pause() {
    if (!pipeline_ || !loaded_) return;
    end_speed_change();
    raise_state_change(gst_element_set_state(pipeline_, GST_STATE_PAUSED));
    set_running(false);
}

void TFilterGraph::Stop() {
    if (!pipeline_ || !loaded_) return;
    end_speed_change();
    forget_dvd_place();  // a stopped disc starts over
    raise_state_change(gst_element_set_state(pipeline_, GST_STATE_READY));
    set_running(false);
}

bool TFilterGraph::ready() const { return ready_generation_.load() == generation_.load(); }

// A network stream pauses while its buffer fills and goes on when it is full, if it was running. A buffer that
// gets no new data within the time limit (a server that stopped sending) fails the stream as timed out.
void TFilterGraph::follow_buffering(int percent) {
    if (!network_) return;
    const bool filling = percent < 100;
    if (filling) network_limit_.start();  // each message says data still comes: the limit counts from the last
    if (filling == buffering_) return;
    buffering_ = filling;
    if (!filling && ready()) network_limit_.stop();
    if (running_) gst_element_set_state(pipeline_, filling ? GST_STATE_PAUSED : GST_STATE_PLAYING);
}

void TFilterGraph::EmptyGraph() {
    if (!pipeline_) return;
    network_limit_.stop();
    generation_.fetch_add(1);
    // NULL is reached synchronously: the streaming threads have stopped when this returns.
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    streaming_calls_returned(this);
    {
        std::lock_guard lock(mailbox_mutex_);
        mailbox_.reset();
    }
    {
        std::lock_guard lock(titles_mutex_);
        titles_.clear();
    }
    last_frame_.reset();
    loaded_ = false;
    network_ = false;
    buffering_ = false;
    reset_dvd_state();
    set_running(false);
    Q_EMIT emptied();
}

void TFilterGraph::RenderMediaFile(const QString &path_or_url) {
    if (!pipeline_) throw MediaGraphError("The media graph is not active", kGraphNotActive);
    EmptyGraph();
    const QUrl url(path_or_url);
    const QString scheme = url.scheme().toLower();
    const bool address = scheme.size() > 1 && scheme != "file";  // "C:"-like one-letter schemes are paths
    QByteArray uri, subtitles;
    if (address) {
        if (!network_scheme(scheme))
            throw MediaGraphError("Cannot play addresses of kind " + scheme + "://", kGraphNoScheme);
        if (!gst_uri_protocol_is_supported(GST_URI_SRC, scheme.toUtf8().constData()))
            throw MediaGraphError("No installed source reads " + scheme + "://", kGraphNoScheme);
        uri = url.toEncoded();
    } else {
        const QString path = scheme == "file" ? url.toLocalFile() : path_or_url;
        const QFileInfo file(path);
        if (!file.isFile()) throw MediaGraphError("File not found: " + path, kGraphNotFound);
        gchar *made = gst_filename_to_uri(QFile::encodeName(file.absoluteFilePath()).constData(), nullptr);
        uri = made;
        g_free(made);
        subtitles = side_subtitles(file);
    }
    g_object_set(pipeline_, "uri", uri.constData(), "suburi", subtitles.isEmpty() ? nullptr : subtitles.constData(),
                 nullptr);
    SetGraphVolume(volume_);
    network_ = address;
    const GstStateChangeReturn change = gst_element_set_state(pipeline_, GST_STATE_PAUSED);
    if (address && change != GST_STATE_CHANGE_FAILURE) {
        loaded_ = true;
        network_limit_.start();
        return;
    }
    const int reached = wait_for_preroll(change);
    if (reached == GST_STATE_CHANGE_SUCCESS || reached == GST_STATE_CHANGE_NO_PREROLL) {
        loaded_ = true;
        ready_generation_.store(generation_.load());
        return;
    }
    uint32_t code = kGraphTimedOut;
    const QString text = reached == GST_STATE_CHANGE_ASYNC ? "The file did not get ready in time" : take_error(&code);
    EmptyGraph();
    throw MediaGraphError(text, code);
}

// Waits (bounded) for the PAUSED the caller asked for; `change` is what asking returned. An error does not always fail
// the state change (a demuxer may post one and leave the preroll waiting), so the wait looks at both, in short steps.
int TFilterGraph::wait_for_preroll(int change) {
    auto reached = static_cast<GstStateChangeReturn>(change);
    const gint64 deadline = g_get_monotonic_time() + kPrerollLimit / GST_USECOND;
    while (reached == GST_STATE_CHANGE_ASYNC && !has_error() && g_get_monotonic_time() < deadline)
        reached = gst_element_get_state(pipeline_, nullptr, nullptr, 20 * GST_MSECOND);
    // A failed change may come a moment before the message that says why.
    const gint64 grace = g_get_monotonic_time() + 500 * G_TIME_SPAN_MILLISECOND;
    while (reached == GST_STATE_CHANGE_FAILURE && !has_error() && g_get_monotonic_time() < grace) g_usleep(5000);
    if (has_error()) reached = GST_STATE_CHANGE_FAILURE;
    return reached;
}

double TFilterGraph::LinearVolume(int volume) {
    volume = std::clamp(volume, 0, 10000);
    const long n = std::lround(std::log(volume + 1.0) * 1085.73);
    const long hundredths_db = std::min(n - 10000, 0L);
    if (hundredths_db <= -10000) return 0.0;
    return std::pow(10.0, hundredths_db / 2000.0);
}

void TFilterGraph::SetGraphVolume(int volume) {
    volume_ = std::clamp(volume, 0, 10000);
    if (pipeline_) g_object_set(pipeline_, "volume", LinearVolume(volume_), nullptr);
}

int64_t TFilterGraph::Duration() const {
    gint64 ns = 0;
    if (!pipeline_ || !loaded_ || !gst_element_query_duration(pipeline_, GST_FORMAT_TIME, &ns) || ns < 0) return 0;
    return ns / 100;
}

int64_t TFilterGraph::CurrentPosition() const {
    gint64 ns = 0;
    if (!pipeline_ || !loaded_ || !gst_element_query_position(pipeline_, GST_FORMAT_TIME, &ns) || ns < 0) return 0;
    return ns / 100;
}

bool TFilterGraph::Seekable() const {
    // Not before the stream is ready: a flushing seek while playbin still links its sinks can leave the
    // picture without its first frame for good.
    if (!pipeline_ || !loaded_ || !ready()) return false;
    GstQuery *query = gst_query_new_seeking(GST_FORMAT_TIME);
    gboolean seekable = FALSE;
    if (gst_element_query(pipeline_, query)) gst_query_parse_seeking(query, nullptr, &seekable, nullptr, nullptr);
    gst_query_unref(query);
    return seekable;
}

bool TFilterGraph::SetPositions(int64_t position) {
    if (!Seekable()) return false;
    return gst_element_seek_simple(pipeline_, GST_FORMAT_TIME,
                                   static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                   std::max<int64_t>(position, 0) * 100);
}

namespace {

// Each control: its videobalance property, our range, and the factor from our units to the property's.
struct ProcAmpControl {
    uint32_t flag;
    const char *property;
    ProcAmpRange range;
    double scale;
};
constexpr ProcAmpControl kProcAmpControls[] = {
    {kProcAmpBrightness, "brightness", {-100, 100, 0, 1}, 1 / 100.0},
    {kProcAmpContrast, "contrast", {0, 200, 100, 1}, 1 / 100.0},
    {kProcAmpHue, "hue", {-180, 180, 0, 1}, 1 / 180.0},
    {kProcAmpSaturation, "saturation", {0, 200, 100, 1}, 1 / 100.0},
};

const ProcAmpControl *control_of(uint32_t flag) {
    for (const ProcAmpControl &c : kProcAmpControls)
        if (c.flag == flag) return &c;
    return nullptr;
}

}  // namespace

std::optional<ProcAmpRange> TFilterGraph::ProcAmpControlRange(uint32_t flag) const {
    const ProcAmpControl *control = control_of(flag);
    if (!pipeline_ || !balance_ || !control) return std::nullopt;
    return control->range;
}

bool TFilterGraph::SetProcAmp(uint32_t flag, float value) {
    const ProcAmpControl *control = control_of(flag);
    if (!pipeline_ || !balance_ || !control) return false;
    value = std::clamp(value, control->range.minimum, control->range.maximum);
    g_object_set(balance_, control->property, value * control->scale, nullptr);
    return true;
}

float TFilterGraph::ProcAmp(uint32_t flag) const {
    const ProcAmpControl *control = control_of(flag);
    if (!pipeline_ || !balance_ || !control) return 0;
    double value = 0;
    g_object_get(balance_, control->property, &value, nullptr);
    return static_cast<float>(std::lround(value / control->scale));
}

std::shared_ptr<const VideoFrame> TFilterGraph::TakeFrame() {
    std::shared_ptr<VideoFrame> frame;
    {
        std::lock_guard lock(mailbox_mutex_);
        frame = std::move(mailbox_);
    }
    if (!frame || frame->generation != generation_.load()) return nullptr;
    last_frame_ = frame;
    return frame;
}

}  // namespace video
