#include "tempo_stage.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tw {

namespace {

using RubberBand::RubberBandStretcher;

constexpr size_t kBlock = 4096;     // largest block handed to or taken from the stretcher
constexpr size_t kMinFeed = 256;
constexpr size_t kMaxPadding = 1 << 18;  // silence pushed after the end before giving up on it

constexpr RubberBandStretcher::Options kOptions =
    RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionEngineFiner |
    RubberBandStretcher::OptionWindowShort | RubberBandStretcher::OptionThreadingNever |
    RubberBandStretcher::OptionChannelsTogether;

}  // namespace

TempoStage::TempoStage(unsigned rate, unsigned channels)
    : rate_(rate), channels_(channels), play_rate_(static_cast<float>(rate)) {
    stretcher_ = std::make_unique<RubberBandStretcher>(rate, channels, kOptions, 1.0, 1.0);
    stretcher_->setMaxProcessSize(kBlock);
    interleaved_.resize(kBlock * channels);
    planar_.assign(channels, std::vector<float>(kBlock));
    for (auto &p : planar_) planar_ptrs_.push_back(p.data());
    recent_capacity_ = stretcher_->getPreferredStartPad();
    recent_.resize(recent_capacity_ * channels);
}

TempoStage::~TempoStage() = default;

double TempoStage::speed() const {
    return (1.0 + tempo_ / 100.0) * (static_cast<double>(play_rate_) / rate_);
}

double TempoStage::pitch_scale() const {
    return static_cast<double>(play_rate_) / rate_ * std::pow(2.0, pitch_ / 12.0);
}

void TempoStage::set(float tempo, float play_rate, float pitch) {
    tempo_ = tempo;
    play_rate_ = play_rate;
    pitch_ = pitch;
    if (stretching_) {
        apply_ratios();
    } else if (!unity()) {
        start_stretching(true);
    }
}

void TempoStage::apply_ratios() {
    stretcher_->setTimeRatio(1.0 / speed());
    stretcher_->setPitchScale(pitch_scale());
    // Audio fed before now was stretched at the old speed.
    if (pending_count_ == pending_.size()) --pending_count_;  // keep the newest
    pending_[pending_count_++] = {static_cast<double>(fed_end_), speed()};
}

void TempoStage::start_stretching(bool prime_with_recent) {
    stretcher_->reset();
    stretching_ = true;
    input_ended_ = finished_ = false;
    padding_fed_ = 0;
    pending_count_ = 0;
    stretcher_->setTimeRatio(1.0 / speed());
    stretcher_->setPitchScale(pitch_scale());
    current_speed_ = speed();
    // Prime with the audio just played (silence where there is none), so the
    // first output frame after the start delay is the next input frame.
    const size_t pad = recent_capacity_;
    for (auto &p : planar_) std::fill(p.begin(), p.begin() + static_cast<long>(std::min(pad, kBlock)), 0.0f);
    const size_t have = prime_with_recent ? recent_count_ : 0;
    for (size_t i = 0; i < have; ++i) {
        const size_t slot = (recent_at_ + recent_capacity_ - have + i) % recent_capacity_;
        for (unsigned c = 0; c < channels_; ++c) planar_[c][pad - have + i] = recent_[slot * channels_ + c];
    }
    for (size_t done = 0; done < pad;) {
        const size_t n = std::min(kBlock, pad - done);
        stretcher_->process(planar_ptrs_.data(), n, false);
        done += n;
    }
    to_drop_ = stretcher_->getStartDelay();
}

void TempoStage::reset(uint64_t position) {
    position_ = static_cast<double>(position);
    fed_end_ = position;
    recent_count_ = recent_at_ = 0;
    stretching_ = false;
    finished_ = input_ended_ = false;
    if (!unity()) start_stretching(false);
}

uint64_t TempoStage::position() const {
    return static_cast<uint64_t>(std::min(std::floor(position_ + 1e-6), static_cast<double>(fed_end_)));
}

size_t TempoStage::render(float *out, size_t frames, StageInput &input, uint64_t &pos_begin, uint64_t &pos_end) {
    pos_begin = position();
    const size_t n = stretching_ ? render_stretched(out, frames, input) : render_bypass(out, frames, input);
    pos_end = position();
    return n;
}

size_t TempoStage::render_bypass(float *out, size_t frames, StageInput &input) {
    const size_t n = input.pull(out, frames);
    fed_end_ += n;
    position_ = static_cast<double>(fed_end_);
    remember(out, n);
    return n;
}

void TempoStage::remember(const float *frames, size_t count) {
    if (count > recent_capacity_) {
        frames += (count - recent_capacity_) * channels_;
        count = recent_capacity_;
    }
    for (size_t i = 0; i < count; ++i) {
        std::memcpy(&recent_[recent_at_ * channels_], frames + i * channels_, channels_ * sizeof(float));
        recent_at_ = (recent_at_ + 1) % recent_capacity_;
    }
    recent_count_ = std::min(recent_count_ + count, recent_capacity_);
}

size_t TempoStage::render_stretched(float *out, size_t frames, StageInput &input) {
    size_t produced = 0;
    while (produced < frames && !finished_) {
        const int available = stretcher_->available();
        if (available > 0) {
            produced += take_output(out + produced * channels_,
                                    std::min({frames - produced, static_cast<size_t>(available), kBlock}));
            continue;
        }
        const size_t want = std::clamp(stretcher_->getSamplesRequired(), kMinFeed, kBlock);
        size_t n = 0;
        if (!input_ended_) {
            n = input.pull(interleaved_.data(), want);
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
            for (auto &p : planar_) std::fill(p.begin(), p.begin() + static_cast<long>(want), 0.0f);
            padding_fed_ += want;
            stretcher_->process(planar_ptrs_.data(), want, false);
            continue;
        }
        for (size_t i = 0; i < n; ++i)
            for (unsigned c = 0; c < channels_; ++c) planar_[c][i] = interleaved_[i * channels_ + c];
        fed_end_ += n;
        stretcher_->process(planar_ptrs_.data(), n, false);
    }
    return produced;
}

size_t TempoStage::take_output(float *out, size_t frames) {
    if (to_drop_ > 0) {
        to_drop_ -= stretcher_->retrieve(planar_ptrs_.data(), std::min(to_drop_, frames));
        return 0;
    }
    const size_t got = stretcher_->retrieve(planar_ptrs_.data(), frames);
    size_t kept = 0;
    for (; kept < got; ++kept) {
        if (input_ended_ && position_ >= static_cast<double>(fed_end_) - 0.5) {  // the source's end
            finished_ = true;
            position_ = static_cast<double>(fed_end_);
            break;
        }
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
