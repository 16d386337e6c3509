/*
 * Puts a Rubber Band stretcher between a pulled input and the output, and bypasses it while speed
 * and pitch scale are both 1. Every frame pulled from the input is copied into a ring history
 * keyed by source frame. That history primes the stretcher when it starts, and after
 * fade_to_bypass it replays the frames the stretcher took but never output. render dispatches on
 * stretching_. take_output advances position_ by current_speed_ per output frame, switching speed
 * once position_ reaches a change that apply_ratios queued at fed_end_.
 */
#include "tempo_stage.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tw {

namespace {

using RubberBand::RubberBandStretcher;

// Also sizes the work buffers, so every feed and retrieve is clamped to it, matching
// setMaxProcessSize.
constexpr size_t kBlock = 4096;     // largest block handed to or taken from the stretcher
// Lower bound on a feed, so a small or zero getSamplesRequired still moves the loop forward.
constexpr size_t kMinFeed = 256;
constexpr size_t kMaxPadding = 1 << 18;  // silence pushed after the end before giving up on it
// Indexed as frame % kHistoryFrames; frames older than fed_end_ - kHistoryFrames are overwritten.
constexpr size_t kHistoryFrames = 1 << 15;  // more than the stretcher ever holds
constexpr size_t kFadeFrames = 256;         // the cross-fade out of the stretcher

// Real-time mode lets setTimeRatio and setPitchScale change while audio is being processed; no
// threading keeps all processing inside process().
constexpr RubberBandStretcher::Options kOptions =
    RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionEngineFiner |
    RubberBandStretcher::OptionWindowShort | RubberBandStretcher::OptionThreadingNever |
    RubberBandStretcher::OptionChannelsTogether;

}  // namespace

TempoStage::TempoStage(unsigned rate, unsigned channels)
    : rate_(rate), channels_(channels), play_rate_(static_cast<float>(rate)) {
    // Built at ratio 1; start_stretching sets the real ratios.
    stretcher_ = std::make_unique<RubberBandStretcher>(rate, channels, kOptions, 1.0, 1.0);
    stretcher_->setMaxProcessSize(kBlock);
    interleaved_.resize(kBlock * channels);
    planar_.assign(channels, std::vector<float>(kBlock));
    // The pointers stay valid because planar_ is never resized after this.
    for (auto &p : planar_) planar_ptrs_.push_back(p.data());
    history_.resize(kHistoryFrames * channels);
    fade_.resize(kFadeFrames * channels);
}

TempoStage::~TempoStage() = default;

double TempoStage::speed() const {
    // Example: tempo 10, play_rate 48000 at rate 44100 gives 1.1 × 1.0884 ≈ 1.197 source frames
    // per output frame.
    return (1.0 + tempo_ / 100.0) * (static_cast<double>(play_rate_) / rate_);
}

double TempoStage::pitch_scale() const {
    // A raised play rate raises pitch as resampling would; pitch 12 at play_rate == rate gives
    // 2.0.
    return static_cast<double>(play_rate_) / rate_ * std::pow(2.0, pitch_ / 12.0);
}

// A return to unity while stretching does not stop the stretcher here; render_stretched leaves
// once ready_to_leave holds.
void TempoStage::set(float tempo, float play_rate, float pitch) {
    tempo_ = tempo;
    play_rate_ = play_rate;
    pitch_ = pitch;
    if (stretching_) {
        apply_ratios();
    } else if (!unity()) {
        start_stretching();
    }
}

void TempoStage::apply_ratios() {
    // The time ratio is output length over input length, hence the inverse of speed.
    stretcher_->setTimeRatio(1.0 / speed());
    stretcher_->setPitchScale(pitch_scale());
    // Audio fed before now was stretched at the old speed.
    if (pending_count_ == pending_.size()) --pending_count_;  // keep the newest
    // Output coming from frames fed after this point uses the new speed, so the change is tagged
    // with fed_end_. A full queue overwrites its newest entry.
    pending_[pending_count_++] = {static_cast<double>(fed_end_), speed()};
}

// --- the history of the input -------------------------------------------------

size_t TempoStage::pull(float *out, size_t frames, StageInput &input) {
    const size_t n = input.pull(out, frames);
    for (size_t i = 0; i < n; ++i)
        std::memcpy(&history_[((fed_end_ + i) % kHistoryFrames) * channels_], out + i * channels_,
                    channels_ * sizeof(float));
    fed_end_ += n;
    // Keeps reads of overwritten slots silent; e.g. fed_end_ 40000 gives history_begin_ at least
    // 7232.
    if (fed_end_ > kHistoryFrames) history_begin_ = std::max<uint64_t>(history_begin_, fed_end_ - kHistoryFrames);
    return n;
}

