// The time-stretcher of tempo streams: Rubber Band (real-time, R3 engine,
// short window) between the source's decoded audio and the stream's DSP
// chain, so a tempo change is heard at once although a second of source
// audio is decoded ahead.
//
// At normal tempo, rate and pitch the audio passes untouched (no CPU, no
// delay). Another setting brings the stretcher in, primed with the audio
// just played so the switch has no gap; ratio changes inside it are smooth.
// Back at normal, the stretcher's output is cross-faded into the source
// audio it still held (kept in a history of what was taken from the input),
// which then plays untouched.
//
// Positions: each output frame stands for `speed` source frames, a speed
// change counting from the output of the first source frame fed after it,
// so positions stay in source frames across tempo changes and the output
// ends exactly where the source does.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "stage.h"

namespace RubberBand {
class RubberBandStretcher;
}

namespace tw {

class TempoStage final : public Stage {
public:
    TempoStage(unsigned rate, unsigned channels);
    ~TempoStage() override;

    // tempo: percent change; play_rate: Hz; pitch: semitones.
    void set(float tempo, float play_rate, float pitch);
    float tempo() const { return tempo_; }
    float play_rate() const { return play_rate_; }
    float pitch() const { return pitch_; }

    size_t render(float *out, size_t frames, StageInput &input, uint64_t &pos_begin, uint64_t &pos_end) override;
    void reset(uint64_t position) override;
    uint64_t position() const override;
    bool holding() const override { return stretching_ ? !finished_ : replay_from_ < fed_end_; }

private:
    double speed() const;        // source frames per output frame
    double pitch_scale() const;
    bool unity() const { return speed() == 1.0 && pitch_scale() == 1.0; }
    void apply_ratios();
    void start_stretching();
    size_t render_bypass(float *out, size_t frames, StageInput &input);
    size_t render_stretched(float *out, size_t frames, StageInput &input);
    size_t take_output(float *out, size_t frames);
    bool ready_to_leave() const;
    size_t fade_to_bypass(float *out);
    // Input: pulled frames are remembered in the history.
    size_t pull(float *out, size_t frames, StageInput &input);
    void copy_history(uint64_t from, size_t frames, float *out) const;
    void feed_stretcher(const float *interleaved, size_t frames);

    const unsigned rate_, channels_;
    float tempo_ = 0, play_rate_, pitch_ = 0;

    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher_;
    bool stretching_ = false;
    bool input_ended_ = false, finished_ = false;
    size_t padding_fed_ = 0;  // silence fed after the input ended
    size_t to_drop_ = 0;  // output frames of the stretcher's start delay still to discard

    double position_ = 0;       // source frame of the next output frame
    uint64_t fed_end_ = 0;      // source frame after the last frame taken from the input
    uint64_t replay_from_ = 0;  // bypassing: the next frame played, from the history while below fed_end_
    double current_speed_ = 1;
    struct SpeedChange {
        double at_source;  // the change counts from the output of this source frame on
        double speed;
    };
    std::array<SpeedChange, 8> pending_{};
    size_t pending_count_ = 0;

    // Work buffers, sized once.
    std::vector<float> interleaved_;
    std::vector<std::vector<float>> planar_;
    std::vector<float *> planar_ptrs_;
    // Every frame taken from the input, the newest ones: to prime the
    // stretcher and to replay what it held when it leaves the path.
    std::vector<float> history_;
    uint64_t history_begin_ = 0;  // oldest source frame held
    std::vector<float> fade_;
};

}  // namespace tw
