// One stream or tracker module: its decoder, its DSP/effect chain and, for
// a channel that plays, the audio decoded ahead and the record of what was
// mixed when, which tells what is being heard now.
//
// Data path of a playing channel:
//   decoder --(feeder thread, up to the playback buffer length)--> ahead
//   chunks --(mixer thread, block by block)--> DSP chain --> history and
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
// Syncs fire when their event is heard (on the first block mixed after the
// output clock reached it), or when it is mixed with BASS_SYNC_MIXTIME; on
// a decoding channel, when it is decoded.
//
// A decoding channel has no ahead chunks: whoever reads it (GetData,
// GetLevel, an add-on) decodes and runs its DSP chain on the spot.
//
// A channel may have a stage (stage.h) between its decoded audio and its
// DSP chain; positions then come from the stage, in the decoder's frames.
//
// Threads: every member is guarded by mutex_ (recursive, so a DSP callback
// may call back into its own channel). Callbacks into user code other than
// DSPs (syncs) run after the lock is released.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "bass.h"
#include "decoder.h"
#include "effect.h"
#include "handles.h"
#include "resampler.h"
#include "sample_format.h"
#include "stage.h"

namespace tw {

class Channel final : public HandleObject {
public:
    // buffer_frames: how much is decoded ahead when the channel plays.
    Channel(ObjectKind kind, std::unique_ptr<Decoder> decoder, DWORD flags, SampleType type, size_t buffer_frames);
    ~Channel() override;

    // Puts a stage between the decoded audio and the DSP chain; call before
    // the channel is registered.
    void set_stage(std::unique_ptr<Stage> stage);
    // Runs f(stage) with the channel locked; false when there is none.
    template <class F>
    bool with_stage(F f) {
        std::lock_guard lock(mutex_);
        if (!stage_ || dead_) return false;
        f(*stage_);
        return true;
    }

    const SampleFormat &format() const { return format_; }
    const DecoderInfo &decoder_info() const { return info_; }
    bool decode_only() const { return (flags_ & BASS_STREAM_DECODE) != 0; }
    void get_info(BASS_CHANNELINFO &info) const;

    // --- transport (answers a BASS error code, BASS_OK on success) ---
    int play(bool restart);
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

    // --- DSP chain: higher priority first, equal priorities in order added ---
    DWORD add_dsp(DSPPROC *proc, void *user, int priority);
    // key: nonzero for effects addressed by kind (one of each key per
    // channel); answers 0 when one with that key is already there.
    DWORD add_effect(std::shared_ptr<Effect> effect, int priority, uint32_t key = 0);
    bool remove_keyed_effect(uint32_t key);
    bool remove_dsp(DWORD id);
    // Runs f(effect) with the channel locked, if the effect is still on it.
    template <class F>
    bool with_effect(const Effect *effect, F f) {
        std::lock_guard lock(mutex_);
        for (auto &e : chain_)
            if (e.effect.get() == effect && !e.removed) return f(*e.effect);
        return false;
    }
    template <class F>
    bool with_keyed_effect(uint32_t key, F f) {
        std::lock_guard lock(mutex_);
        for (auto &e : chain_)
            if (key && e.key == key && !e.removed) return f(*e.effect);
        return false;
    }

    // Handles of objects that live and die with this channel: its effects, and
    // the source channel of an add-on stream made to free it.
    void own_handle(DWORD handle);
    std::vector<DWORD> take_owned_handles();

    // --- syncs ---
    DWORD add_sync(DWORD type, QWORD param, SYNCPROC *proc, void *user);
    bool remove_sync(DWORD id);
    // Calls the syncs that fired and are due (heard, or mixtime) since the
    // last call; call without locks held.
    void run_fired_syncs();

    // --- attributes ---
    bool set_attributes(int freq, int volume, int pan);
    void get_attributes(DWORD *freq, DWORD *volume, int *pan) const;
    bool slide_attributes(int freq, int volume, int pan, DWORD time_ms, unsigned output_rate);
    DWORD sliding() const;

    // --- links: channels that start, stop and pause with this one ---
    void link(DWORD other);
    bool unlink(DWORD other);
    std::vector<DWORD> links() const;

    // --- the engine's threads ---
    // Feeder thread: decodes ahead, at most max_chunks chunks per call;
    // answers whether anything was decoded.
    bool feed(size_t max_chunks);
    bool wants_feeding() const;
    // Mixer thread: adds `frames` output frames at `output_rate` to `mix`
    // (stereo), recording them as mixed at output frame `clock`. Slides
    // move by `frames` output frames.
    void render(float *mix, size_t frames, uint64_t clock, unsigned output_rate);

    Decoder *decoder() { return decoder_.get(); }
    std::recursive_mutex &mutex() const { return mutex_; }

private:
    enum class State { Stopped, Playing, Paused };
    struct Chunk {
        std::vector<float> samples;
        size_t frames = 0, read = 0;
        uint64_t position = 0;  // decoder frame of samples[0]
    };
    struct DspEntry {
        DWORD id;
        int priority;
        DSPPROC *proc;
        void *user;
        std::shared_ptr<Effect> effect;
        uint32_t key = 0;
        bool removed = false;
    };
    struct Sync {
        DWORD id;
        DWORD type;
        QWORD param;
        SYNCPROC *proc;
        void *user;
    };
    struct FiredSync {
        SYNCPROC *proc;
        DWORD id;
        DWORD data;
        void *user;
        uint64_t due;  // output frame at which it is heard; 0: now
    };
    // What was mixed at one output block, for "what is heard now".
    struct Record {
        uint64_t clock;      // output frame of the block's start
        uint64_t out_frames;
        uint64_t pos_begin, pos_end;    // decoder frames
        uint64_t hist_begin, hist_end;  // history frames
    };
    struct Heard {
        uint64_t position;
        uint64_t history;
    };
    // A straight move from `from` to `to` over `total` output frames, of
    // which `elapsed` were mixed.
    struct Slide {
        bool active = false;
        double from = 0, to = 0;
        uint64_t total = 1, elapsed = 0;
        double at(uint64_t frames) const {
            return frames >= total ? to : from + (to - from) * static_cast<double>(frames) / static_cast<double>(total);
        }
    };
    // Input frames [begin, begin + frames) given to the resampler, standing
    // for source frames [pos_begin, pos_end).
    struct Segment {
        uint64_t begin, frames;
        uint64_t pos_begin, pos_end;
    };

