/*
 * A stream or music channel that owns its decoder. A decode-only channel hands decoded frames
 * straight to the caller through decode and an optional stage. A playing channel instead keeps a
 * buffer of chunks decoded ahead, filled by feed and prefill, for the mixer. Every path that
 * touches the decoder holds decode_mutex_. decode_position_ counts the frames read from the
 * decoder, and restart_at resets it together with the buffer, timeline, stage and effects. For
 * playing channels, positions, data and levels come from the timeline of mixed frames, using the
 * heard clock the caller passes in. release marks the channel dead, and the decoder is dropped
 * either there or by the next decode.
 */
#include "channel.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine.h"
#include "fft.h"
#include "net_source.h"

namespace tw {

namespace {

// The buffer's unit: buffer_frames / 2048 + 1 chunks, so a 44100-frame buffer gets 22 chunks.
constexpr size_t kChunkFrames = 2048;
constexpr size_t kWorkFrames = 8192;  // largest block the chain and mixer handle at once
constexpr unsigned kPrefillMs = 200;  // decoded before play returns, so sound starts at once
// The timeline keeps rate * 2000 / 1000 frames of history, for example 88200 at 44100 Hz.
constexpr unsigned kHistoryMs = 2000;

std::atomic<DWORD> next_callback_id{1};

DWORD new_callback_id() {
    DWORD id = next_callback_id.fetch_add(1, std::memory_order_relaxed);
    // Skips 0 when the counter wraps, since 0 is the failure answer of add_dsp, add_effect and
    // add_sync.
    return id ? id : next_callback_id.fetch_add(1, std::memory_order_relaxed);
}

SampleFormat format_of(const DecoderInfo &info, SampleType type) { return {info.rate, info.channels, type}; }

// The samples a data or level request reads: on the stack for the sizes
// visualizers ask for many times a second, so they allocate nothing; on
// the heap beyond.
class ScratchSamples {
public:
    float *get(size_t count) {
        // Up to 8192 floats come from the array; a 20 ms level read at 44100 Hz stereo needs 882 ×
        // 2 = 1764. Larger counts resize the vector, which lasts only as long as this object, one
        // request.
        if (count <= on_stack_.size()) return on_stack_.data();
        on_heap_.resize(count);
        return on_heap_.data();
    }

private:
    std::array<float, 8192> on_stack_;
    std::vector<float> on_heap_;
};

}  // namespace

Channel::MixState::MixState(size_t max_frames, unsigned channels)
    : work(max_frames * channels), stereo(max_frames * 2), resampled(max_frames * 2), gains(max_frames) {
    segments.reserve(64);
}

// Decode-only channels get an empty ahead buffer, timeline and mix state, since only playing
// channels use them.
Channel::Channel(ObjectKind kind, std::unique_ptr<Decoder> decoder, DWORD flags, SampleType type,
                 size_t buffer_frames)
    : HandleObject(kind),
      flags_(flags),
      info_(decoder->info()),
      format_(format_of(info_, type)),
      loop_((flags & BASS_SAMPLE_LOOP) != 0),
      decoder_(std::move(decoder)),
      ahead_(decode_only() ? 0 : buffer_frames / kChunkFrames + 1, kChunkFrames, format_.channels),
      timeline_(decode_only() ? 0 : size_t{format_.rate} * kHistoryMs / 1000, format_.channels),
      chain_(format_, kWorkFrames),
      attributes_(format_.rate),
      mix_(decode_only() ? 0 : kWorkFrames, format_.channels) {}

Channel::~Channel() = default;

// The decoder as a stage's input (decoding channels, decode_mutex_ held).
class Channel::DecoderInput final : public StageInput {
public:
    explicit DecoderInput(Channel &c) : c_(c) {}
    // The stage pulls raw decoded frames, with looping applied, through decode_raw. This runs only
    // inside decode, under decode_mutex_.
    size_t pull(float *out, size_t frames) override { return c_.decode_raw(out, frames); }
    bool ended() const override { return c_.source_ended_; }

private:
    Channel &c_;
};

void Channel::set_stage(std::unique_ptr<Stage> stage) {
    std::lock_guard lock(stage_mutex_);
    stage_ = std::move(stage);
    staged_ = stage_ != nullptr;
    // The stage starts at the current decode position. staged_ lets readers such as position check
    // for a stage without taking stage_mutex_.
    if (stage_) stage_->reset(decode_position_);
    stage_position_ = decode_position_.load();
}

void Channel::get_info(BASS_CHANNELINFO &info) const {
    info.freq = format_.rate;
    info.chans = format_.channels;
    // The format bits are rebuilt from the actual sample type, channel count and current loop
    // setting, and the other flags are passed through.
    info.flags = (flags_ & ~(BASS_SAMPLE_FLOAT | BASS_SAMPLE_8BITS | BASS_SAMPLE_MONO | BASS_SAMPLE_LOOP)) |
                 (format_.type == SampleType::Float32 ? BASS_SAMPLE_FLOAT : 0) |
                 (format_.type == SampleType::UInt8 ? BASS_SAMPLE_8BITS : 0) |
                 (format_.channels == 1 ? BASS_SAMPLE_MONO : 0) | (loop_ ? BASS_SAMPLE_LOOP : 0);
    info.ctype = info_.type_code;
    info.origres = info_.source_bits;
    info.plugin = 0;
}

// --- transport --------------------------------------------------------------

int Channel::prepare_play(bool restart) {
    // Prepares playback without changing the state, which start sets afterwards.
    if (dead_) return BASS_ERROR_HANDLE;
    if (decode_only()) return BASS_ERROR_DECODE;
    if (state_ == State::Playing && !restart) return BASS_OK;
    std::lock_guard lock(decode_mutex_);
    if (!decoder_) return BASS_ERROR_HANDLE;
    // A restart, or play after the end, seeks to 0. If the decoder cannot seek, the buffer and
    // timeline are cleared at the current decode position and play goes on from there.
    if (restart || ended_) {
        if (decoder_->seek(0)) {
            restart_at(0);
        } else {
            timeline_.reset(ahead_.clear(decode_position_));
            ended_ = false;
        }
    }
    // Decodes 200 ms ahead, for example 8820 frames at 44100 Hz; prefill caps this at the buffer's
    // capacity.
    prefill(static_cast<size_t>(format_.rate) * kPrefillMs / 1000);
    return BASS_OK;
}

// Only sets the state. The decode lock is not taken here; buffering is done by prepare_play.
void Channel::start() {
    if (!dead_) state_ = State::Playing;
}

int Channel::pause() {
    if (dead_) return BASS_ERROR_HANDLE;
    if (decode_only()) return BASS_ERROR_DECODE;
    State playing = State::Playing;
    // Only Playing becomes Paused. On failure, `playing` holds the actual state: Paused gives
    // ALREADY, and anything else gives NOPLAY.
    if (state_.compare_exchange_strong(playing, State::Paused)) return BASS_OK;
    return playing == State::Paused ? BASS_ERROR_ALREADY : BASS_ERROR_NOPLAY;
}

void Channel::stop() {
    // A decode-only channel has no play state, so stopping it marks it ended, and from then on
    // decode answers 0.
    if (decode_only()) ended_ = true;
    state_ = State::Stopped;
}

DWORD Channel::activity() const {
    if (dead_) return BASS_ACTIVE_STOPPED;
    if (decode_only()) return ended_ ? BASS_ACTIVE_STOPPED : BASS_ACTIVE_PLAYING;
    switch (state_.load()) {
    case State::Playing:
        // Stalled is reported only when the decoder said it is waiting, nothing is buffered, and
        // the end has not been reached.
        return stalled_ && ahead_.empty() && !ahead_.ended() ? BASS_ACTIVE_STALLED : BASS_ACTIVE_PLAYING;
    case State::Paused: return BASS_ACTIVE_PAUSED;
    default: return BASS_ACTIVE_STOPPED;
    }
}

bool Channel::set_loop(bool loop) {
    loop_ = loop;
    // The loop setting is stored even on a dead channel, but the call then answers false.
    return !dead_;
}

int Channel::prebuffer(QWORD bytes) {
    if (dead_) return BASS_ERROR_HANDLE;
    if (decode_only()) return BASS_ERROR_DECODE;
    const size_t capacity = ahead_.capacity_frames();
    std::lock_guard lock(decode_mutex_);
    // bytes 0 fills the whole buffer. Otherwise the bytes are converted to frames and capped at
    // the capacity.
    prefill(bytes ? static_cast<size_t>(std::min<QWORD>(format_.frames_from_bytes(bytes), capacity)) : capacity);
    return BASS_OK;
}

void Channel::release() {
    // The exchange makes the release steps run only once, even if two calls race.
    if (dead_.exchange(true)) return;
    // A decode waiting for the network wakes and ends.
    if (net_) net_->close();
    // What fired and was not called yet never will be; the caller calls the FREE syncs.
    syncs_.close();
    syncs_.fire(BASS_SYNC_FREE, 0);
    state_ = State::Stopped;
    chain_.clear();
    {
        std::lock_guard lock(stage_mutex_);
        stage_.reset();
    }
    // Closes the file now, unless a decode is in progress on another thread
    // (perhaps one at idle priority that waits long for the processor): the
    // free does not wait for it, and the decoder goes when that decode ends.
    std::unique_lock lock(decode_mutex_, std::try_to_lock);
    // If a decode holds the lock, dead_ is already set, and decode drops the decoder the next time
    // it takes the lock.
    if (lock) decoder_.reset();
}

// --- positions --------------------------------------------------------------

int64_t Channel::length_bytes() const {
    std::lock_guard lock(decode_mutex_);
    if (!decoder_) return -1;
    const int64_t frames = decoder_->length();
    return frames < 0 ? -1 : static_cast<int64_t>(format_.bytes_from_frames(static_cast<uint64_t>(frames)));
}

int Channel::set_position(QWORD bytes) {
    if (dead_) return BASS_ERROR_HANDLE;
    // The seek comes before restart_at, so a failed seek leaves position, buffer and timeline as
    // they were.
    const uint64_t frame = format_.frames_from_bytes(bytes);
    std::lock_guard lock(decode_mutex_);
    if (!decoder_) return BASS_ERROR_HANDLE;
    if (!decoder_->seek(frame)) return BASS_ERROR_POSITION;
    restart_at(frame);
    // Only a playing channel is refilled here; a paused or stopped one is filled by prepare_play.
    if (state_ == State::Playing) prefill(static_cast<size_t>(format_.rate) * kPrefillMs / 1000);
    return BASS_OK;
}

void Channel::restart_at(uint64_t frame) {
    // Callers hold decode_mutex_.
    decode_position_ = frame;
    source_ended_ = false;
    ended_ = false;
    // The mixer drops what it took before this, and starts its resampling afresh.
    timeline_.reset(ahead_.clear(frame));
    {
        std::lock_guard lock(stage_mutex_);
        if (stage_) stage_->reset(frame);
        stage_position_ = frame;
    }
    // Effects are reset so that state built up before the jump does not carry over into the new
    // position.
    chain_.reset_effects();
}

QWORD Channel::position(uint64_t heard_clock) const {
    const bool staged = staged_;
    // For a decode-only channel, the position is what was decoded, or the stage's output position
    // when there is a stage.
    if (decode_only()) return format_.bytes_from_frames(staged ? stage_position_.load() : decode_position_.load());
    if (auto heard = timeline_.heard_position(heard_clock)) return format_.bytes_from_frames(*heard);
    // When no heard position is known, the stage position or the buffer's read position is used.
    return format_.bytes_from_frames(staged ? stage_position_.load() : ahead_.read_position());
}

double Channel::bytes_to_seconds(QWORD bytes) const {
    // bytes / (bytes_per_frame × rate): 176400 bytes of 16-bit stereo at 44100 Hz gives 1.0 s.
    return static_cast<double>(bytes) / (static_cast<double>(format_.bytes_per_frame()) * format_.rate);
}

QWORD Channel::seconds_to_bytes(double seconds) const {
    // Negative, zero and NaN all give 0, because a comparison with NaN is false.
    if (!(seconds > 0)) return 0;
    return format_.bytes_from_frames(static_cast<uint64_t>(seconds * format_.rate));
}

int64_t Channel::file_position(DWORD mode) const {
    // Network streams answer from their net source without the decode lock.
    if (net_) return net_->file_position(mode);
    std::lock_guard lock(decode_mutex_);
    return decoder_ ? decoder_->file_position(mode) : -1;
}

const char *Channel::tags(DWORD kind) const {
    if (net_) return net_->tags(kind);
    std::lock_guard lock(decode_mutex_);
    return decoder_ ? decoder_->tags(kind) : nullptr;
}

// --- data -------------------------------------------------------------------

DWORD Channel::get_data(void *buffer, DWORD length, uint64_t heard_clock, int &error) {
    error = BASS_OK;
    if (dead_) return error = BASS_ERROR_HANDLE, static_cast<DWORD>(-1);
    const unsigned channels = format_.channels;

    if (length == BASS_DATA_AVAILABLE) {
        if (decode_only()) return 0;
        // The frames buffered ahead plus those mixed but not yet heard, capped at 0x7FFFFFFF.
        const uint64_t frames = ahead_.frames() + timeline_.unheard(heard_clock);
        return static_cast<DWORD>(std::min<uint64_t>(format_.bytes_from_frames(frames), 0x7FFFFFFF));
    }
    if (!buffer) return error = BASS_ERROR_ILLPARAM, static_cast<DWORD>(-1);

    ScratchSamples scratch;
    float *samples = nullptr;
    // The buffer is zero-filled, so a short read leaves silence at the end. On a decode-only
    // channel, this consumes decoded data and advances the stream.
    auto fetch = [&](size_t frames) -> size_t {
        samples = scratch.get(frames * channels);
        std::fill_n(samples, frames * channels, 0.0f);
        return decode_only() ? decode(samples, frames) : timeline_.heard_samples(heard_clock, frames, samples);
    };

    if (length & BASS_DATA_FFT512) {
        const unsigned which = length & 0x7;
        if (which > 4) return error = BASS_ERROR_ILLPARAM, static_cast<DWORD>(-1);
        // The low 3 bits choose the size: 0..4 gives 512..8192 frames. For example, 1 gives 1024
        // frames and 512 floats, or 2048 bytes, per spectrum.
        const size_t size = size_t{512} << which;
        const bool individual = (length & BASS_DATA_FFT_INDIVIDUAL) && channels > 1;
        const size_t got = fetch(size);
        // Only a decode-only channel at its end fails. A playing channel with nothing heard gets
        // the spectrum of silence.
        if (decode_only() && got == 0) return error = BASS_ERROR_ENDED, static_cast<DWORD>(-1);
        magnitude_spectrum(samples, got, channels, size, individual, !(length & BASS_DATA_FFT_NOWINDOW),
                           static_cast<float *>(buffer));
        return static_cast<DWORD>(size / 2 * (individual ? channels : 1) * sizeof(float));
    }

    const bool as_float = (length & BASS_DATA_FLOAT) != 0;
    const SampleType type = as_float ? SampleType::Float32 : format_.type;
    const size_t frame_bytes = (as_float ? sizeof(float) : format_.bytes_per_sample()) * channels;
    // The float flag is removed and the rest divided by the bytes per frame: 4096 bytes of 16-bit
    // stereo give 1024 frames, and leftover bytes are ignored.
    const size_t frames = (length & ~static_cast<DWORD>(BASS_DATA_FLOAT)) / frame_bytes;
    const size_t got = fetch(frames);
    // The frames > 0 test lets a zero-length request on an ended decoding channel answer 0 instead
    // of an error.
    if (decode_only() && got == 0 && frames > 0) return error = BASS_ERROR_ENDED, static_cast<DWORD>(-1);
    convert_from_float(samples, buffer, got * channels, type);
    return static_cast<DWORD>(got * frame_bytes);
}

DWORD Channel::get_level(uint64_t heard_clock, int &error) {
    error = BASS_OK;
    if (dead_) return error = BASS_ERROR_HANDLE, static_cast<DWORD>(-1);
    const unsigned channels = format_.channels;
    const size_t frames = format_.rate / 50;  // 20 ms
    ScratchSamples scratch;
    float *samples = scratch.get(frames * channels);
    std::fill_n(samples, frames * channels, 0.0f);
    size_t got;
    if (decode_only()) {
        got = decode(samples, frames);
        if (got == 0) return error = BASS_ERROR_ENDED, static_cast<DWORD>(-1);
    } else {
        // A playing channel that is paused or stopped answers level 0 without an error.
        if (state_ != State::Playing) return 0;
        got = timeline_.heard_samples(heard_clock, frames, samples);
    }
    float peak[2] = {0, 0};
    for (size_t i = 0; i < got; ++i)
        for (unsigned c = 0; c < channels; ++c) {
            const float v = std::fabs(samples[i * channels + c]);
            // Mono uses one peak. With more channels, even ones count as left and odd ones as
            // right, so of 6 channels, 0, 2 and 4 are left.
            float &p = peak[channels == 1 ? 0 : c % 2];
            if (v > p) p = v;
        }
    if (channels == 1) peak[1] = peak[0];
    // Peaks are scaled to 0..32768 and clamped, with left in the low word and right in the high
    // word. A peak of 0.5 on both sides gives 16384 | 16384<<16.
    auto level = [](float p) { return static_cast<DWORD>(std::min(32768L, std::lrint(p * 32768.0f))); };
    return level(peak[0]) | (level(peak[1]) << 16);
}

size_t Channel::decode(float *out, size_t frames) {
    std::lock_guard lock(decode_mutex_);
    if (dead_) decoder_.reset();  // freed while another decode held it
    if (dead_ || ended_ || !decoder_) return 0;
    uint64_t begin = decode_position_, end = begin;
    size_t done;
    bool holding = false;
    if (staged_) {
        std::lock_guard stage_lock(stage_mutex_);
        if (!stage_) return 0;
        DecoderInput input(*this);
        // The stage reports, through begin and end, the source frames it consumed, which the
        // position syncs are checked against.
        done = stage_->render(out, frames, input, begin, end);
        holding = stage_->holding();
        stage_position_ = stage_->position();
    } else {
        done = decode_raw(out, frames);
        end = decode_position_;
    }
    // The DSP chain processes the final output, after any stage.
    chain_.run(out, done, handle());
    syncs_.check_positions(begin, end);
    // Ends only when the read came up short, the source is exhausted, and the stage holds no
    // further output. ended_ stops later decodes, so END fires once.
    if (done < frames && source_ended_ && !holding) {
        ended_ = true;
        syncs_.fire(BASS_SYNC_END, 0);
    }
    return done;
}

size_t Channel::read_decoder(float *out, size_t frames) {
    const size_t n = decoder_->read(out, frames);
    decode_position_ += n;
    return n;
}

size_t Channel::decode_raw(float *out, size_t frames) {
    const size_t channels = format_.channels;
    size_t done = 0;
    bool looped = false;
    while (done < frames) {
        const size_t want = frames - done;
        const size_t got = read_decoder(out + done * channels, want);
        done += got;
        if (got == want) continue;
        // A stalled decoder ends the read without marking the source ended, so a later call can go
        // on.
        if (decoder_->stalled()) break;
        // Looping seeks to 0, but an empty read right after a loop stops it, so a source that
        // yields nothing cannot spin forever.
        if (loop_ && !(looped && got == 0) && decoder_->seek(0)) {
            looped = true;
            decode_position_ = 0;
            continue;
        }
        source_ended_ = true;
        break;
    }
    return done;
}

// --- DSP chain, owned handles, syncs, links ---------------------------------

DWORD Channel::add_dsp(DSPPROC *proc, void *user, int priority) {
    // Answers 0 on a dead channel.
    return dead_ ? 0 : chain_.add_dsp(new_callback_id(), proc, user, priority);
}

DWORD Channel::add_effect(std::shared_ptr<Effect> effect, int priority, uint32_t key) {
    return dead_ ? 0 : chain_.add_effect(new_callback_id(), std::move(effect), priority, key);
}

void Channel::own_handle(DWORD handle) {
    std::lock_guard lock(links_mutex_);
    owned_handles_.push_back(handle);
}

std::vector<DWORD> Channel::take_owned_handles() {
    std::lock_guard lock(links_mutex_);
    return std::move(owned_handles_);
}

DWORD Channel::add_sync(DWORD type, QWORD param, SYNCPROC *proc, void *user) {
    if (dead_ || !proc) return 0;
    // param is converted from bytes to frames whatever the sync type.
    return syncs_.add(new_callback_id(), type, format_.frames_from_bytes(param), proc, user);
}

void Channel::run_fired_syncs() {
    if (!syncs_.any_fired()) return;
    // Asked without any lock of the channel: the engine's lock comes first.
    const uint64_t heard = syncs_.waiting_for_heard() ? Engine::get().heard_clock() : 0;
    syncs_.run_due(handle(), heard);
}

void Channel::link(DWORD other) {
    std::lock_guard lock(links_mutex_);
    // A handle that is already linked is not added again.
    if (std::find(links_.begin(), links_.end(), other) == links_.end()) links_.push_back(other);
}

bool Channel::unlink(DWORD other) {
    std::lock_guard lock(links_mutex_);
    auto it = std::find(links_.begin(), links_.end(), other);
    if (it == links_.end()) return false;
    links_.erase(it);
    return true;
}

std::vector<DWORD> Channel::links() const {
    std::lock_guard lock(links_mutex_);
    return links_;
}

// --- feeding ----------------------------------------------------------------

bool Channel::wants_feeding() const {
    // Paused channels are fed too; only stopped, ended or full ones are not.
    return !dead_ && !decode_only() && state_ != State::Stopped && !ahead_.ended() && !ahead_.full();
}

bool Channel::feed(size_t max_chunks) {
    if (dead_ || decode_only()) return false;
    // A seek or prefill at work on this channel: it fills the buffer itself.
    std::unique_lock lock(decode_mutex_, std::try_to_lock);
    // Answers false at once instead of waiting for the lock.
    return lock && feed_locked(max_chunks);
}

bool Channel::feed_locked(size_t max_chunks) {
    if (!decoder_) return false;
    const uint64_t before = decode_position_;
    bool looped = false;
    for (size_t made = 0; made < max_chunks && !ahead_.ended(); ++made) {
        float *chunk = ahead_.free_chunk();
        if (!chunk) break;
        const uint64_t position = decode_position_;
        const size_t frames = read_decoder(chunk, ahead_.chunk_frames());
        // A short chunk is committed too, together with the source position of its first frame.
        ahead_.commit(frames, position);
        // Cleared by each committed chunk, and set again below if the decoder stalls.
        stalled_ = false;
        if (frames == ahead_.chunk_frames()) continue;
        if (decoder_->stalled()) {
            stalled_ = true;
            break;
        }
        if (loop_ && !(looped && frames == 0) && decoder_->seek(0)) {
            looped = true;
            decode_position_ = 0;
            continue;
        }
        ahead_.mark_ended();
    }
    // Progress is a loop or any frames read; a loop may leave decode_position_ equal to where it
    // began.
    return looped || decode_position_ != before;
}

void Channel::prefill(size_t frames) {
    frames = std::min(frames, ahead_.capacity_frames());
    while (ahead_.frames() < frames && !ahead_.full() && !ahead_.ended()) {
        const size_t before = ahead_.frames();
        feed_locked(1);
        // Without progress, the fill stops when the decoder stalled or is gone; otherwise the next
        // round reads again.
        if (ahead_.frames() == before && (stalled_ || !decoder_)) break;
    }
}

}  // namespace tw
