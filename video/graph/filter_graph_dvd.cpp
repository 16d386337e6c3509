// TFilterGraph's DVD mode: playbin on dvd:// (GStreamer's resindvd), the
// volume's folder or drive given to the source as its device.
//
// resindvd's ways, which the commands below keep to: a seek (title, chapter
// or time) from a menu that waits for the user never ends, so the menu is
// left first; a negative rate is not supported, so playing backwards is a
// series of key-unit seeks; title and chapter are known from the title tag
// that reaches the video sink; the "title" and "chapter" seek formats exist
// only once the source has started.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/pbutils/missing-plugins.h>
#include <gst/video/navigation.h>

#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>

#include "dvd_volume.h"
#include "filter_graph.h"

namespace video {

namespace {

constexpr int kRewindJumpMs = 2000;
constexpr int kRewindTickMs = 250;
constexpr qint64 kRestoreLimitMs = 5000;
constexpr qint64 kMenuLeaveLimitMs = 1500;
constexpr int kSpeedRetryMs = 50, kSpeedTries = 20;
constexpr int kRestoreStepMs = 50;
constexpr int kSubtitlesShown = 1 << 2;  // playbin's "text" flag
// resindvd now and then leaves a chapter jump without a picture for good (its source waits on a full queue);
// a time seek a little into the chapter frees it. A seek right at the chapter's start can stall again.
constexpr int kJumpWatchMs = 2000, kJumpNudgeMs = 1500, kJumpNudges = 2;

// A decoder for `caps` is installed.
bool decodes(const char *caps_text) {
    GstCaps *caps = gst_caps_from_string(caps_text);
    GList *decoders = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_MARGINAL);
    GList *able = gst_element_factory_list_filter(decoders, caps, GST_PAD_SINK, FALSE);
    const bool found = able != nullptr;
    gst_plugin_feature_list_free(able);
    gst_plugin_feature_list_free(decoders);
    gst_caps_unref(caps);
    return found;
}

qint64 now_ms() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

}  // namespace

void TFilterGraph::init_dvd_timers() {
    dvd_clock_.setInterval(1000);
    connect(&dvd_clock_, &QTimer::timeout, this, [this] {
        if (!dvd_loaded() || dvd_title_ <= 0) return;
        const int64_t seconds = CurrentPosition() / 10'000'000;
        Q_EMIT dvdCurrentTime(static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                              static_cast<int>(seconds % 60));
    });
    speed_retry_.setSingleShot(true);
    speed_retry_.setInterval(kSpeedRetryMs);
    connect(&speed_retry_, &QTimer::timeout, this, [this] {
        if (dvd_loaded()) change_speed(pending_speed_, speed_tries_);
    });
    rewind_.setInterval(kRewindTickMs);
    connect(&rewind_, &QTimer::timeout, this, &TFilterGraph::rewind_step);
    restore_.setInterval(kRestoreStepMs);
    jump_watch_.setSingleShot(true);
    jump_watch_.setInterval(kJumpWatchMs);
    connect(&jump_watch_, &QTimer::timeout, this, &TFilterGraph::nudge_stalled_jump);
    connect(&restore_, &QTimer::timeout, this, &TFilterGraph::restore_step);
}

void TFilterGraph::reset_dvd_state() {
    restore_.stop();
    restoring_.reset();
    dvd_clock_.stop();
    forget_dvd_place();
    disc_id_.clear();
}

void TFilterGraph::forget_dvd_place() {
    rewind_.stop();
    jump_watch_.stop();
    speed_retry_.stop();
    dvd_title_ = dvd_chapter_ = 0;
    normal_speed();
}

void TFilterGraph::normal_speed() {
    rate_ = 1.0;
    if (pipeline_) g_object_set(pipeline_, "mute", FALSE, nullptr);
}

