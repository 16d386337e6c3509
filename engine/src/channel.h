// One stream or tracker module: its decoder and, for a channel that plays,
// the audio decoded ahead, its DSP chain, the record of what was mixed
// when, its syncs, attributes and links.
//
// Data path of a playing channel:
//   decoder --(feeder thread, up to the playback buffer length)--> ahead
//   buffer --(mixer thread, block by block)--> stage --> DSP chain -->
//   timeline --> stereo, resampling --> volume and pan --> the mix.
// The DSP chain runs at mix time, so a change to it is heard one server
// buffer later although a whole second may be decoded ahead.
//
// Rates: a channel whose frequency is the output's adds its frames to the
// mix as they are. Otherwise one Resampler, kept for the channel's life,
// plays them at the frequency in force block by block; a change of
// frequency (set or slid) only changes its step, so nothing it holds is
// lost, and the source frames consumed are exactly those the frequencies
// stood for. Back at the output's frequency it finishes on a whole frame,
// plays out the frames it holds and leaves the path.
//
// A decoding channel has no ahead buffer: whoever reads it (GetData,
// GetLevel, an add-on) decodes and runs its DSP chain on the spot.
//
// A channel may have a stage (stage.h) between its decoded audio and its
// DSP chain; positions then come from the stage, in the decoder's frames.
//
// Threads and locks. The mixer never waits on a decoder:
// - decode_mutex_ (recursive) guards the decoder and the writer's side of
//   the ahead buffer. Held while decoding (the feeder, a prefill, the reader
//   of a decoding channel), seeking and asking the decoder. The mixer never
//   takes it; the feeder only tries it and moves on to other channels.
// - stage_mutex_ guards the stage; held while it renders (the mixer, or the
//   reader of a decoding channel) and while it is set or reset.
// - the ahead buffer, timeline, DSP chain, syncs and attributes each have a
//   short lock of their own, held to copy or to change a field, never
//   while user code runs.
// - mix_ belongs to the mixer thread.
// Lock order: decode_mutex_, then stage_mutex_, then the short ones.
// User code runs as: STREAMPROCs and file procs with decode_mutex_ held
// (on the feeder or a caller's thread), DSPs of a playing channel on the
// mixer thread with no lock held, DSPs of a decoding channel with its
// decode_mutex_ held, syncs with no lock held.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "ahead_buffer.h"
#include "attributes.h"
#include "bass.h"
#include "decoder.h"
#include "dsp_chain.h"
#include "effect.h"
#include "handles.h"
#include "resampler.h"
#include "sample_format.h"
#include "stage.h"
#include "sync_list.h"
#include "timeline.h"

namespace tw {

class NetSource;

class Channel final : public HandleObject {
public:
    // buffer_frames: how much is decoded ahead when the channel plays.
    Channel(ObjectKind kind, std::unique_ptr<Decoder> decoder, DWORD flags, SampleType type, size_t buffer_frames);
    ~Channel() override;

    // Puts a stage between the decoded audio and the DSP chain; call before
    // the channel is registered.
    void set_stage(std::unique_ptr<Stage> stage);
    // The internet stream the decoder reads: its file positions and tags are
    // answered without the decoder's lock, and freeing the channel stops it.
    // Call before the channel is registered.
    void set_net_source(std::shared_ptr<NetSource> net) { net_ = std::move(net); }
    void fire_meta() { syncs_.fire(BASS_SYNC_META, 0); }
    // Runs f(stage) with the stage locked; false when there is none.
    template <class F>
    bool with_stage(F f) {
        std::lock_guard lock(stage_mutex_);
        if (!stage_ || dead_) return false;
        f(*stage_);
        stage_position_ = stage_->position();
        return true;
    }
    // Runs f(decoder) with the decoder locked; the decoder is null once freed.
    template <class F>
    auto with_decoder(F f) {
        std::lock_guard lock(decode_mutex_);
        return f(dead_ ? nullptr : decoder_.get());
    }