// Frames before history_begin_ read as silence.
void TempoStage::copy_history(uint64_t from, size_t frames, float *out) const {
    for (size_t i = 0; i < frames; ++i) {
        const uint64_t frame = from + i;
        // Frames at or past fed_end_ are also silent.
        if (frame < history_begin_ || frame >= fed_end_)
            std::fill(out + i * channels_, out + (i + 1) * channels_, 0.0f);
        else
            std::memcpy(out + i * channels_, &history_[(frame % kHistoryFrames) * channels_], channels_ * sizeof(float));
    }
}

void TempoStage::feed_stretcher(const float *interleaved, size_t frames) {
    for (size_t i = 0; i < frames; ++i)
        for (unsigned c = 0; c < channels_; ++c) planar_[c][i] = interleaved[i * channels_ + c];
    // final is always false; the end of input is handled instead by feeding silence in
    // render_stretched.
    stretcher_->process(planar_ptrs_.data(), frames, false);
}

// --- into and out of the stretcher ----------------------------------------------

void TempoStage::start_stretching() {
    stretcher_->reset();
    stretching_ = true;
    input_ended_ = finished_ = false;
    padding_fed_ = 0;
    pending_count_ = 0;
    stretcher_->setTimeRatio(1.0 / speed());
    stretcher_->setPitchScale(pitch_scale());
    current_speed_ = speed();
    // Prime with the audio just played (silence where there is none), so the
    // first output frame after the start delay is the next frame to be heard;
    // then give it what was taken from the input but not yet played.
    const size_t pad = stretcher_->getPreferredStartPad();
    // Needs pad frames before replay_from_; if fewer exist, silence fills the gap. Example: pad
    // 1024, replay_from_ 300 gives 724 silent frames, then history from 0. With replay_from_ 5000,
    // there is no silence and history starts at 3976.
    for (size_t silent = pad > replay_from_ ? static_cast<size_t>(pad - replay_from_) : 0; silent > 0;) {
        const size_t n = std::min(silent, kBlock);
        std::fill(interleaved_.begin(), interleaved_.begin() + static_cast<long>(n * channels_), 0.0f);
        feed_stretcher(interleaved_.data(), n);
        silent -= n;
    }
    // Runs on to fed_end_, so frames already pulled but not yet played go through the stretcher
    // too.
    for (uint64_t at = replay_from_ >= pad ? replay_from_ - pad : 0; at < fed_end_;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kBlock, fed_end_ - at));
        copy_history(at, n, interleaved_.data());  // silence before the oldest frame held
        feed_stretcher(interleaved_.data(), n);
        at += n;
    }
    // take_output discards this many output frames before keeping any.
    to_drop_ = stretcher_->getStartDelay();
    position_ = static_cast<double>(replay_from_);
    replay_from_ = fed_end_;
}

bool TempoStage::ready_to_leave() const {
    // The 1e-6 keeps a sum like 99.9999999 from flooring to 99.
    const uint64_t p = static_cast<uint64_t>(std::floor(position_ + 1e-6));
    // Requires unity settings, every queued change applied and speed 1 in effect, no start delay
    // left, and the fade range p..p+kFadeFrames inside the history.
    return unity() && pending_count_ == 0 && current_speed_ == 1.0 && to_drop_ == 0 && !input_ended_ &&
           p >= history_begin_ && p + kFadeFrames <= fed_end_;
}

// The next kFadeFrames of the stretcher's output fade into the source frames
// they stand for; from there on the source plays untouched.
size_t TempoStage::fade_to_bypass(float *out) {
    const uint64_t p = static_cast<uint64_t>(std::floor(position_ + 1e-6));
    // ready_to_leave guarantees to_drop_ is 0 and at least kFadeFrames are available, so got is
    // the full fade unless the source end cuts it.
    const size_t got = take_output(out, kFadeFrames);
    copy_history(p, got, fade_.data());
    for (size_t i = 0; i < got; ++i) {
        // Weights run from 1/(got+1) to got/(got+1); with got 256 the first is 1/257.
        const float w = static_cast<float>(i + 1) / static_cast<float>(got + 1);
        for (unsigned c = 0; c < channels_; ++c)
            out[i * channels_ + c] = out[i * channels_ + c] * (1 - w) + fade_[i * channels_ + c] * w;
    }
    stretching_ = false;
    // Bypass resumes at the first source frame not faded in and replays the history up to
    // fed_end_.
    replay_from_ = p + got;
    position_ = static_cast<double>(replay_from_);
    return got;
}

