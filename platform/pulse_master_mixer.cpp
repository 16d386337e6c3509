/*
 * Tracks and sets the master volume of a PulseAudio server's default sink from a threaded main
 * loop, so no caller waits on the server. The constructor creates the loop and a context. on_state
 * reacts to READY by subscribing to sink and server events and asking for the default sink. On
 * FAILED or TERMINATED it drops the context and arms a one-shot timer that reconnects. Server info
 * names the default sink; sink info fills index, channel map and volume through sink_known, which
 * also sends any sets queued before the sink was first known. Public calls take the loop lock, and
 * libpulse runs the callbacks on the loop thread with that lock held.
 */
#include "pulse_master_mixer.h"

#include <algorithm>

namespace {

// Delay before a reconnect attempt, in microseconds (one second), used by retry_later.
constexpr pa_usec_t kRetryUsec = 1000000;

enum class Side { Left, Right, Middle };

// Any position not listed (centre, LFE, mono, aux and the rest) is Middle. send_volume gives
// Middle channels the louder of the two levels, and volume() reads them only for a side that has
// no channel of its own.
Side side_of(pa_channel_position_t position) {
    switch (position) {
    case PA_CHANNEL_POSITION_FRONT_LEFT:
    case PA_CHANNEL_POSITION_REAR_LEFT:
    case PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER:
    case PA_CHANNEL_POSITION_SIDE_LEFT:
    case PA_CHANNEL_POSITION_TOP_FRONT_LEFT:
    case PA_CHANNEL_POSITION_TOP_REAR_LEFT:
        return Side::Left;
    case PA_CHANNEL_POSITION_FRONT_RIGHT:
    case PA_CHANNEL_POSITION_REAR_RIGHT:
    case PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER:
    case PA_CHANNEL_POSITION_SIDE_RIGHT:
    case PA_CHANNEL_POSITION_TOP_FRONT_RIGHT:
    case PA_CHANNEL_POSITION_TOP_REAR_RIGHT:
        return Side::Right;
    default:
        return Side::Middle;
    }
}

// Holds the main loop's lock for a scope.
class LoopLock {
public:
    // Nothing here checks for null, so every caller tests loop_ before making one.
    explicit LoopLock(pa_threaded_mainloop *loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock &) = delete;
    LoopLock &operator=(const LoopLock &) = delete;

private:
    pa_threaded_mainloop *loop_;
};

}  // namespace

// Clamps to 65535, widens to 64 bits and scales with rounding. 65535 maps to PA_VOLUME_NORM and 0
// to 0. Example: 32767 gives (32767·65536+32767)/65535 = 32767.
pa_volume_t PulseMasterMixer::to_server(uint32_t level) {
    const uint64_t l = std::min<uint32_t>(level, 65535);
    return static_cast<pa_volume_t>((l * PA_VOLUME_NORM + 32767) / 65535);
}

// Rounds to nearest by adding half of PA_VOLUME_NORM before dividing. Example: 32767 gives
// (32767·65535+32768)/65536 = 32767, so the round trip from to_server returns the same level.
// Amplified volumes at or above norm saturate at 65535.
uint32_t PulseMasterMixer::from_server(pa_volume_t volume) {
    if (volume >= PA_VOLUME_NORM) return 65535;
    return static_cast<uint32_t>((uint64_t{volume} * 65535 + PA_VOLUME_NORM / 2) / PA_VOLUME_NORM);
}

// If the loop cannot be created, loop_ stays null and every public call does nothing or returns
// false. connect runs under the lock before the loop thread exists, so none of its callbacks can
// run yet. If starting fails, the context is dropped and nothing is ever retried.
PulseMasterMixer::PulseMasterMixer(const std::string &server) : server_(server) {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return;
    pa_threaded_mainloop_set_name(loop_, "tonewell-volume");
    LoopLock lock(loop_);
    connect();
    if (pa_threaded_mainloop_start(loop_) < 0) {
        if (context_) pa_context_unref(context_);
        context_ = nullptr;
    }
}