    const SampleFormat &format() const { return format_; }
    const DecoderInfo &decoder_info() const { return info_; }
    bool decode_only() const { return (flags_ & BASS_STREAM_DECODE) != 0; }
    void get_info(BASS_CHANNELINFO &info) const;

    // --- transport (answers a BASS error code, BASS_OK on success) ---
    // Gets the channel ready to play (from the start when `restart` or
    // ended), with the start decoded; start() then lets the mixer play it.
    int prepare_play(bool restart);
    void start();
    int pause();
    void stop();
    DWORD activity() const;
    bool playing() const { return state_.load(std::memory_order_relaxed) == State::Playing; }
    bool set_loop(bool loop);
    int prebuffer(QWORD bytes);
    // Marks the channel freed: no more callbacks, every later call fails.
    void release();

    // --- positions, in bytes of the channel's format ---
    int64_t length_bytes() const;
    int set_position(QWORD bytes);
    // heard_clock: the output frame being heard now (Mixer::heard_clock()).
    QWORD position(uint64_t heard_clock) const;
    double bytes_to_seconds(QWORD bytes) const;
    QWORD seconds_to_bytes(double seconds) const;
    int64_t file_position(DWORD mode) const;
    const char *tags(DWORD kind) const;

    // --- data (answers (DWORD)-1 and sets `error` on failure) ---
    DWORD get_data(void *buffer, DWORD length, uint64_t heard_clock, int &error);
    DWORD get_level(uint64_t heard_clock, int &error);
    // Decodes through the DSP chain; for add-ons that pull a decoding channel.
    size_t decode(float *out, size_t frames);

    // --- DSP chain ---
    DWORD add_dsp(DSPPROC *proc, void *user, int priority);
    DWORD add_effect(std::shared_ptr<Effect> effect, int priority, uint32_t key = 0);
    bool remove_keyed_effect(uint32_t key) { return chain_.remove_keyed(key); }
    bool remove_dsp(DWORD id) { return chain_.remove(id); }
    template <class F>
    bool with_effect(const Effect *effect, F f) {
        return chain_.with_effect(effect, f);
    }
    template <class F>
    bool with_keyed_effect(uint32_t key, F f) {
        return chain_.with_keyed_effect(key, f);
    }

    // Handles of objects that live and die with this channel: its effects, and
    // the source channel of an add-on stream made to free it.
    void own_handle(DWORD handle);
    std::vector<DWORD> take_owned_handles();

    // --- syncs ---
    DWORD add_sync(DWORD type, QWORD param, SYNCPROC *proc, void *user);
    bool remove_sync(DWORD id) { return syncs_.remove(id); }
    // Calls the syncs that fired and are due (heard, or mixtime) since the
    // last call; call without locks held.
    void run_fired_syncs();

    // --- attributes ---
    bool set_attributes(int freq, int volume, int pan) { return attributes_.set(freq, volume, pan); }
    void get_attributes(DWORD *freq, DWORD *volume, int *pan) const { attributes_.get(freq, volume, pan); }
    bool slide_attributes(int freq, int volume, int pan, DWORD time_ms, unsigned output_rate) {
        return attributes_.slide(freq, volume, pan, time_ms, output_rate);
    }
    DWORD sliding() const { return attributes_.sliding(); }

    // --- links: channels that start, stop and pause with this one ---
    void link(DWORD other);
    bool unlink(DWORD other);
    std::vector<DWORD> links() const;