    class AheadInput;
    class DecoderInput;
    // contiguous: stops where the next chunk does not follow on (a loop).
    size_t pull_ahead(float *out, size_t frames, uint64_t &pos_begin, uint64_t &pos_end, bool contiguous = false);
    // Source frames that follow on: through the stage if there is one,
    // else the ahead chunks up to a loop.
    size_t pull_source(float *out, size_t frames, uint64_t &pos_begin, uint64_t &pos_end);
    size_t read_decoder(float *out, size_t frames);
    // Reads the decoder, looping where asked; sets source_ended_ at the end.
    size_t decode_raw(float *out, size_t frames);
    bool holding() const { return stage_ && stage_->holding(); }
    void run_chain(float *samples, size_t frames);
    void seek_locked(uint64_t frame);
    void prefill(size_t frames);
    size_t ahead_frames() const;
    uint64_t read_position() const;
    Heard heard(uint64_t clock) const;
    void append_history(const float *samples, size_t frames);
    const float *history_frame(uint64_t index) const;
    size_t copy_history(uint64_t from, size_t frames, float *out) const;
    size_t recent_frames(uint64_t heard_clock, size_t frames, float *out) const;
    // due: the output frame at which the event is heard (0: now).
    void fire(DWORD type, DWORD data, uint64_t due = 0);
    // Source frames [begin, end) were mixed as output frames [clock,
    // clock + out_frames); 0: they were decoded.
    void check_position_syncs(uint64_t begin, uint64_t end, uint64_t clock = 0, uint64_t out_frames = 0);
    // Records output frames [clock, clock + frames) as playing source frames
    // [pos_begin, pos_end), history frames [hist_begin, hist_end).
    void record(uint64_t clock, uint64_t frames, uint64_t pos_begin, uint64_t pos_end, uint64_t hist_begin,
                uint64_t hist_end);
    // The block's left/right gains (gains_ per frame while they move);
    // moves the volume and pan slides on by `frames`.
    void prepare_gains(size_t frames);
    // Input frames the block of `frames` output frames stands for, in
    // units of 1/output rate (Hz x frames); moves the frequency slide on.
    uint64_t block_motion(size_t frames);
    // Adds frames to the mix at frame `offset` of the block, with its gains.
    void mix_in(const float *in, size_t frames, unsigned channels, size_t offset, float *mix);
    size_t render_direct(float *mix, size_t offset, size_t frames, uint64_t clock);
    size_t render_resampled(float *mix, size_t frames, uint64_t clock, uint64_t units, unsigned output_rate);
    void finish_if_drained(size_t rendered, size_t wanted, uint64_t clock);

    mutable std::recursive_mutex mutex_;
    std::unique_ptr<Decoder> decoder_;
    std::unique_ptr<Stage> stage_;
    const DWORD flags_;
    SampleFormat format_;
    DecoderInfo info_;
    bool loop_;
    bool dead_ = false;
    std::atomic<State> state_{State::Stopped};
    bool ended_ = false;         // all data was delivered (decoding) or heard (playing)
    bool source_ended_ = false;  // the decoder has nothing more
    uint64_t decode_position_ = 0;

    // Decoded ahead (playing channels only).
    std::vector<Chunk> chunks_;
    size_t head_ = 0, count_ = 0;

    // Post-DSP audio as mixed, and when it was mixed.
    std::vector<float> history_;
    size_t history_capacity_ = 0;  // frames
    uint64_t history_total_ = 0;
    std::vector<Record> records_;
    size_t record_next_ = 0, record_count_ = 0;

    std::vector<DspEntry> chain_;
    int chain_depth_ = 0;  // > 0 while the chain runs (callbacks may re-enter)
    std::vector<float> dsp_scratch_;
    std::vector<Sync> syncs_;
    std::vector<FiredSync> fired_, firing_;

    float volume_ = 1, pan_ = 0;
    double frequency_ = 0;  // 0: the source rate
    Slide slide_volume_, slide_pan_, slide_frequency_;
    std::vector<DWORD> links_;
    std::vector<DWORD> owned_handles_;

    // Mixer-thread work buffers.
    std::vector<float> work_, stereo_, resampled_, gains_;
    // The gains of the block being mixed: gl_/gr_ throughout, or gains_
    // (left, right per frame) while ramping_; and those it ended with.
    float gl_ = 1, gr_ = 1, last_gl_ = 1, last_gr_ = 1;
    bool ramping_ = false, gains_known_ = false;

    // Made when the frequency first differs from the output's.
    std::unique_ptr<Resampler> resampler_;
    bool resampling_ = false;
    std::vector<Segment> segments_;  // what the resampler holds, oldest first
    uint64_t history_seam_ = 0;      // history frames before it do not lead into the next source frame
};

}  // namespace tw