void TempoStage::reset(uint64_t position) {
    position_ = static_cast<double>(position);
    // Setting history_begin_ to the new position makes all older history read as silence.
    fed_end_ = replay_from_ = history_begin_ = position;
    stretching_ = false;
    finished_ = input_ended_ = false;
    if (!unity()) start_stretching();
}

uint64_t TempoStage::position() const {
    if (!stretching_) return replay_from_;
    // Clamped so position never runs past the frames actually taken from the input.
    return static_cast<uint64_t>(std::min(std::floor(position_ + 1e-6), static_cast<double>(fed_end_)));
}

size_t TempoStage::render(float *out, size_t frames, StageInput &input, uint64_t &pos_begin, uint64_t &pos_end) {
    pos_begin = position();
    const size_t n = stretching_ ? render_stretched(out, frames, input) : render_bypass(out, frames, input);
    pos_end = position();
    return n;
}

// Example: 1000 frames held and 4096 asked: 1000 come from history, then up to 3096 are pulled.
// Pulling moves fed_end_, hence replay_from_ = fed_end_.
size_t TempoStage::render_bypass(float *out, size_t frames, StageInput &input) {
    // First what the stretcher had taken from the input but not yet played.
    size_t produced = static_cast<size_t>(std::min<uint64_t>(frames, fed_end_ - replay_from_));
    copy_history(replay_from_, produced, out);
    replay_from_ += produced;
    if (produced < frames) {
        produced += pull(out + produced * channels_, frames - produced, input);
        replay_from_ = fed_end_;
    }
    position_ = static_cast<double>(replay_from_);
    return produced;
}

size_t TempoStage::render_stretched(float *out, size_t frames, StageInput &input) {
    size_t produced = 0;
    while (produced < frames && !finished_) {
        const int available = stretcher_->available();
        // Leaves only when a whole fade is ready and fits in out; the rest of the block then plays
        // in bypass.
        if (ready_to_leave() && available >= static_cast<int>(kFadeFrames) && frames - produced >= kFadeFrames) {
            produced += fade_to_bypass(out + produced * channels_);
            return produced + render_bypass(out + produced * channels_, frames - produced, input);
        }
        // Output is drained before more input is fed.
        if (available > 0) {
            produced += take_output(out + produced * channels_,
                                    std::min({frames - produced, static_cast<size_t>(available), kBlock}));
            continue;
        }
        const size_t want = std::clamp(stretcher_->getSamplesRequired(), kMinFeed, kBlock);
        size_t n = 0;
        if (!input_ended_) {
            n = pull(interleaved_.data(), want, input);
            // A short block is returned and the next render tries again.
            if (n == 0 && !input.ended()) break;  // nothing decoded yet
            input_ended_ = n == 0;
        }
        if (input_ended_) {
            // The stretcher keeps its last input until more follows: push
            // silence through until the source's end has come out.
            if (available < 0 || padding_fed_ > kMaxPadding) {
                finished_ = true;
                position_ = static_cast<double>(fed_end_);
                break;
            }
            std::fill(interleaved_.begin(), interleaved_.begin() + static_cast<long>(want * channels_), 0.0f);
            padding_fed_ += want;
            feed_stretcher(interleaved_.data(), want);
            continue;
        }
        feed_stretcher(interleaved_.data(), n);
    }
    return produced;
}

size_t TempoStage::take_output(float *out, size_t frames) {
    if (to_drop_ > 0) {
        // Frames retrieved here are dropped and 0 is returned; the caller's loop calls again.
        to_drop_ -= stretcher_->retrieve(planar_ptrs_.data(), std::min(to_drop_, frames));
        return 0;
    }
    const size_t got = stretcher_->retrieve(planar_ptrs_.data(), frames);
    size_t kept = 0;
    for (; kept < got; ++kept) {
        // The 0.5 tolerance ends output at the source end; e.g. fed_end_ 1000 and position_ 999.6
        // finishes, and any further retrieved frames are dropped.
        if (input_ended_ && position_ >= static_cast<double>(fed_end_) - 0.5) {  // the source's end
            finished_ = true;
            position_ = static_cast<double>(fed_end_);
            break;
        }
        // Applies in order every queued change whose source frame has been reached, removing it
        // from the front.
        while (pending_count_ > 0 && position_ >= pending_[0].at_source) {
            current_speed_ = pending_[0].speed;
            std::copy(pending_.begin() + 1, pending_.begin() + static_cast<long>(pending_count_), pending_.begin());
            --pending_count_;
        }
        for (unsigned c = 0; c < channels_; ++c) out[kept * channels_ + c] = planar_[c][kept];
        position_ += current_speed_;
    }
    return kept;
}

}  // namespace tw