// Called by playbin inside the state change that makes the source, on the thread that asked for it.
void TFilterGraph::on_source_setup(GstElement *, GstElement *source, void *self_pointer) {
    auto *self = static_cast<TFilterGraph *>(self_pointer);
    if (self->mode_ != GraphMode::Dvd || !g_object_class_find_property(G_OBJECT_GET_CLASS(source), "device")) return;
    g_object_set(source, "device", self->dvd_device_.constData(), nullptr);
}

// Streaming thread: the title tag says where the disc is ("Title 2, Chapter 3", or "DVD Menu").
int TFilterGraph::on_sink_event(void *, void *info_pointer, void *self_pointer) {
    const auto *info = static_cast<GstPadProbeInfo *>(info_pointer);
    GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_TAG) return GST_PAD_PROBE_OK;
    auto *self = static_cast<TFilterGraph *>(self_pointer);
    if (self->mode_ != GraphMode::Dvd) return GST_PAD_PROBE_OK;
    GstTagList *tags = nullptr;
    gst_event_parse_tag(event, &tags);
    gchar *title = nullptr;
    if (!gst_tag_list_get_string(tags, GST_TAG_TITLE, &title)) return GST_PAD_PROBE_OK;
    bool first;
    {
        std::lock_guard lock(self->titles_mutex_);
        first = self->titles_.empty();
        self->titles_.push_back({self->generation_.load(), QString::fromUtf8(title)});
    }
    g_free(title);
    // Named, not a functor: the call's data then stays inside Qt and the titles inside our lock.
    if (first) QMetaObject::invokeMethod(self, "take_dvd_titles", Qt::QueuedConnection);
    return GST_PAD_PROBE_OK;
}

void TFilterGraph::take_dvd_titles() {
    std::vector<std::pair<uint64_t, QString>> titles;
    {
        std::lock_guard lock(titles_mutex_);
        titles.swap(titles_);
    }
    for (const auto &[generation, text] : titles)
        if (generation == generation_.load()) follow_dvd_title(text);
}

void TFilterGraph::follow_dvd_title(const QString &text) {
    int title = 0, chapter = 0;
    if (std::sscanf(text.toUtf8().constData(), "Title %d, Chapter %d", &title, &chapter) != 2) {
        title = chapter = 0;  // a menu is no title
    }
    const bool new_title = title != dvd_title_;
    const bool new_chapter = new_title || chapter != dvd_chapter_;
    // A title's end plays on at normal speed, whatever speed it ended at.
    if (new_title) {
        end_speed_change();
        normal_speed();
    }
    dvd_title_ = title;
    dvd_chapter_ = chapter;
    if (title <= 0) return;
    if (new_title) Q_EMIT dvdTitleChange(title);
    if (new_chapter) Q_EMIT dvdChapterStart(chapter);
}

