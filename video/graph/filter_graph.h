// TFilterGraph: one media graph for the video window, over a GStreamer
// playbin whose pictures go to an appsink (BGRx) and whose sound goes to the
// default audio sink. A graph in DVD mode plays DVD-Video volumes (dvd://)
// with their menus, chapters and bookmarks; one in file mode plays files and
// network streams. Everything here is called on the GUI thread; frames and
// bus messages come from GStreamer's threads and are handed over as below.
//
// Frames: the appsink fills a one-slot mailbox and the GUI takes only the
// newest, so a slow GUI drops frames instead of queueing them. Every frame
// and message carries the generation of the open that made it: once
// EmptyGraph (or Active := false) has returned, nothing older is painted or
// handled.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "dvd_bookmark.h"

typedef struct _GstElement GstElement;
typedef struct _GstBus GstBus;
typedef struct _GstMessage GstMessage;
typedef struct _GstAppSink GstAppSink;
typedef struct _GstSample GstSample;

namespace video {

// The graph's error codes: each failure of the media graph is reported with one of these, written in
// hexadecimal after GStreamer's own message.
enum GraphErrorCode : uint32_t {
    kGraphFailed = 0x80040200,      // anything not listed below
    kGraphNotFound = 0x80040201,    // no such file, host or address
    kGraphUnreadable = 0x80040202,  // the file or stream cannot be read
    kGraphNoDecoder = 0x80040203,   // a codec or container without a plug-in
    kGraphNotMedia = 0x80040204,    // not a media file at all
    kGraphBroken = 0x80040205,      // the data is damaged
    kGraphTimedOut = 0x80040206,    // the stream did not answer in time
    kGraphNoScheme = 0x80040207,    // an address kind nothing handles (mms://, devices, descriptors)
    kGraphNotActive = 0x80040208,   // used while the graph is not active
    kGraphNoSound = 0x80040209,     // the sound device refused
};

// The picture controls, by the flags the picture window uses, and their ranges as integers that truncation
// cannot spoil.
enum ProcAmpFlag : uint32_t { kProcAmpBrightness = 1, kProcAmpContrast = 2, kProcAmpHue = 4, kProcAmpSaturation = 8 };
struct ProcAmpRange {
    float minimum, maximum, default_value, step;
};

// What RenderDvdVolume found. Fields as the DVD page reports them, in its order.
struct DvdRenderStatus {
    uint32_t hrVPEStatus = 0;     // a failure of the picture's path (ours never has one)
    bool bDvdVolInvalid = false;  // the given folder holds no DVD-Video volume
    bool bDvdVolUnknown = false;  // no path was given and no volume was found
    bool bNoLine21In = false;     // closed captions are never asked for, so never missing
    bool bNoLine21Out = false;
    int iNumStreams = 0;        // streams of the volume's current program
    int iNumStreamsFailed = 0;  // of which nothing decodes
    uint32_t dwFailedStreamsFlag = 0;
};

// RenderDvdVolume's results.
enum DvdRenderResult : uint32_t {
    kDvdRendered = 0,                  // playing is possible
    kDvdPartly = 1,                    // see the status
    kDvdInvalidArgument = 0x80070057,  // not a DVD-mode graph, or not active
    kDvdRenderFailed = 0x8004027A,     // no DVD source, or the volume did not get ready
    kDvdDecodersMissing = 0x8004027B,  // no MPEG-2 video or no DVD audio decoder
};

enum class GraphMode { File, Dvd };
enum class DvdMenu { Title = 2, Root = 3 };

// The media-graph error: GStreamer's message followed by " ($code)."
class MediaGraphError : public std::runtime_error {
public:
    MediaGraphError(const QString &message, uint32_t code);
    uint32_t code() const { return code_; }
    QString text() const { return QString::fromUtf8(what()); }

private:
    uint32_t code_;
};

// A decoded picture, as the appsink gave it, with the pixel aspect ratio of its caps.
struct VideoFrame {
    QImage image;  // RGB32, read-only over the decoded buffer
    int par_n = 1, par_d = 1;
    uint64_t generation = 0;
};

class TFilterGraph : public QObject {
    Q_OBJECT
public:
    explicit TFilterGraph(QObject *parent = nullptr);
    ~TFilterGraph() override;

    // Chosen once, while the graph is not active (GStreamer's threads read it).
    void SetMode(GraphMode mode) {
        if (!pipeline_) mode_ = mode;
    }
    GraphMode Mode() const { return mode_; }

    bool Active() const { return pipeline_ != nullptr; }
    // Active := true makes an empty graph; false empties and releases it.
    void SetActive(bool active);

