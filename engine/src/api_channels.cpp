// Entry points on a channel (stream or tracker module).
#include <algorithm>

#include "engine.h"
#include "error.h"

using namespace tw;

namespace {

// Failure results with all bits set, for entry points whose return value is a number.
constexpr DWORD kNoDword = static_cast<DWORD>(-1);
constexpr QWORD kNoQword = static_cast<QWORD>(-1);

// Looks up any channel kind, stream or module.
std::shared_ptr<Channel> find(DWORD handle) { return Engine::get().channel(handle); }

// Turns an error code into the BOOL result, recording the code when it is not BASS_OK.
BOOL result(int error) { return error == BASS_OK ? succeed() : fail(error); }

// What is being heard now matters only to a channel that plays. A decoding
// channel's reader (the player's waveform scan, at idle priority) must not
// take the output's locks: preempted while holding one, it would stall the mixer.
uint64_t heard_clock_for(const Channel &channel) {
    return channel.decode_only() ? 0 : Engine::get().heard_clock();
}

// The channel and each channel linked to it.
std::vector<std::shared_ptr<Channel>> with_linked(const std::shared_ptr<Channel> &channel) {
    // The given channel comes first. Handles that no longer resolve are dropped, and duplicates
    // are skipped. Only direct links are followed: the links of a linked channel are not read.
    std::vector<std::shared_ptr<Channel>> all{channel};
    for (DWORD other : channel->links())
        if (auto linked = find(other); linked && std::find(all.begin(), all.end(), linked) == all.end())
            all.push_back(linked);
    return all;
}

// Runs op on the channel and, if it succeeds, on each channel linked to
// it, all between the same two mixed blocks.
template <class Op>
int on_linked(const std::shared_ptr<Channel> &channel, Op op) {
    int error = BASS_OK;
    auto apply = [&] {
        // Only the first channel's error is reported. The results of linked channels are
        // discarded, and they run only if the first succeeded.
        error = op(channel);
        if (error == BASS_OK)
            for (auto &linked : with_linked(channel))
                if (linked != channel) op(linked);
    };
    // When on_mixer returns false, apply runs right here on the calling thread, with no block
    // boundary to align to.
    if (!Engine::get().on_mixer([&](Mixer &m) { m.at_block_boundary(apply); })) apply();
    return error;
}

}  // namespace

extern "C" {

double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos) {
    auto channel = find(handle);
    if (!channel) return fail(BASS_ERROR_HANDLE, -1.0);
    return succeed(channel->bytes_to_seconds(pos));
}

QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double pos) {
    auto channel = find(handle);
    if (!channel) return fail(BASS_ERROR_HANDLE, kNoQword);
    return succeed(channel->seconds_to_bytes(pos));
}

DWORD BASS_ChannelGetDevice(DWORD handle) {
    auto channel = find(handle);
    if (!channel) return fail(BASS_ERROR_HANDLE, kNoDword);
    // A decode-only channel reports device 0 whatever device the engine uses.
    return succeed(channel->decode_only() ? 0u : static_cast<DWORD>(Engine::get().device()));
}

DWORD BASS_ChannelIsActive(DWORD handle) {
    auto channel = find(handle);
    // On failure the result is BASS_ACTIVE_STOPPED, so a caller that ignores the error sees a
    // stopped channel.
    if (!channel) return fail<DWORD>(BASS_ERROR_HANDLE, BASS_ACTIVE_STOPPED);
    DWORD activity = channel->activity();
    // Nothing is heard while the sound server is gone.
    if (activity == BASS_ACTIVE_PLAYING && !channel->decode_only() && Engine::get().output_lost())
        activity = BASS_ACTIVE_STALLED;
    return succeed(activity);
}

BOOL BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO *info) {
    auto channel = find(handle);
    if (!channel) return fail(BASS_ERROR_HANDLE);
    if (!info) return fail(BASS_ERROR_ILLPARAM);
    channel->get_info(*info);
    return succeed();
}

const char *BASS_ChannelGetTags(DWORD handle, DWORD tags) {
    auto channel = find(handle);
    if (!channel) return fail<const char *>(BASS_ERROR_HANDLE, nullptr);
    const char *text = channel->tags(tags);
    // A tag kind the channel has no text for gives BASS_ERROR_NOTAVAIL.
    return text ? succeed(text) : fail<const char *>(BASS_ERROR_NOTAVAIL, nullptr);
}