uint32_t TFilterGraph::RenderDvdVolume(DvdRenderStatus &status, const QString &path, uint32_t) {
    status = DvdRenderStatus{};
    dvd_error_.clear();
    if (!pipeline_ || mode_ != GraphMode::Dvd) return kDvdInvalidArgument;
    EmptyGraph();
    QString volume;
    if (!path.isEmpty()) {
        const auto folder = dvd_folder_of(path);
        if (!folder) {
            status.bDvdVolInvalid = true;
            return kDvdPartly;
        }
        volume = *folder;
    } else {
        const QStringList found = find_dvd_candidates();
        if (found.isEmpty()) {
            status.bDvdVolUnknown = true;
            return kDvdPartly;
        }
        volume = found.first();
    }
    // Menus need resindvd's source: GStreamer's plain DVD reader also takes dvd:// but plays titles only.
    GstElementFactory *source = gst_element_factory_find("rsndvdbin");
    if (!source) {
        dvd_error_ = "GStreamer's DVD source (resindvd, in gstreamer1.0-plugins-bad) is not installed.";
        return kDvdRenderFailed;
    }
    gst_object_unref(source);
    if (!decodes("video/mpeg, mpegversion=(int)2, systemstream=(boolean)false") ||
        !(decodes("audio/x-ac3") || decodes("audio/ac3") || decodes("audio/mpeg, mpegversion=(int)1")))
        return kDvdDecodersMissing;

    dvd_device_ = QFile::encodeName(volume);
    g_object_set(pipeline_, "uri", "dvd://", "suburi", nullptr, nullptr);
    const int reached = wait_for_preroll(gst_element_set_state(pipeline_, GST_STATE_PAUSED));
    if (reached != GST_STATE_CHANGE_SUCCESS && reached != GST_STATE_CHANGE_NO_PREROLL) {
        uint32_t code = 0;
        dvd_error_ = reached == GST_STATE_CHANGE_ASYNC ? "The disc did not get ready in time." : take_error(&code);
        if (code == kGraphNoDecoder) {
            // Something on the disc has no decoder: a stream that failed, not a graph that did.
            EmptyGraph();
            status.iNumStreams = status.iNumStreamsFailed = 1;
            return kDvdPartly;
        }
        EmptyGraph();
        return kDvdRenderFailed;
    }
    loaded_ = true;
    ready_generation_.store(generation_.load());
    disc_id_ = dvd_disc_id(volume);
    SetGraphVolume(volume_);
    int audio = 0, text = 0;
    g_object_get(pipeline_, "n-audio", &audio, "n-text", &text, nullptr);
    status.iNumStreams = 1 + audio + text;
    return kDvdRendered;
}

// ---- Commands ----

void TFilterGraph::navigation_command(int command) {
    gst_element_send_event(appsink_, gst_navigation_event_new_command(static_cast<GstNavigationCommand>(command)));
}

bool TFilterGraph::seek_dvd(const char *format_name, int64_t value) {
    const GstFormat format = gst_format_get_by_nick(format_name);
    if (format == GST_FORMAT_UNDEFINED) return false;
    return gst_element_seek_simple(pipeline_, format, GST_SEEK_FLAG_FLUSH, value);
}

bool TFilterGraph::jump_to_chapter(int chapter) {
    if (!seek_dvd("chapter", chapter)) return false;
    normal_speed();
    frames_at_jump_ = frames_delivered_.load();
    jump_nudges_ = 0;
    jump_watch_.start();
    return true;
}

void TFilterGraph::nudge_stalled_jump() {
    if (!dvd_loaded() || !running_ || dvd_title_ <= 0 || frames_delivered_.load() != frames_at_jump_) return;
    gint64 position = 0;
    if (jump_nudges_++ >= kJumpNudges || !gst_element_query_position(pipeline_, GST_FORMAT_TIME, &position)) return;
    const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT);
    gst_element_seek_simple(pipeline_, GST_FORMAT_TIME, flags, position + kJumpNudgeMs * GST_MSECOND);
    jump_watch_.start();
}

void TFilterGraph::end_speed_change() {
    speed_retry_.stop();
    if (!rewind_.isActive()) return;
    rewind_.stop();
    g_object_set(pipeline_, "mute", FALSE, nullptr);
}

// A menu has no chapters: the disc refuses, and a chapter seek there would never end.
void TFilterGraph::PlayNextChapter() {
    if (!dvd_loaded() || dvd_title_ <= 0) return;
    end_speed_change();
    jump_to_chapter(dvd_chapter_ + 1);
}

void TFilterGraph::PlayPrevChapter() {
    if (!dvd_loaded() || dvd_title_ <= 0) return;
    end_speed_change();
    jump_to_chapter(std::max(dvd_chapter_ - 1, 1));
}

void TFilterGraph::PlayForwards(double speed) {
    if (!dvd_loaded()) return;
    end_speed_change();
    if (speed > 0) change_speed(speed, kSpeedTries);
}