    // Raise MediaGraphError on failure. With nothing loaded, Run and Pause do nothing.
    void Run();
    void Pause();
    void Stop();
    // Stops and unloads; the graph is reusable. Returns once the pipeline is in NULL.
    void EmptyGraph();
    // Loads a file or a network address and re-applies the stored volume. A local file waits (bounded) until
    // its first picture is ready, so an unplayable file raises here; an address returns at once, and a later
    // failure is reported once through `failed`.
    void RenderMediaFile(const QString &path_or_url);
    bool Loaded() const { return loaded_; }
    // Run was the last of Run, Pause, Stop and EmptyGraph.
    bool Running() const { return running_; }
    // How long an address may take to get ready before it fails as timed out (ms).
    void SetNetworkTimeLimit(int ms) { network_limit_.setInterval(ms); }

    // 0..10000 (clamped), stored; the sound follows ln(v + 1) x 1085.73 in hundredths of a decibel under
    // full, so 0 is silent and 10000 full.
    void SetGraphVolume(int volume);
    int Volume() const { return volume_; }
    static double LinearVolume(int volume);

    // Positions in 100-ns units; 0 when unknown.
    int64_t Duration() const;
    int64_t CurrentPosition() const;
    int64_t StopPosition() const { return Duration(); }
    // Absolute seek to `position`, the stop position unchanged; false when the stream cannot seek.
    bool SetPositions(int64_t position);
    bool Seekable() const;

    // The range of a picture control; nothing while the graph is not active (there is no renderer then).
    std::optional<ProcAmpRange> ProcAmpControlRange(uint32_t flag) const;
    // Sets one picture control (in its range's units); false while not active or for an unknown flag.
    bool SetProcAmp(uint32_t flag, float value);
    float ProcAmp(uint32_t flag) const;

    // ---- DVD mode ---- Loads the volume at `path` (its folder, its VIDEO_TS folder or a file in that), or with an
    // empty path the first found on a drive or a mounted volume, and waits (bounded) until it is ready. Never raises:
    // returns a DvdRenderResult and fills `status`. `flags` 1 prefers hardware decoders, as every open does.
    uint32_t RenderDvdVolume(DvdRenderStatus &status, const QString &path, uint32_t flags);
    // Why the last RenderDvdVolume failed, as GStreamer said it; empty when it did not say.
    QString DvdRenderError() const { return dvd_error_; }
    // The commands do nothing unless a volume is loaded; the disc may refuse them.
    void PlayNextChapter();
    void PlayPrevChapter();
    // Speed 1.0 plays normally (ending a rewind); any other plays fast forward, silently.
    void PlayForwards(double speed);
    // Plays backwards, silently, by a jump of 2 s back every 250 ms, until the title's start or any other command; then
    // plays on normally.
    void PlayBackwards(double speed);
    void ShowMenu(DvdMenu menu);
    // Mouse over / released at a point of the picture, in video pixels.
    void SelectAtPosition(QPointF video_pixel);
    void ActivateAtPosition(QPointF video_pixel);
    // One frame further, pausing first when running.
    void FrameStep();
    // The title playing (0 in a menu) and its chapter, as the disc last said.
    int DvdTitle() const { return dvd_title_; }
    int DvdChapter() const { return dvd_chapter_; }
    double PlaybackRate() const;
    bool Rewinding() const;
    bool Muted() const;
    QByteArray DiscId() const { return disc_id_; }
    // Where the disc is now; nothing in a menu or without a volume.
    std::optional<DvdPlace> CurrentDvdPlace() const;
    // Goes to `place` without waiting: leaves a waiting menu, plays its title from its time, and reports through
    // dvdPlaceRestored within 5 s. A place of another disc is refused at once.
    void RestoreDvdPlace(const DvdPlace &place);