// The timer is freed and both callbacks are detached under the lock before disconnecting, so later
// state and subscription events no longer reach this object. The lock is released before
// pa_threaded_mainloop_stop, which libpulse requires to be called unlocked.
PulseMasterMixer::~PulseMasterMixer() {
    if (!loop_) return;
    {
        LoopLock lock(loop_);
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop_);
        if (retry_) api->time_free(retry_);
        retry_ = nullptr;
        if (context_) {
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_set_subscribe_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

// Each call builds a fresh context and connects without autospawning a server. An empty server_
// passes null, so libpulse picks its default server. Every failure path ends in retry_later rather
// than an error.
void PulseMasterMixer::connect() {
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Tonewell");
    if (!context_) return retry_later();
    pa_context_set_state_callback(context_, &PulseMasterMixer::on_state, this);
    if (pa_context_connect(context_, server_.empty() ? nullptr : server_.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) <
            0 &&
        context_) {  // the state callback may have let it go already
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_unref(context_);
        context_ = nullptr;
        retry_later();
    }
}

// At most one timer is armed; a call while one is waiting does nothing. time_new takes an absolute
// wall-clock time, so the deadline is now plus kRetryUsec.
void PulseMasterMixer::retry_later() {
    if (retry_) return;
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop_);
    timeval when{};
    pa_timeval_add(pa_gettimeofday(&when), kRetryUsec);
    retry_ = api->time_new(api, &when, &PulseMasterMixer::on_retry, this);
}

// One-shot: the event frees itself and clears retry_ before connecting, so a failure inside
// connect can arm a new timer. The timer only connects when no context exists.
void PulseMasterMixer::on_retry(pa_mainloop_api *api, pa_time_event *event, const struct timeval *, void *self) {
    auto *mixer = static_cast<PulseMasterMixer *>(self);
    api->time_free(event);
    mixer->retry_ = nullptr;
    if (!mixer->context_) mixer->connect();
}

// Reads return false and sets are dropped, or queued if the sink was never known, until sink info
// arrives again. default_sink_ is left as it is.
void PulseMasterMixer::forget_sink() {
    known_ = false;
    sink_index_ = PA_INVALID_INDEX;
}

void PulseMasterMixer::on_state(pa_context *context, void *self) {
    auto *mixer = static_cast<PulseMasterMixer *>(self);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        // Both requests are fire-and-forget: the operations are unreffed at once and the answers
        // come through on_event and on_server_info.
        pa_context_set_subscribe_callback(context, &PulseMasterMixer::on_event, mixer);
        pa_operation_unref(pa_context_subscribe(
            context, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER),
            nullptr, nullptr));
        mixer->ask_default_sink();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        // The server went away (or never came): start again in a while.
        mixer->forget_sink();
        // Answers to sets sent on the dead context will not come. Without this reset, sink_known
        // would keep discarding server reports after the reconnect.
        mixer->sets_in_flight_ = 0;
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_unref(context);
        mixer->context_ = nullptr;
        mixer->retry_later();
        break;
    default:
        break;
    }
}

void PulseMasterMixer::ask_default_sink() {
    if (pa_operation *op = pa_context_get_server_info(context_, &PulseMasterMixer::on_server_info, this))
        pa_operation_unref(op);
}

// Replies from an older context are ignored by comparing it with context_. If the default sink is
// the one already known, nothing changes. Otherwise the sink is forgotten and looked up by name;
// an empty name (no default sink) leaves it unknown.
void PulseMasterMixer::on_server_info(pa_context *context, const pa_server_info *info, void *self) {
    auto *mixer = static_cast<PulseMasterMixer *>(self);
    if (!info || context != mixer->context_) return;
    const std::string name = info->default_sink_name ? info->default_sink_name : "";
    if (name == mixer->default_sink_ && mixer->known_) return;
    mixer->default_sink_ = name;
    mixer->forget_sink();
    if (!name.empty())
        if (pa_operation *op =
                pa_context_get_sink_info_by_name(context, name.c_str(), &PulseMasterMixer::on_sink_info, self))
            pa_operation_unref(op);
}

// Each sink-info query ends with an extra call that has eol set and no info; that call and replies
// for an old context are skipped.
void PulseMasterMixer::on_sink_info(pa_context *context, const pa_sink_info *info, int eol, void *self) {
    auto *mixer = static_cast<PulseMasterMixer *>(self);
    if (eol || !info || context != mixer->context_) return;
    mixer->sink_known(*info);
}

// Sink events count only for the known sink's index. Removal forgets the sink. Any other sink
// event fetches its info again, which comes back through on_sink_info.
void PulseMasterMixer::on_event(pa_context *context, pa_subscription_event_type_t type, uint32_t index, void *self) {
    auto *mixer = static_cast<PulseMasterMixer *>(self);
    const unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK, kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
        mixer->ask_default_sink();  // the default sink may have changed
    } else if (facility == PA_SUBSCRIPTION_EVENT_SINK && index == mixer->sink_index_) {
        if (kind == PA_SUBSCRIPTION_EVENT_REMOVE)
            mixer->forget_sink();
        else if (pa_operation *op =
                     pa_context_get_sink_info_by_index(context, index, &PulseMasterMixer::on_sink_info, self))
            pa_operation_unref(op);
    }
}