// The speed changes where the disc is. Right after a jump the place is not known yet, and a seek without one would
// start the title over: it is asked again a moment later.
void TFilterGraph::change_speed(double speed, int tries) {
    // Fast forward is silent; the sound comes back at normal speed. A menu plays at its own pace.
    const bool normal = speed == 1.0;
    if ((normal && rate_ == 1.0) || dvd_title_ <= 0) {
        normal_speed();
        return;
    }
    gint64 position = 0;
    if (!gst_element_query_position(pipeline_, GST_FORMAT_TIME, &position)) {
        if (tries > 1) {
            pending_speed_ = speed;
            speed_tries_ = tries - 1;
            speed_retry_.start();
        }
        return;
    }
    const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT);
    if (gst_element_seek(pipeline_, speed, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET, position, GST_SEEK_TYPE_NONE,
                         -1)) {
        rate_ = speed;
        g_object_set(pipeline_, "mute", normal ? FALSE : TRUE, nullptr);
    }
}

void TFilterGraph::PlayBackwards(double) {
    if (!dvd_loaded() || dvd_title_ <= 0) return;
    if (rate_ != 1.0) PlayForwards(1.0);
    g_object_set(pipeline_, "mute", TRUE, nullptr);
    rewind_.start();
    rewind_step();
}

void TFilterGraph::rewind_step() {
    if (!dvd_loaded()) return rewind_.stop();
    gint64 position = 0;
    if (!gst_element_query_position(pipeline_, GST_FORMAT_TIME, &position)) return;
    const gint64 target = position - kRewindJumpMs * GST_MSECOND;
    if (target <= 0) {
        // At the title's start: play on from there. Its first chapter is where the disc itself starts it (a
        // time seek to the very start can leave resindvd waiting).
        end_speed_change();
        seek_dvd("chapter", 1);
        return;
    }
    const auto flags =
        static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT | GST_SEEK_FLAG_SNAP_BEFORE);
    gst_element_seek_simple(pipeline_, GST_FORMAT_TIME, flags, target);
}

void TFilterGraph::ShowMenu(DvdMenu menu) {
    if (!dvd_loaded()) return;
    end_speed_change();
    navigation_command(menu == DvdMenu::Root ? GST_NAVIGATION_COMMAND_DVD_ROOT_MENU
                                             : GST_NAVIGATION_COMMAND_DVD_TITLE_MENU);
    normal_speed();
}

void TFilterGraph::SelectAtPosition(QPointF point) {
    if (!dvd_loaded()) return;
    gst_element_send_event(appsink_,
                           gst_navigation_event_new_mouse_move(point.x(), point.y(), GST_NAVIGATION_MODIFIER_NONE));
}

void TFilterGraph::ActivateAtPosition(QPointF point) {
    if (!dvd_loaded()) return;
    end_speed_change();
    gst_element_send_event(
        appsink_, gst_navigation_event_new_mouse_button_press(1, point.x(), point.y(), GST_NAVIGATION_MODIFIER_NONE));
    gst_element_send_event(
        appsink_, gst_navigation_event_new_mouse_button_release(1, point.x(), point.y(), GST_NAVIGATION_MODIFIER_NONE));
    normal_speed();
}

void TFilterGraph::FrameStep() {
    if (!dvd_loaded()) return;
    if (running_) Pause();
    end_speed_change();
    gst_element_send_event(appsink_, gst_event_new_step(GST_FORMAT_BUFFERS, 1, 1.0, TRUE, FALSE));
}

double TFilterGraph::PlaybackRate() const {
    if (!pipeline_ || !loaded_) return 1.0;
    GstQuery *query = gst_query_new_segment(GST_FORMAT_TIME);
    double rate = 1.0;
    if (gst_element_query(pipeline_, query)) gst_query_parse_segment(query, &rate, nullptr, nullptr, nullptr);
    gst_query_unref(query);
    return rate;
}

bool TFilterGraph::Rewinding() const { return rewind_.isActive(); }

bool TFilterGraph::Muted() const {
    gboolean mute = FALSE;
    if (pipeline_) g_object_get(pipeline_, "mute", &mute, nullptr);
    return mute;
}

// ---- Bookmarks ----