    // The newest frame of the current open since the last call, or null.
    std::shared_ptr<const VideoFrame> TakeFrame();
    // The last frame taken (for the snapshot and for repainting); null after EmptyGraph.
    std::shared_ptr<const VideoFrame> LastFrame() const { return last_frame_; }

Q_SIGNALS:
    void frameReady();                    // a frame waits in the mailbox
    void failed(const QString &message);  // a later failure of an address, as the media-graph error text
    void buffering(int percent);
    void endOfStream();
    void runningChanged(bool running);  // Run (true); Pause, Stop or EmptyGraph (false)
    void emptied();                     // EmptyGraph ran: whatever shows a frame of this graph shows none now
    void dvdTitleChange(int title);
    void dvdChapterStart(int chapter);
    void dvdCurrentTime(int hours, int minutes,
                        int seconds);  // once a second while a title plays
    void dvdPlaceRestored(bool restored, const QString &why);

private:
    static int on_new_sample(GstAppSink *sink, void *self);
    static int on_new_preroll(GstAppSink *sink, void *self);
    void deliver(GstSample *sample);  // streaming thread
    static void on_source_setup(GstElement *playbin, GstElement *source, void *self);
    static int on_sink_event(void *pad, void *info, void *self);
    Q_INVOKABLE void take_dvd_titles();
    void follow_dvd_title(const QString &title);
    int wait_for_preroll(int change);  // GstStateChangeReturns
    bool dvd_loaded() const { return pipeline_ && loaded_ && mode_ == GraphMode::Dvd; }
    void init_dvd_timers();
    void reset_dvd_state();
    void forget_dvd_place();  // no title, chapter or speed: the disc is in a menu or stopped
    void normal_speed();      // what a jump of the disc's own leaves: rate 1, sound on
    void end_speed_change();  // ends a rewind and a speed change still waiting for the place
    void change_speed(double speed, int tries);
    void rewind_step();
    bool seek_dvd(const char *format, int64_t value);
    bool jump_to_chapter(int chapter);
    void nudge_stalled_jump();
    void navigation_command(int command);
    void restore_step();
    void finish_restore(bool restored, const QString &why);
    static int on_bus_message(GstBus *bus, GstMessage *message, void *self);
    void handle_message(GstMessage *message, uint64_t generation);
    void raise_state_change(int result);
    void make_pipeline();
    void set_running(bool running);
    bool ready() const;  // the open in place has prerolled once
    void follow_buffering(int percent);
    bool has_error();
    QString take_error(uint32_t *code);

    GstElement *pipeline_ = nullptr;  // playbin; GUI thread
    GstElement *appsink_ = nullptr;
    GstElement *balance_ = nullptr;     // videobalance, playbin's video filter
    GraphMode mode_ = GraphMode::File;  // written only while there is no pipeline
    int volume_ = 10000;                // GUI thread
    bool loaded_ = false;
    bool network_ = false;
    bool running_ = false;
    bool buffering_ = false;                     // a network stream paused itself to fill its buffer
    QTimer network_limit_;                       // runs from an address's open until it is ready, and while it buffers
    std::atomic<uint64_t> generation_{1};        // read by GStreamer's threads
    std::atomic<uint64_t> ready_generation_{0};  // the last open that prerolled; set by the bus handler
    std::atomic<uint64_t> frames_delivered_{0};  // counted by the streaming thread, read by the GUI thread

    // DVD mode, all GUI thread. The device is read by the source-setup handler, which playbin calls inside the state
    // change RenderDvdVolume makes.
    QByteArray dvd_device_;
    QString dvd_error_;
    QByteArray disc_id_;
    int dvd_title_ = 0, dvd_chapter_ = 0;
    double rate_ = 1.0;
    QTimer dvd_clock_;    // the time, once a second
    QTimer rewind_;       // one jump back each tick
    QTimer speed_retry_;  // a speed change asked again once the place is known
    double pending_speed_ = 1.0;
    int speed_tries_ = 0;
    QTimer restore_;     // the steps of a restore
    QTimer jump_watch_;  // a chapter jump that shows no picture is nudged on
    uint64_t frames_at_jump_ = 0;
    int jump_nudges_ = 0;
    std::optional<DvdPlace> restoring_;
    int restore_stage_ = 0;
    qint64 restore_deadline_ = 0, restore_stage_deadline_ = 0;

    // Title tags of the video sink ("Title 2, Chapter 3"), with their open's generation: written by the streaming
    // thread, taken by the GUI thread.
    std::mutex titles_mutex_;
    std::vector<std::pair<uint64_t, QString>> titles_;  // guarded by titles_mutex_

    // The mailbox: written by the streaming thread, taken by the GUI thread.
    std::mutex mailbox_mutex_;
    std::shared_ptr<VideoFrame> mailbox_;           // guarded by mailbox_mutex_
    std::shared_ptr<const VideoFrame> last_frame_;  // GUI thread

    // The first error of the current open, kept by the bus handler (any thread) for RenderMediaFile.
    std::mutex error_mutex_;
    QString error_text_;             // guarded by error_mutex_
    uint32_t error_code_ = 0;        // guarded by error_mutex_
    uint64_t error_generation_ = 0;  // guarded by error_mutex_
};

}  // namespace video