BOOL BASS_ChannelSetFlags(DWORD handle, DWORD flags) {
    auto channel = find(handle);
    if (!channel) return fail(BASS_ERROR_HANDLE);
    // Only BASS_SAMPLE_LOOP is read from flags; every other bit is ignored.
    return channel->set_loop((flags & BASS_SAMPLE_LOOP) != 0) ? succeed() : fail(BASS_ERROR_HANDLE);
}

BOOL BASS_ChannelPreBuf(DWORD handle, DWORD length) {
    auto channel = find(handle);
    if (!channel) return fail(BASS_ERROR_HANDLE);
    return result(channel->prebuffer(length));
}

BOOL BASS_ChannelPlay(DWORD handle, BOOL restart) {
    auto channel = find(handle);
    if (!channel) return fail(BASS_ERROR_HANDLE);
    // Only a channel that plays needs the output. A decode-only channel can still be started while
    // the sound server is gone.
    if (!channel->decode_only() && Engine::get().output_lost()) return fail(BASS_ERROR_DRIVER);
    // Each is made ready (decoding its start) first, then all start in the same block.
    std::vector<std::shared_ptr<Channel>> ready;
    for (auto &c : with_linked(channel)) {
        const int error = c->prepare_play(restart != 0);
        // A linked channel that fails to prepare is left out without an error. Only a failure of
        // the channel itself aborts, and in that case no channel has been started yet.
        if (error == BASS_OK) ready.push_back(c);
        else if (c == channel) return fail(error);
    }
    // All prepared channels are handed over in one call, so they begin in the same mixed block.
    Engine::get().on_mixer([&](Mixer &m) { m.start(ready); });
    return succeed();
}

BOOL BASS_ChannelStop(DWORD handle) {
    auto channel = find(handle);
    if (!channel) return fail(BASS_ERROR_HANDLE);
    // stop gives no error code, so the comma expression makes each call report BASS_OK.
    return result(on_linked(channel, [](const std::shared_ptr<Channel> &c) { return c->stop(), BASS_OK; }));
}

BOOL BASS_ChannelPause(DWORD handle) {
    auto channel = find(handle);
    if (!channel) return fail(BASS_ERROR_HANDLE);
    // Unlike stop, pause's own error code is passed back for the channel itself.
    return result(on_linked(channel, [](const std::shared_ptr<Channel> &c) { return c->pause(); }));
}

BOOL BASS_ChannelSetAttributes(DWORD handle, int freq, int volume, int pan) {
    auto channel = find(handle);
    if (!channel) return fail(BASS_ERROR_HANDLE);
    return channel->set_attributes(freq, volume, pan) ? succeed() : fail(BASS_ERROR_ILLPARAM);
}

BOOL BASS_ChannelGetAttributes(DWORD handle, DWORD *freq, DWORD *volume, int *pan) {
    auto channel = find(handle);
    if (!channel) return fail(BASS_ERROR_HANDLE);
    channel->get_attributes(freq, volume, pan);
    return succeed();
}

BOOL BASS_ChannelSlideAttributes(DWORD handle, int freq, int volume, int pan, DWORD time) {
    auto channel = find(handle);
    if (!channel) return fail(BASS_ERROR_HANDLE);
    // The slide time is handed over together with the output rate.
    return channel->slide_attributes(freq, volume, pan, time, Engine::get().output_rate()) ? succeed()
                                                                                           : fail(BASS_ERROR_ILLPARAM);
}

DWORD BASS_ChannelIsSliding(DWORD handle) {
    auto channel = find(handle);
    // On failure the result is 0, the same as a channel that is not sliding.
    if (!channel) return fail<DWORD>(BASS_ERROR_HANDLE, 0);
    return succeed(channel->sliding());
}

QWORD BASS_ChannelGetLength(DWORD handle) {
    auto channel = find(handle);
    if (!channel) return fail(BASS_ERROR_HANDLE, kNoQword);
    int64_t length = channel->length_bytes();
    // A negative length means it is not known, for example for a stream of unknown end. It is
    // reported as BASS_ERROR_NOTAVAIL rather than being cast to a huge unsigned value.
    return length < 0 ? fail(BASS_ERROR_NOTAVAIL, kNoQword) : succeed(static_cast<QWORD>(length));
}

BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos) {
    auto channel = find(handle);
    if (!channel) return fail(BASS_ERROR_HANDLE);
    return result(channel->set_position(pos));
}

QWORD BASS_ChannelGetPosition(DWORD handle) {
    auto channel = find(handle);
    if (!channel) return fail(BASS_ERROR_HANDLE, kNoQword);
    // The heard clock is passed only for a playing channel; a decode-only channel gets 0.
    return succeed(channel->position(heard_clock_for(*channel)));
}

DWORD BASS_ChannelGetLevel(DWORD handle) {
    auto channel = find(handle);
    if (!channel) return fail(BASS_ERROR_HANDLE, kNoDword);
    int error = BASS_OK;
    DWORD level = channel->get_level(heard_clock_for(*channel), error);
    // Syncs already fired are run here, on the caller's thread, after the level has been read.
    channel->run_fired_syncs();
    return error == BASS_OK ? succeed(level) : fail(error, kNoDword);
}

DWORD BASS_ChannelGetData(DWORD handle, void *buffer, DWORD length) {
    auto channel = find(handle);
    if (!channel) return fail(BASS_ERROR_HANDLE, kNoDword);
    int error = BASS_OK;
    DWORD got = channel->get_data(buffer, length, heard_clock_for(*channel), error);
    // Same order as in BASS_ChannelGetLevel: the data is read first, then the fired syncs run on
    // this thread.
    channel->run_fired_syncs();
    return error == BASS_OK ? succeed(got) : fail(error, kNoDword);
}

HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC *proc, void *user) {
    auto channel = find(handle);
    if (!channel) return fail<HSYNC>(BASS_ERROR_HANDLE, 0);
    HSYNC sync = channel->add_sync(type, param, proc, user);
    // A zero sync with a proc means the type or parameter was not accepted (BASS_ERROR_ILLTYPE).
    // Without a proc the cause is the missing proc (BASS_ERROR_ILLPARAM).
    return sync ? succeed(sync) : fail<HSYNC>(proc ? BASS_ERROR_ILLTYPE : BASS_ERROR_ILLPARAM, 0);
}

BOOL BASS_ChannelRemoveSync(DWORD handle, HSYNC sync) {
    auto channel = find(handle);
    if (!channel) return fail(BASS_ERROR_HANDLE);
    return channel->remove_sync(sync) ? succeed() : fail(BASS_ERROR_HANDLE);
}

HDSP BASS_ChannelSetDSP(DWORD handle, DSPPROC *proc, void *user, int priority) {
    auto channel = find(handle);
    if (!channel) return fail<HDSP>(BASS_ERROR_HANDLE, 0);
    if (!proc) return fail<HDSP>(BASS_ERROR_ILLPARAM, 0);
    HDSP dsp = channel->add_dsp(proc, user, priority);
    return dsp ? succeed(dsp) : fail<HDSP>(BASS_ERROR_HANDLE, 0);
}

BOOL BASS_ChannelRemoveDSP(DWORD handle, HDSP dsp) {
    auto channel = find(handle);
    if (!channel) return fail(BASS_ERROR_HANDLE);
    return channel->remove_dsp(dsp) ? succeed() : fail(BASS_ERROR_HANDLE);
}

BOOL BASS_ChannelSetLink(DWORD handle, DWORD chan) {
    auto channel = find(handle);
    // The target must exist and be a different channel. The link is recorded only on handle, so it
    // goes one way unless the caller also links back.
    if (!channel || !find(chan) || handle == chan) return fail(BASS_ERROR_HANDLE);
    channel->link(chan);
    return succeed();
}

BOOL BASS_ChannelRemoveLink(DWORD handle, DWORD chan) {
    auto channel = find(handle);
    if (!channel) return fail(BASS_ERROR_HANDLE);
    // Unlinking a channel that was never linked fails with BASS_ERROR_HANDLE.
    return channel->unlink(chan) ? succeed() : fail(BASS_ERROR_HANDLE);
}

}  // extern "C"