std::optional<DvdPlace> TFilterGraph::CurrentDvdPlace() const {
    if (!dvd_loaded() || dvd_title_ <= 0 || disc_id_.isEmpty()) return std::nullopt;
    DvdPlace place;
    place.title = dvd_title_;
    place.chapter = std::max(dvd_chapter_, 1);
    place.time_ms = static_cast<uint32_t>(CurrentPosition() / 10'000);
    int audio = -1, text = -1, flags = 0;
    g_object_get(pipeline_, "current-audio", &audio, "current-text", &text, "flags", &flags, nullptr);
    place.audio = std::clamp(audio, -1, 7);
    place.subpicture = (flags & kSubtitlesShown) ? std::clamp(text, -1, 31) : -1;
    place.angle = 1;  // the window offers no other angle
    place.disc_id = disc_id_;
    return place;
}

void TFilterGraph::RestoreDvdPlace(const DvdPlace &place) {
    if (!dvd_loaded()) return;
    if (place.disc_id != disc_id_) {
        Q_EMIT dvdPlaceRestored(false, "The bookmark belongs to another disc.");
        return;
    }
    gint64 titles = 0;
    const GstFormat title_format = gst_format_get_by_nick("title");
    if (title_format != GST_FORMAT_UNDEFINED && gst_element_query_duration(pipeline_, title_format, &titles) &&
        place.title > static_cast<uint64_t>(titles)) {
        Q_EMIT dvdPlaceRestored(false, "The bookmark's title is not on this disc.");
        return;
    }
    end_speed_change();
    if (rate_ != 1.0) PlayForwards(1.0);
    restoring_ = place;
    restore_stage_ = 0;
    restore_deadline_ = now_ms() + kRestoreLimitMs;
    restore_.start();
    restore_step();
}

// Each step waits for the disc to say the one before it landed: out of a menu, at the title, at the time.
void TFilterGraph::restore_step() {
    if (!restoring_ || !dvd_loaded()) return restore_.stop();
    if (now_ms() > restore_deadline_) return finish_restore(false, "The disc did not reach the bookmark in time.");
    const DvdPlace &place = *restoring_;
    switch (restore_stage_) {
    case 0:  // out of a waiting menu
        if (dvd_title_ <= 0) {
            navigation_command(GST_NAVIGATION_COMMAND_DVD_MENU);
            restore_stage_deadline_ = now_ms() + kMenuLeaveLimitMs;
        }
        restore_stage_ = 1;
        return;
    case 1:
        if (dvd_title_ <= 0) {
            // A title seek from a waiting menu would never end: a disc that keeps its menu keeps it.
            if (now_ms() >= restore_stage_deadline_)
                finish_restore(false, "The disc's menu could not be left for the bookmark.");
            return;
        }
        if (static_cast<uint32_t>(dvd_title_) != place.title && !seek_dvd("title", place.title)) return;
        restore_stage_ = 2;
        return;
    case 2: {
        if (static_cast<uint32_t>(dvd_title_) != place.title) return;
        const auto seek = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT);
        if (!gst_element_seek_simple(pipeline_, GST_FORMAT_TIME, seek, place.time_ms * GST_MSECOND)) return;
        normal_speed();
        int audio_streams = 0, subpictures = 0, shown = 0;
        g_object_get(pipeline_, "n-audio", &audio_streams, "n-text", &subpictures, "flags", &shown, nullptr);
        if (place.audio >= 0 && place.audio < audio_streams)
            g_object_set(pipeline_, "current-audio", place.audio, nullptr);
        if (place.subpicture >= 0 && place.subpicture < subpictures)
            g_object_set(pipeline_, "current-text", place.subpicture, "flags", shown | kSubtitlesShown, nullptr);
        return finish_restore(true, {});
    }
    default:
        return;
    }
}

void TFilterGraph::finish_restore(bool restored, const QString &why) {
    restore_.stop();
    restoring_.reset();
    Q_EMIT dvdPlaceRestored(restored, why);
}

}  // namespace video
