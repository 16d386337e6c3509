#include "channel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "config.h"
#include "engine.h"
#include "fft.h"
#include "stereo_mix.h"

namespace tw {

namespace {

constexpr size_t kChunkFrames = 2048;
constexpr size_t kWorkFrames = 8192;       // largest block the chain and mixer handle at once
constexpr unsigned kPrefillMs = 200;       // decoded before play returns, so sound starts at once
constexpr unsigned kHistoryMs = 2000;
constexpr size_t kRecords = 512;

std::atomic<DWORD> next_callback_id{1};

DWORD new_callback_id() {
    DWORD id = next_callback_id.fetch_add(1, std::memory_order_relaxed);
    return id ? id : next_callback_id.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

Channel::Channel(ObjectKind kind, std::unique_ptr<Decoder> decoder, DWORD flags, SampleType type,
                 size_t buffer_frames)
    : HandleObject(kind), decoder_(std::move(decoder)), flags_(flags), loop_((flags & BASS_SAMPLE_LOOP) != 0) {
    info_ = decoder_->info();
    format_.rate = info_.rate;
    format_.channels = info_.channels;
    format_.type = type;
    const size_t channels = format_.channels;
    dsp_scratch_.resize(kWorkFrames * channels);
    if (!decode_only()) {
        chunks_.resize(std::max<size_t>(2, buffer_frames / kChunkFrames + 1));
        for (auto &c : chunks_) c.samples.resize(kChunkFrames * channels);
        history_capacity_ = static_cast<size_t>(format_.rate) * kHistoryMs / 1000;
        history_.resize(history_capacity_ * channels);
        records_.resize(kRecords);
        work_.resize(kWorkFrames * channels);
        stereo_.resize(kWorkFrames * 2);
        resampled_.resize(kWorkFrames * 2);
        gains_.resize(kWorkFrames * 2);
        segments_.reserve(64);
    }
}

Channel::~Channel() = default;

// The ahead chunks as a stage's input (playing channels).
class Channel::AheadInput final : public StageInput {
public:
    explicit AheadInput(Channel &c) : c_(c) {}
    size_t pull(float *out, size_t frames) override {
        uint64_t b, e;
        return c_.pull_ahead(out, frames, b, e);
    }
    bool ended() const override { return c_.source_ended_ && c_.count_ == 0; }

private:
    Channel &c_;
};

// The decoder as a stage's input (decoding channels).
class Channel::DecoderInput final : public StageInput {
public:
    explicit DecoderInput(Channel &c) : c_(c) {}
    size_t pull(float *out, size_t frames) override { return c_.decode_raw(out, frames); }
    bool ended() const override { return c_.source_ended_; }

private:
    Channel &c_;
};

void Channel::set_stage(std::unique_ptr<Stage> stage) {
    std::lock_guard lock(mutex_);
    stage_ = std::move(stage);
    if (stage_) stage_->reset(decode_position_);
}

void Channel::get_info(BASS_CHANNELINFO &info) const {
    std::lock_guard lock(mutex_);
    info.freq = format_.rate;
    info.chans = format_.channels;
    info.flags = (flags_ & ~(BASS_SAMPLE_FLOAT | BASS_SAMPLE_8BITS | BASS_SAMPLE_MONO | BASS_SAMPLE_LOOP)) |
                 (format_.type == SampleType::Float32 ? BASS_SAMPLE_FLOAT : 0) |
                 (format_.type == SampleType::UInt8 ? BASS_SAMPLE_8BITS : 0) |
                 (format_.channels == 1 ? BASS_SAMPLE_MONO : 0) | (loop_ ? BASS_SAMPLE_LOOP : 0);
    info.ctype = info_.type_code;
    info.origres = info_.source_bits;
    info.plugin = 0;
}

// --- transport --------------------------------------------------------------

int Channel::play(bool restart) {
    std::lock_guard lock(mutex_);
    if (dead_) return BASS_ERROR_HANDLE;
    if (decode_only()) return BASS_ERROR_DECODE;
    if (state_ == State::Playing && !restart) return BASS_OK;
    if (restart || ended_) {
        if (decoder_->seek(0)) {
            seek_locked(0);
        } else {
            count_ = 0;
            ended_ = false;
        }
    }
    state_ = State::Playing;
    prefill(static_cast<size_t>(format_.rate) * kPrefillMs / 1000);
    return BASS_OK;
}

int Channel::pause() {
    std::lock_guard lock(mutex_);
    if (dead_) return BASS_ERROR_HANDLE;
    if (decode_only()) return BASS_ERROR_DECODE;
    if (state_ == State::Paused) return BASS_ERROR_ALREADY;
    if (state_ == State::Stopped) return BASS_ERROR_NOPLAY;
    state_ = State::Paused;
    return BASS_OK;
}

void Channel::stop() {
    std::lock_guard lock(mutex_);
    if (decode_only()) ended_ = true;
    state_ = State::Stopped;
}

DWORD Channel::activity() const {
    std::lock_guard lock(mutex_);
    if (dead_) return BASS_ACTIVE_STOPPED;
    if (decode_only()) return ended_ ? BASS_ACTIVE_STOPPED : BASS_ACTIVE_PLAYING;
    switch (state_.load()) {
    case State::Playing:
        return count_ == 0 && !source_ended_ && decoder_->stalled() ? BASS_ACTIVE_STALLED : BASS_ACTIVE_PLAYING;
    case State::Paused: return BASS_ACTIVE_PAUSED;
    default: return BASS_ACTIVE_STOPPED;
    }
}

bool Channel::set_loop(bool loop) {
    std::lock_guard lock(mutex_);
    loop_ = loop;
    return !dead_;
}

int Channel::prebuffer(QWORD bytes) {
    std::lock_guard lock(mutex_);
    if (dead_) return BASS_ERROR_HANDLE;
    if (decode_only()) return BASS_ERROR_DECODE;
    size_t capacity = chunks_.size() * kChunkFrames;
    size_t frames = bytes ? static_cast<size_t>(std::min<QWORD>(format_.frames_from_bytes(bytes), capacity)) : capacity;
    prefill(frames);
    return BASS_OK;
}

void Channel::release() {
    std::lock_guard lock(mutex_);
    if (dead_) return;
    // What was mixed but not heard yet will not be: its syncs go with it.
    fired_.erase(std::remove_if(fired_.begin(), fired_.end(), [](const FiredSync &f) { return f.due != 0; }),
                 fired_.end());
    fire(BASS_SYNC_FREE, 0);
    dead_ = true;
    state_ = State::Stopped;
    chain_.clear();
    stage_.reset();
    decoder_.reset();  // closes the file now
}

// --- positions --------------------------------------------------------------

int64_t Channel::length_bytes() const {
    std::lock_guard lock(mutex_);
    if (dead_) return -1;
    int64_t frames = decoder_->length();
    return frames < 0 ? -1 : static_cast<int64_t>(format_.bytes_from_frames(static_cast<uint64_t>(frames)));
}

int Channel::set_position(QWORD bytes) {
    std::lock_guard lock(mutex_);
    if (dead_) return BASS_ERROR_HANDLE;
    uint64_t frame = format_.frames_from_bytes(bytes);
    if (!decoder_->seek(frame)) return BASS_ERROR_POSITION;
    seek_locked(frame);
    if (state_ == State::Playing) prefill(static_cast<size_t>(format_.rate) * kPrefillMs / 1000);
    return BASS_OK;
}

void Channel::seek_locked(uint64_t frame) {
    head_ = count_ = 0;
    decode_position_ = frame;
    source_ended_ = false;
    ended_ = false;
    record_count_ = 0;
    resampling_ = false;  // what the resampler held is of the old position
    segments_.clear();
    history_seam_ = history_total_;
    if (stage_) stage_->reset(frame);
    for (auto &e : chain_)
        if (e.effect) e.effect->reset();
}

QWORD Channel::position(uint64_t heard_clock) const {
    std::lock_guard lock(mutex_);
    if (decode_only() || record_count_ == 0) return format_.bytes_from_frames(read_position());
    return format_.bytes_from_frames(heard(heard_clock).position);
}

double Channel::bytes_to_seconds(QWORD bytes) const {
    return static_cast<double>(bytes) / (static_cast<double>(format_.bytes_per_frame()) * format_.rate);
}

QWORD Channel::seconds_to_bytes(double seconds) const {
    if (!(seconds > 0)) return 0;
    return format_.bytes_from_frames(static_cast<uint64_t>(seconds * format_.rate));
}

int64_t Channel::file_position(DWORD mode) const {
    std::lock_guard lock(mutex_);
    return dead_ ? -1 : decoder_->file_position(mode);
}

const char *Channel::tags(DWORD kind) const {
    std::lock_guard lock(mutex_);
    return dead_ ? nullptr : decoder_->tags(kind);
}

uint64_t Channel::read_position() const {
    if (stage_) return stage_->position();
    if (count_ > 0) return chunks_[head_].position + chunks_[head_].read;
    return decode_position_;
}

Channel::Heard Channel::heard(uint64_t clock) const {
    // Records are in clock order; find the last that started at or before `clock`.
    auto at = [this](size_t i) -> const Record & {
        return records_[(record_next_ + kRecords - record_count_ + i) % kRecords];
    };
    size_t lo = 0, hi = record_count_;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (at(mid).clock <= clock) lo = mid + 1;
        else hi = mid;
    }
    if (lo == 0) return {at(0).pos_begin, at(0).hist_begin};
    const Record &r = at(lo - 1);
    uint64_t into = clock - r.clock;
    if (into >= r.out_frames) return {r.pos_end, r.hist_end};
    auto lerp = [&](uint64_t a, uint64_t b) { return b >= a ? a + (b - a) * into / r.out_frames : a; };
    return {lerp(r.pos_begin, r.pos_end), lerp(r.hist_begin, r.hist_end)};
}

// --- data -------------------------------------------------------------------

size_t Channel::read_decoder(float *out, size_t frames) {
    size_t n = decoder_->read(out, frames);
    decode_position_ += n;
    return n;
}

size_t Channel::decode(float *out, size_t frames) {
    std::lock_guard lock(mutex_);
    if (dead_ || ended_) return 0;
    uint64_t begin = decode_position_, end;
    size_t done;
    if (stage_) {
        DecoderInput input(*this);
        done = stage_->render(out, frames, input, begin, end);
    } else {
        done = decode_raw(out, frames);
        end = decode_position_;
    }
    run_chain(out, done);
    check_position_syncs(begin, end);
    if (done < frames && source_ended_ && !holding()) {
        ended_ = true;
        fire(BASS_SYNC_END, 0);
    }
    return done;
}

size_t Channel::decode_raw(float *out, size_t frames) {
    const size_t channels = format_.channels;
    size_t done = 0;
    bool looped = false;
    while (done < frames) {
        size_t want = frames - done;
        size_t got = read_decoder(out + done * channels, want);
        done += got;
        if (got == want) continue;
        if (decoder_->stalled()) break;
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

void Channel::append_history(const float *samples, size_t frames) {
    const size_t channels = format_.channels;
    if (frames > history_capacity_) {
        samples += (frames - history_capacity_) * channels;
        history_total_ += frames - history_capacity_;
        frames = history_capacity_;
    }
    size_t at = history_total_ % history_capacity_;
    size_t first = std::min(frames, history_capacity_ - at);
    std::memcpy(history_.data() + at * channels, samples, first * channels * sizeof(float));
    std::memcpy(history_.data(), samples + first * channels, (frames - first) * channels * sizeof(float));
    history_total_ += frames;
}

size_t Channel::copy_history(uint64_t from, size_t frames, float *out) const {
    const size_t channels = format_.channels;
    uint64_t oldest = history_total_ > history_capacity_ ? history_total_ - history_capacity_ : 0;
    if (from < oldest || from >= history_total_) return 0;
    frames = static_cast<size_t>(std::min<uint64_t>(frames, history_total_ - from));
    for (size_t done = 0; done < frames;) {
        size_t at = (from + done) % history_capacity_;
        size_t n = std::min(frames - done, history_capacity_ - at);
        std::memcpy(out + done * channels, history_.data() + at * channels, n * channels * sizeof(float));
        done += n;
    }
    return frames;
}

size_t Channel::recent_frames(uint64_t heard_clock, size_t frames, float *out) const {
    if (history_total_ == 0 || decode_only()) return 0;
    uint64_t start = record_count_ ? heard(heard_clock).history : history_total_;
    // Keep the window inside what has been mixed: near the end of what is
    // mixed (or while paused) it ends at the newest frame instead.
    if (start + frames > history_total_) start = history_total_ > frames ? history_total_ - frames : 0;
    uint64_t oldest = history_total_ > history_capacity_ ? history_total_ - history_capacity_ : 0;
    return copy_history(std::max(start, oldest), frames, out);
}

DWORD Channel::get_data(void *buffer, DWORD length, uint64_t heard_clock, int &error) {
    std::lock_guard lock(mutex_);
    error = BASS_OK;
    if (dead_) return error = BASS_ERROR_HANDLE, static_cast<DWORD>(-1);
    const unsigned channels = format_.channels;

    if (length == BASS_DATA_AVAILABLE) {
        if (decode_only()) return 0;
        uint64_t unheard = record_count_ ? history_total_ - std::min(history_total_, heard(heard_clock).history) : 0;
        return static_cast<DWORD>(std::min<uint64_t>(format_.bytes_from_frames(ahead_frames() + unheard), 0x7FFFFFFF));
    }
    if (!buffer) return error = BASS_ERROR_ILLPARAM, static_cast<DWORD>(-1);

    std::vector<float> samples;
    auto fetch = [&](size_t frames) -> size_t {
        samples.assign(frames * channels, 0.0f);
        return decode_only() ? decode(samples.data(), frames) : recent_frames(heard_clock, frames, samples.data());
    };

    if (length & BASS_DATA_FFT512) {
        const unsigned which = length & 0x7;
        if (which > 4) return error = BASS_ERROR_ILLPARAM, static_cast<DWORD>(-1);
        const size_t size = size_t{512} << which;
        const bool individual = (length & BASS_DATA_FFT_INDIVIDUAL) && channels > 1;
        size_t got = fetch(size);
        if (decode_only() && got == 0) return error = BASS_ERROR_ENDED, static_cast<DWORD>(-1);
        magnitude_spectrum(samples.data(), got, channels, size, individual, !(length & BASS_DATA_FFT_NOWINDOW),
                           static_cast<float *>(buffer));
        return static_cast<DWORD>(size / 2 * (individual ? channels : 1) * sizeof(float));
    }

    const bool as_float = (length & BASS_DATA_FLOAT) != 0;
    const SampleType type = as_float ? SampleType::Float32 : format_.type;
    const size_t frame_bytes = (as_float ? sizeof(float) : format_.bytes_per_sample()) * channels;
    const size_t frames = (length & ~static_cast<DWORD>(BASS_DATA_FLOAT)) / frame_bytes;
    size_t got = fetch(frames);
    if (decode_only() && got == 0 && frames > 0) return error = BASS_ERROR_ENDED, static_cast<DWORD>(-1);
    convert_from_float(samples.data(), buffer, got * channels, type);
    return static_cast<DWORD>(got * frame_bytes);
}

DWORD Channel::get_level(uint64_t heard_clock, int &error) {
    std::lock_guard lock(mutex_);
    error = BASS_OK;
    if (dead_) return error = BASS_ERROR_HANDLE, static_cast<DWORD>(-1);
    const unsigned channels = format_.channels;
    const size_t frames = format_.rate / 50;  // 20 ms
    std::vector<float> samples(frames * channels);
    size_t got;
    if (decode_only()) {
        got = decode(samples.data(), frames);
        if (got == 0) return error = BASS_ERROR_ENDED, static_cast<DWORD>(-1);
    } else {
        if (state_ != State::Playing) return 0;
        got = recent_frames(heard_clock, frames, samples.data());
    }
    float peak[2] = {0, 0};
    for (size_t i = 0; i < got; ++i)
        for (unsigned c = 0; c < channels; ++c) {
            float v = std::fabs(samples[i * channels + c]);
            float &p = peak[channels == 1 ? 0 : c % 2];
            if (v > p) p = v;
        }
    if (channels == 1) peak[1] = peak[0];
    auto level = [](float p) { return static_cast<DWORD>(std::min(32768L, std::lrint(p * 32768.0f))); };
    return level(peak[0]) | (level(peak[1]) << 16);
}

// --- DSP chain --------------------------------------------------------------

DWORD Channel::add_dsp(DSPPROC *proc, void *user, int priority) {
    std::lock_guard lock(mutex_);
    if (dead_ || !proc) return 0;
    DspEntry entry{new_callback_id(), priority, proc, user, nullptr};
    auto at = std::find_if(chain_.begin(), chain_.end(), [&](const DspEntry &e) { return e.priority < priority; });
    chain_.insert(at, entry);
    return entry.id;
}

DWORD Channel::add_effect(std::shared_ptr<Effect> effect, int priority, uint32_t key) {
    std::lock_guard lock(mutex_);
    if (dead_ || !effect) return 0;
    if (key && std::any_of(chain_.begin(), chain_.end(), [&](const DspEntry &e) { return e.key == key && !e.removed; }))
        return 0;
    DspEntry entry{new_callback_id(), priority, nullptr, nullptr, std::move(effect), key};
    auto at = std::find_if(chain_.begin(), chain_.end(), [&](const DspEntry &e) { return e.priority < priority; });
    DWORD id = entry.id;
    chain_.insert(at, std::move(entry));
    return id;
}

bool Channel::remove_keyed_effect(uint32_t key) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(chain_.begin(), chain_.end(), [&](const DspEntry &e) { return key && e.key == key && !e.removed; });
    return it != chain_.end() && remove_dsp(it->id);
}

bool Channel::remove_dsp(DWORD id) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(chain_.begin(), chain_.end(), [&](const DspEntry &e) { return e.id == id && !e.removed; });
    if (it == chain_.end()) return false;
    if (chain_depth_ > 0)
        it->removed = true;  // the running chain skips it; erased when it finishes
    else
        chain_.erase(it);
    return true;
}

void Channel::run_chain(float *samples, size_t frames) {
    if (chain_.empty() || frames == 0) return;
    const unsigned channels = format_.channels;
    const bool as_float = format_.type == SampleType::Float32 || config().float_dsp.load(std::memory_order_relaxed);
    ++chain_depth_;
    for (size_t offset = 0; offset < frames; offset += kWorkFrames) {
        const size_t n = std::min(kWorkFrames, frames - offset);
        float *block = samples + offset * channels;
        for (size_t i = 0; i < chain_.size() && !dead_; ++i) {
            if (chain_[i].removed) continue;
            if (chain_[i].effect) {
                chain_[i].effect->process(block, n, channels, format_.rate);
                continue;
            }
            DSPPROC *proc = chain_[i].proc;
            void *user = chain_[i].user;
            const DWORD id = chain_[i].id;
            if (as_float) {
                proc(id, handle(), block, static_cast<DWORD>(n * channels * sizeof(float)), user);
            } else {
                convert_from_float(block, dsp_scratch_.data(), n * channels, format_.type);
                proc(id, handle(), dsp_scratch_.data(), static_cast<DWORD>(n * format_.bytes_per_frame()), user);
                convert_to_float(dsp_scratch_.data(), block, n * channels, format_.type);
            }
        }
    }
    if (--chain_depth_ == 0)
        chain_.erase(std::remove_if(chain_.begin(), chain_.end(), [](const DspEntry &e) { return e.removed; }),
                     chain_.end());
}

void Channel::own_handle(DWORD handle) {
    std::lock_guard lock(mutex_);
    owned_handles_.push_back(handle);
}

std::vector<DWORD> Channel::take_owned_handles() {
    std::lock_guard lock(mutex_);
    return std::move(owned_handles_);
}

// --- syncs ------------------------------------------------------------------

DWORD Channel::add_sync(DWORD type, QWORD param, SYNCPROC *proc, void *user) {
    std::lock_guard lock(mutex_);
    DWORD kind = type & ~(BASS_SYNC_MIXTIME | BASS_SYNC_ONETIME);
    if (dead_ || !proc ||
        (kind != BASS_SYNC_POS && kind != BASS_SYNC_END && kind != BASS_SYNC_META && kind != BASS_SYNC_FREE))
        return 0;
    syncs_.push_back({new_callback_id(), type, param, proc, user});
    return syncs_.back().id;
}

bool Channel::remove_sync(DWORD id) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(syncs_.begin(), syncs_.end(), [&](const Sync &s) { return s.id == id; });
    if (it == syncs_.end()) return false;
    syncs_.erase(it);
    return true;
}

void Channel::fire(DWORD type, DWORD data, uint64_t due) {
    for (auto it = syncs_.begin(); it != syncs_.end();) {
        if ((it->type & ~(BASS_SYNC_MIXTIME | BASS_SYNC_ONETIME)) != type) {
            ++it;
            continue;
        }
        fired_.push_back({it->proc, it->id, data, it->user, (it->type & BASS_SYNC_MIXTIME) ? 0 : due});
        it = (it->type & BASS_SYNC_ONETIME) ? syncs_.erase(it) : it + 1;
    }
}

void Channel::check_position_syncs(uint64_t begin, uint64_t end, uint64_t clock, uint64_t out_frames) {
    if (syncs_.empty() || end <= begin) return;
    for (auto it = syncs_.begin(); it != syncs_.end();) {
        if ((it->type & ~(BASS_SYNC_MIXTIME | BASS_SYNC_ONETIME)) == BASS_SYNC_POS) {
            uint64_t frame = format_.frames_from_bytes(it->param);
            if (frame >= begin && frame < end) {
                const uint64_t due = (it->type & BASS_SYNC_MIXTIME) || out_frames == 0
                                         ? 0
                                         : clock + (frame - begin) * out_frames / (end - begin);
                fired_.push_back({it->proc, it->id, 0, it->user, due});
                if (it->type & BASS_SYNC_ONETIME) {
                    it = syncs_.erase(it);
                    continue;
                }
            }
        }
        ++it;
    }
}

void Channel::run_fired_syncs() {
    bool waiting;
    {
        std::lock_guard lock(mutex_);
        if (fired_.empty()) return;
        waiting = std::any_of(fired_.begin(), fired_.end(), [](const FiredSync &f) { return f.due != 0; });
    }
    // Asked without the channel's lock: the engine's lock comes first.
    const uint64_t heard = waiting ? Engine::get().heard_clock() : 0;
    std::vector<FiredSync> due;
    {
        std::lock_guard lock(mutex_);
        auto later = std::stable_partition(fired_.begin(), fired_.end(),
                                           [&](const FiredSync &f) { return f.due == 0 || f.due <= heard; });
        if (later == fired_.begin()) return;
        due.assign(fired_.begin(), later);
        fired_.erase(fired_.begin(), later);
    }
    for (const auto &s : due) s.proc(s.id, handle(), s.data, s.user);
}

// --- attributes -------------------------------------------------------------

bool Channel::set_attributes(int freq, int volume, int pan) {
    std::lock_guard lock(mutex_);
    if ((freq != -1 && freq != 0 && (freq < 100 || freq > 200000)) || (volume != -1 && (volume < 0 || volume > 100)) ||
        (pan != -101 && (pan < -100 || pan > 100)))
        return false;
    if (freq != -1) {
        frequency_ = freq;
        slide_frequency_.active = false;
    }
    if (volume != -1) {
        volume_ = volume / 100.0f;
        slide_volume_.active = false;
    }
    if (pan != -101) {
        pan_ = pan / 100.0f;
        slide_pan_.active = false;
    }
    return true;
}

void Channel::get_attributes(DWORD *freq, DWORD *volume, int *pan) const {
    std::lock_guard lock(mutex_);
    if (freq) *freq = static_cast<DWORD>(std::lround(frequency_ ? frequency_ : format_.rate));
    if (volume) *volume = static_cast<DWORD>(std::lround(volume_ * 100));
    if (pan) *pan = static_cast<int>(std::lround(pan_ * 100));
}

bool Channel::slide_attributes(int freq, int volume, int pan, DWORD time_ms, unsigned output_rate) {
    std::lock_guard lock(mutex_);
    if ((freq != -1 && (freq < 100 || freq > 200000)) || (volume != -1 && (volume < 0 || volume > 100)) ||
        (pan != -101 && (pan < -100 || pan > 100)))
        return false;
    const uint64_t frames = std::max<uint64_t>(1, uint64_t{time_ms} * output_rate / 1000);
    auto start = [&](Slide &s, double from, double to) { s = {true, from, to, frames, 0}; };
    if (freq != -1) start(slide_frequency_, frequency_ ? frequency_ : format_.rate, freq);
    if (volume != -1) start(slide_volume_, volume_, volume / 100.0);
    if (pan != -101) start(slide_pan_, pan_, pan / 100.0);
    return true;
}

DWORD Channel::sliding() const {
    std::lock_guard lock(mutex_);
    return (slide_frequency_.active ? BASS_SLIDE_FREQ : 0) | (slide_volume_.active ? BASS_SLIDE_VOL : 0) |
           (slide_pan_.active ? BASS_SLIDE_PAN : 0);
}

void Channel::prepare_gains(size_t frames) {
    const DWORD global = (kind() == ObjectKind::Music ? config().music_volume : config().stream_volume).load();
    const float scale = static_cast<float>(global) / 10000.0f;
    auto gains = [scale](float volume, float pan, float &l, float &r) {
        l = volume * scale * (pan > 0 ? 1 - pan : 1);
        r = volume * scale * (pan < 0 ? 1 + pan : 1);
    };
    if (slide_volume_.active || slide_pan_.active) {
        // Frame i of the block has moved i + 1 frames on.
        for (size_t i = 0; i < frames; ++i) {
            const float v = slide_volume_.active ? static_cast<float>(slide_volume_.at(slide_volume_.elapsed + i + 1))
                                                 : volume_;
            const float p = slide_pan_.active ? static_cast<float>(slide_pan_.at(slide_pan_.elapsed + i + 1)) : pan_;
            gains(v, p, gains_[2 * i], gains_[2 * i + 1]);
        }
        for (Slide *s : {&slide_volume_, &slide_pan_}) {
            if (!s->active) continue;
            s->elapsed += frames;
            s->active = s->elapsed < s->total;
            (s == &slide_volume_ ? volume_ : pan_) = static_cast<float>(s->at(s->elapsed));
        }
        ramping_ = true;
        gl_ = gains_[2 * (frames - 1)];
        gr_ = gains_[2 * (frames - 1) + 1];
    } else {
        gains(volume_, pan_, gl_, gr_);
        ramping_ = gains_known_ && (gl_ != last_gl_ || gr_ != last_gr_);
        // A change made at once is spread over the block, so it does not click.
        for (size_t i = 0; ramping_ && i < frames; ++i) {
            const float a = static_cast<float>(i + 1) / static_cast<float>(frames);
            gains_[2 * i] = last_gl_ + (gl_ - last_gl_) * a;
            gains_[2 * i + 1] = last_gr_ + (gr_ - last_gr_) * a;
        }
    }
    last_gl_ = gl_;
    last_gr_ = gr_;
    gains_known_ = true;
}

uint64_t Channel::block_motion(size_t frames) {
    if (!slide_frequency_.active) {
        const double rate = frequency_ ? frequency_ : format_.rate;
        return static_cast<uint64_t>(std::llround(rate * static_cast<double>(frames)));
    }
    // The frequency moves frame by frame: the block stands for its integral,
    // rounded where the slide started, so the rounding never adds up.
    Slide &s = slide_frequency_;
    auto integral = [&s](uint64_t x) {  // Hz x output frames from the slide's start
        const double t = static_cast<double>(std::min(x, s.total));
        const double whole = s.from * t + (s.to - s.from) * t * t / (2.0 * static_cast<double>(s.total));
        return whole + s.to * static_cast<double>(x - std::min(x, s.total));
    };
    const uint64_t units = static_cast<uint64_t>(std::llround(integral(s.elapsed + frames))) -
                           static_cast<uint64_t>(std::llround(integral(s.elapsed)));
    s.elapsed += frames;
    s.active = s.elapsed < s.total;
    frequency_ = s.at(s.elapsed);
    return units;
}

// --- links ------------------------------------------------------------------

void Channel::link(DWORD other) {
    std::lock_guard lock(mutex_);
    if (std::find(links_.begin(), links_.end(), other) == links_.end()) links_.push_back(other);
}

bool Channel::unlink(DWORD other) {
    std::lock_guard lock(mutex_);
    auto it = std::find(links_.begin(), links_.end(), other);
    if (it == links_.end()) return false;
    links_.erase(it);
    return true;
}

std::vector<DWORD> Channel::links() const {
    std::lock_guard lock(mutex_);
    return links_;
}

// --- feeding ----------------------------------------------------------------

size_t Channel::ahead_frames() const {
    size_t frames = 0;
    for (size_t i = 0; i < count_; ++i) {
        const Chunk &c = chunks_[(head_ + i) % chunks_.size()];
        frames += c.frames - c.read;
    }
    return frames;
}

bool Channel::wants_feeding() const {
    std::lock_guard lock(mutex_);
    return !dead_ && !decode_only() && state_ != State::Stopped && !source_ended_ && count_ < chunks_.size();
}

bool Channel::feed(size_t max_chunks) {
    std::lock_guard lock(mutex_);
    if (dead_ || decode_only()) return false;
    const uint64_t before = decode_position_;
    bool looped = false;
    for (size_t made = 0; made < max_chunks && count_ < chunks_.size() && !source_ended_; ++made) {
        Chunk &c = chunks_[(head_ + count_) % chunks_.size()];
        c.position = decode_position_;
        c.read = 0;
        c.frames = read_decoder(c.samples.data(), kChunkFrames);
        if (c.frames > 0) ++count_;
        if (c.frames == kChunkFrames) continue;
        if (decoder_->stalled()) break;
        if (loop_ && !(looped && c.frames == 0) && decoder_->seek(0)) {
            looped = true;
            decode_position_ = 0;
            continue;
        }
        source_ended_ = true;
    }
    return looped || decode_position_ != before;
}

void Channel::prefill(size_t frames) {
    size_t capacity = chunks_.size() * kChunkFrames;
    frames = std::min(frames, capacity);
    while (ahead_frames() < frames && count_ < chunks_.size() && !source_ended_) {
        size_t before = ahead_frames();
        feed(1);
        if (ahead_frames() == before && decoder_ && decoder_->stalled()) break;
    }
}

size_t Channel::pull_ahead(float *out, size_t frames, uint64_t &pos_begin, uint64_t &pos_end, bool contiguous) {
    const size_t channels = format_.channels;
    pos_begin = pos_end = read_position();
    size_t done = 0;
    while (done < frames && count_ > 0) {
        Chunk &c = chunks_[head_];
        if (contiguous && done > 0 && c.position + c.read != pos_end) break;
        size_t take = std::min(frames - done, c.frames - c.read);
        if (done == 0) pos_begin = c.position + c.read;
        std::memcpy(out + done * channels, c.samples.data() + c.read * channels, take * channels * sizeof(float));
        c.read += take;
        done += take;
        pos_end = c.position + c.read;
        if (c.read == c.frames) {
            head_ = (head_ + 1) % chunks_.size();
            --count_;
        }
    }
    return done;
}

size_t Channel::pull_source(float *out, size_t frames, uint64_t &pos_begin, uint64_t &pos_end) {
    if (!stage_) return pull_ahead(out, frames, pos_begin, pos_end, true);
    AheadInput input(*this);
    return stage_->render(out, frames, input, pos_begin, pos_end);
}

// --- mixing -----------------------------------------------------------------

void Channel::record(uint64_t clock, uint64_t frames, uint64_t pos_begin, uint64_t pos_end, uint64_t hist_begin,
                     uint64_t hist_end) {
    records_[record_next_] = {clock, frames, pos_begin, pos_end, hist_begin, hist_end};
    record_next_ = (record_next_ + 1) % kRecords;
    record_count_ = std::min(record_count_ + 1, kRecords);
    check_position_syncs(pos_begin, pos_end, clock, frames);
}

void Channel::mix_in(const float *in, size_t frames, unsigned channels, size_t offset, float *mix) {
    if (ramping_)
        add_as_stereo(in, frames, channels, gains_.data() + offset * 2, mix + offset * 2);
    else
        add_as_stereo(in, frames, channels, gl_, gr_, mix + offset * 2);
}

void Channel::render(float *mix, size_t frames, uint64_t clock, unsigned output_rate) {
    std::lock_guard lock(mutex_);
    if (dead_ || state_ != State::Playing) return;
    frames = std::min(frames, kWorkFrames);
    prepare_gains(frames);
    const uint64_t units = block_motion(frames);
    size_t rendered = 0;
    if (resampling_ || units != uint64_t{output_rate} * frames)
        rendered = render_resampled(mix, frames, clock, units, output_rate);
    if (!resampling_) rendered += render_direct(mix, rendered, frames - rendered, clock);
    finish_if_drained(rendered, frames, clock);
}

size_t Channel::render_direct(float *mix, size_t offset, size_t frames, uint64_t clock) {
    size_t done = 0;
    while (done < frames) {
        uint64_t pos_begin, pos_end;
        const size_t n = pull_source(work_.data(), frames - done, pos_begin, pos_end);
        if (n == 0) break;
        run_chain(work_.data(), n);
        const uint64_t hist_begin = history_total_;
        append_history(work_.data(), n);
        mix_in(work_.data(), n, format_.channels, offset + done, mix);
        record(clock + offset + done, n, pos_begin, pos_end, hist_begin, history_total_);
        done += n;
    }
    return done;
}

size_t Channel::render_resampled(float *mix, size_t frames, uint64_t clock, uint64_t units, unsigned output_rate) {
    const uint64_t unchanged = uint64_t{output_rate} * frames;
    if (!resampler_) resampler_ = std::make_unique<Resampler>();
    Resampler &rs = *resampler_;
    if (!resampling_) {
        // It takes over where the frames were played as they are: those
        // last played are what its filter looks back on.
        const size_t past = static_cast<size_t>(
            std::min<uint64_t>(Resampler::kMaxTaps / 2, history_total_ - std::min(history_total_, history_seam_)));
        const size_t got = copy_history(history_total_ - past, past, work_.data());
        copy_as_stereo(work_.data(), got, format_.channels, stereo_.data());
        rs.reset(history_total_, stereo_.data(), got);
        segments_.clear();
        resampling_ = true;
    }
    const bool back = units == unchanged;
    if (back && rs.fraction() != 0) {
        // Back at the output's rate between two frames: this block moves a
        // little faster or slower (at most half a frame) to end on one.
        const uint64_t f = rs.fraction();
        units = f < output_rate / 2 ? units - f : units + (output_rate - f);
    }
    rs.set_motion(units, frames, output_rate);

    const unsigned channels = format_.channels;
    size_t done = 0;
    // t moved into the front segment since the last piece: the next piece
    // stands for that segment from its first source frame on, so no
    // position sync between the two is missed.
    bool entered = false;
    while (done < frames) {
        if (back && rs.fraction() == 0 && rs.pending() == 0) {
            resampling_ = false;  // on a frame with nothing held: the frames play as they are again
            segments_.clear();
            break;
        }
        while (!segments_.empty() && segments_.front().begin + segments_.front().frames <= rs.index()) {
            segments_.erase(segments_.begin());
            entered = true;
        }
        const bool ended = source_ended_ && count_ == 0 && !holding();
        const Segment *seg = segments_.empty() || segments_.front().begin > rs.index() ? nullptr : &segments_.front();
        const uint64_t limit = seg ? seg->begin + seg->frames : rs.input_end();
        const uint64_t index = rs.index(), fraction = rs.fraction();
        const size_t n = rs.render(resampled_.data() + done * 2, frames - done, limit, ended);
        if (n > 0) {
            if (seg) {
                // The source frame at input time index + f / output_rate, within the segment.
                auto position = [&](uint64_t i, uint64_t f) {
                    const double first = static_cast<double>(seg->pos_begin), last = static_cast<double>(seg->pos_end);
                    const double into = static_cast<double>(i - seg->begin) + static_cast<double>(f) / output_rate;
                    const double at = first + (last - first) * into / static_cast<double>(seg->frames);
                    const double low = std::min(first, last), high = std::max(first, last);
                    return static_cast<uint64_t>(std::clamp(std::floor(at), low, high));
                };
                const bool crossed = rs.index() >= limit;
                const uint64_t pos_begin = entered || index == seg->begin ? seg->pos_begin : position(index, fraction);
                const uint64_t pos_end = crossed ? seg->pos_end : position(rs.index(), rs.fraction());
                record(clock + done, n, pos_begin, pos_end, index, std::min(rs.index(), limit));
            }
            entered = false;
            done += n;
            continue;
        }
        if (seg && rs.index() >= limit) continue;  // into the next segment
        if (ended) break;                          // all played
        // More input: what the rest of the block needs, and the filter's reach.
        const uint64_t need = (frames - done) * units / (uint64_t{frames} * output_rate) + Resampler::kMaxTaps / 2 + 2;
        const uint64_t short_of = need > rs.pending() ? need - rs.pending() : 0;
        const size_t want =
            std::min({static_cast<size_t>(std::max<uint64_t>(rs.missing(), short_of)), kWorkFrames, rs.room()});
        uint64_t pos_begin, pos_end;
        const size_t got = want ? pull_source(work_.data(), want, pos_begin, pos_end) : 0;
        if (got == 0) {
            if (source_ended_ && count_ == 0 && !holding()) continue;  // the end: play out what is held
            break;  // nothing decoded yet: an underrun, the rest comes later
        }
        run_chain(work_.data(), got);
        segments_.push_back({history_total_, got, pos_begin, pos_end});
        append_history(work_.data(), got);
        copy_as_stereo(work_.data(), got, channels, stereo_.data());
        rs.push(stereo_.data(), got);
    }
    mix_in(resampled_.data(), done, 2, 0, mix);
    return done;
}

void Channel::finish_if_drained(size_t rendered, size_t wanted, uint64_t clock) {
    if (rendered >= wanted || !source_ended_ || count_ > 0 || holding() || (resampling_ && resampler_->pending() > 0))
        return;
    state_ = State::Stopped;
    ended_ = true;
    fire(BASS_SYNC_END, 0, clock + rendered);
}

}  // namespace tw