// What the server says of the default sink: sets waiting for it go out; a
// volume that is not the one we last set or saw was set by someone else.
void PulseMasterMixer::sink_known(const pa_sink_info &sink) {
    // Info for a sink that is no longer the default, such as a late answer from before a switch,
    // is ignored.
    if (!sink.name || default_sink_ != sink.name) return;
    const bool first = !known_;
    known_ = ever_known_ = true;
    sink_index_ = sink.index;
    map_ = sink.channel_map;
    const bool ours_waiting = pending_volume_ || pending_mute_;
    // Example: after our set of 32767 on both sides, the server's echo equals current_ and returns
    // here without calling changed_. The first report after a (re)connect always passes.
    if (!ours_waiting && !first && pa_cvolume_equal(&current_, &sink.volume)) return;
    // While sets of ours are on their way, what the server tells is one of
    // them, older than the last: not news, and not the volume now.
    if (!ours_waiting && !first && sets_in_flight_ > 0) return;
    // Queued sets are sent on top of the reported volume. Since the result is ours, changed_ is
    // not called for it.
    current_ = sink.volume;
    if (pending_volume_) send_volume(pending_volume_->first, pending_volume_->second);
    if (pending_mute_) send_mute(*pending_mute_);
    pending_volume_.reset();
    pending_mute_.reset();
    if (!ours_waiting && changed_) changed_();
}

// Builds one value per channel of the sink's map. Example: on a mono sink, set_volume(32767,
// 65535) sends PA_VOLUME_NORM for its single Middle channel.
void PulseMasterMixer::send_volume(uint32_t left, uint32_t right) {
    pa_cvolume volume{};
    volume.channels = map_.channels;
    for (unsigned c = 0; c < map_.channels; ++c) {
        const Side side = side_of(map_.map[c]);
        volume.values[c] = to_server(side == Side::Left ? left : side == Side::Right ? right : std::max(left, right));
    }
    // A map with no channels, or any other invalid volume, sends nothing and leaves current_ as it
    // was.
    if (!pa_cvolume_valid(&volume)) return;
    if (pa_operation *op =
            pa_context_set_sink_volume_by_index(context_, sink_index_, &volume, &PulseMasterMixer::on_set_done, this)) {
        // Counted only when the request went out; on_set_done takes it back off.
        ++sets_in_flight_;
        pa_operation_unref(op);
    }
    // current_ changes at once, so reads see the new volume before the server confirms it, and the
    // server's echo compares equal in sink_known.
    current_ = volume;
}

// A failed set still ends the wait. The floor at zero keeps answers that arrive after on_state
// reset the count from driving it negative.
void PulseMasterMixer::on_set_done(pa_context *, int, void *self) {
    auto *mixer = static_cast<PulseMasterMixer *>(self);
    if (mixer->sets_in_flight_ > 0) --mixer->sets_in_flight_;
}

// No completion callback is given, so mute sets are not counted in sets_in_flight_.
void PulseMasterMixer::send_mute(bool mute) {
    if (pa_operation *op = pa_context_set_sink_mute_by_index(context_, sink_index_, mute, nullptr, nullptr))
        pa_operation_unref(op);
}

// Takes the loudest channel on each side. Example: stereo at PA_VOLUME_NORM and PA_VOLUME_NORM/2
// reads left 65535 and right 32768. The loop stops at the shorter of the volume and the map, so it
// never indexes past either.
bool PulseMasterMixer::volume(uint32_t &left, uint32_t &right) {
    if (!loop_) return false;
    LoopLock lock(loop_);
    if (!known_) return false;
    pa_volume_t sides[3] = {PA_VOLUME_MUTED, PA_VOLUME_MUTED, PA_VOLUME_MUTED};
    bool seen[3] = {false, false, false};
    for (unsigned c = 0; c < current_.channels && c < map_.channels; ++c) {
        const int side = static_cast<int>(side_of(map_.map[c]));
        sides[side] = std::max(sides[side], current_.values[c]);
        seen[side] = true;
    }
    // A sink without sides (mono) shows its middle on both.
    left = from_server(seen[0] ? sides[0] : sides[2]);
    right = from_server(seen[1] ? sides[1] : sides[2]);
    return true;
}

// Sets go out at once when the sink is known. Before the sink was ever known, only the last
// request is kept for sink_known. After a loss (ever_known_ set), requests are dropped so they do
// not pile up.
void PulseMasterMixer::set_volume(uint32_t left, uint32_t right) {
    if (!loop_) return;
    LoopLock lock(loop_);
    if (known_ && context_)
        send_volume(left, right);
    else if (!ever_known_)
        pending_volume_ = {left, right};
}

void PulseMasterMixer::set_mute(bool mute) {
    if (!loop_) return;
    LoopLock lock(loop_);
    if (known_ && context_)
        send_mute(mute);
    else if (!ever_known_)
        pending_mute_ = mute;
}

// Without a loop there is no other thread, so changed_ is stored without a lock. Otherwise the
// lock is needed because sink_known reads and calls changed_ on the loop thread.
void PulseMasterMixer::watch(std::function<void()> changed) {
    if (!loop_) {
        changed_ = std::move(changed);
        return;
    }
    LoopLock lock(loop_);
    changed_ = std::move(changed);
}