    // --- the engine's threads ---
    // Feeder thread: decodes ahead, at most max_chunks chunks per call,
    // unless another thread has the decoder; answers whether anything was
    // decoded.
    bool feed(size_t max_chunks);
    bool wants_feeding() const;
    // Mixer thread, for a channel playing when the block began: adds
    // `frames` output frames at `output_rate` to `mix` (stereo), recording
    // them as mixed at output frame `clock`. Slides move by `frames` output
    // frames. Answers false when the channel had nothing ready for part of
    // the block (an underrun).
    bool render(float *mix, size_t frames, uint64_t clock, unsigned output_rate);

private:
    enum class State { Stopped, Playing, Paused };
    // Input frames [begin, begin + frames) given to the resampler, standing
    // for source frames [pos_begin, pos_end).
    struct Segment {
        uint64_t begin, frames;
        uint64_t pos_begin, pos_end;
    };
    // The mixer thread's own state of a playing channel.
    struct MixState {
        explicit MixState(size_t max_frames, unsigned channels);
        uint64_t generation = 0;  // of the ahead buffer, as last mixed
        std::vector<float> work, stereo, resampled;
        BlockGains gains;
        // Made when the frequency first differs from the output's.
        std::unique_ptr<Resampler> resampler;
        bool resampling = false;
        std::vector<Segment> segments;  // what the resampler holds, oldest first
    };

    class AheadInput;
    class DecoderInput;

    // --- decoding side (decode_mutex_ held) ---
    size_t read_decoder(float *out, size_t frames);
    // Reads the decoder, looping where asked; sets source_ended_ at the end.
    size_t decode_raw(float *out, size_t frames);
    bool feed_locked(size_t max_chunks);
    void prefill(size_t frames);
    // Everything from source frame `frame` on, after the decoder moved there.
    void restart_at(uint64_t frame);

    // --- mixer side (channel_mix.cpp) ---
    // Source frames that follow on: through the stage if there is one,
    // else the ahead buffer up to a loop.
    size_t pull_source(float *out, size_t frames, uint64_t generation, uint64_t &pos_begin, uint64_t &pos_end);
    // All was played, the stage holds nothing more.
    bool source_drained();
    void record(uint64_t generation, uint64_t clock, uint64_t frames, uint64_t pos_begin, uint64_t pos_end,
                uint64_t hist_begin, uint64_t hist_end);
    void mix_in(const float *in, size_t frames, unsigned channels, size_t offset, float *mix);
    size_t render_direct(float *mix, size_t offset, size_t frames, uint64_t clock, uint64_t generation);
    size_t render_resampled(float *mix, size_t frames, uint64_t clock, uint64_t units, unsigned output_rate,
                            uint64_t generation);
    // All was played: the channel stops, and its end is heard after `rendered` frames of the block.
    void finish_if_drained(size_t rendered, uint64_t clock, uint64_t generation);

    const DWORD flags_;
    const DecoderInfo info_;
    const SampleFormat format_;
    std::atomic<bool> loop_;
    std::atomic<bool> dead_{false};
    std::atomic<State> state_{State::Stopped};
    std::atomic<bool> ended_{false};    // all data was delivered (decoding) or heard (playing)
    std::atomic<bool> stalled_{false};  // the decoder had nothing ready when last read
    std::atomic<uint64_t> decode_position_{0};  // written with decode_mutex_ held
    std::atomic<uint64_t> stage_position_{0};   // written with stage_mutex_ held
    std::atomic<bool> staged_{false};           // set_stage gave it a stage
    std::shared_ptr<NetSource> net_;            // set before registration, then read only

    mutable std::recursive_mutex decode_mutex_;
    std::unique_ptr<Decoder> decoder_;  // guarded by decode_mutex_
    bool source_ended_ = false;         // guarded by decode_mutex_: the decoder has nothing more (decoding channels)

    mutable std::mutex stage_mutex_;
    std::unique_ptr<Stage> stage_;  // guarded by stage_mutex_

    AheadBuffer ahead_;  // playing channels only
    Timeline timeline_;  // playing channels only
    DspChain chain_;
    SyncList syncs_;
    Attributes attributes_;

    mutable std::mutex links_mutex_;
    std::vector<DWORD> links_;          // guarded by links_mutex_
    std::vector<DWORD> owned_handles_;  // guarded by links_mutex_

    MixState mix_;
};

}  // namespace tw
