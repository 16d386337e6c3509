// A playing channel on the mixer thread: one block at a time from the ahead
// buffer through the stage and DSP chain into the mix, recorded in the
// timeline. Nothing here waits on a decoder; a channel with nothing ready
// plays silence for the rest of the block.
#include <algorithm>
#include <cmath>

#include "channel.h"
#include "config.h"
#include "stereo_mix.h"

namespace tw {

// The ahead buffer as a stage's input (playing channels, mixer thread).
class Channel::AheadInput final : public StageInput {
public:
    AheadInput(AheadBuffer &ahead, uint64_t generation) : ahead_(ahead), generation_(generation) {}
    size_t pull(float *out, size_t frames) override {
        uint64_t b, e;
        return ahead_.pull(out, frames, generation_, false, b, e);
    }
    bool ended() const override { return ahead_.drained(); }

private:
    AheadBuffer &ahead_;
    const uint64_t generation_;
};

size_t Channel::pull_source(float *out, size_t frames, uint64_t generation, uint64_t &pos_begin, uint64_t &pos_end) {
    if (!staged_) return ahead_.pull(out, frames, generation, true, pos_begin, pos_end);
    std::lock_guard lock(stage_mutex_);
    if (!stage_) return 0;  // freed meanwhile
    AheadInput input(ahead_, generation);
    const size_t n = stage_->render(out, frames, input, pos_begin, pos_end);
    stage_position_ = stage_->position();
    return n;
}

bool Channel::source_drained() {
    if (!ahead_.drained()) return false;
    if (!staged_) return true;
    std::lock_guard lock(stage_mutex_);
    return !stage_ || !stage_->holding();
}

void Channel::record(uint64_t generation, uint64_t clock, uint64_t frames, uint64_t pos_begin, uint64_t pos_end,
                     uint64_t hist_begin, uint64_t hist_end) {
    if (timeline_.record(generation, clock, frames, pos_begin, pos_end, hist_begin, hist_end))
        syncs_.check_positions(pos_begin, pos_end, clock, frames);
}

void Channel::mix_in(const float *in, size_t frames, unsigned channels, size_t offset, float *mix) {
    const BlockGains &g = mix_.gains;
    if (g.ramping)
        add_as_stereo(in, frames, channels, g.ramp.data() + offset * 2, mix + offset * 2);
    else
        add_as_stereo(in, frames, channels, g.left, g.right, mix + offset * 2);
}

bool Channel::render(float *mix, size_t frames, uint64_t clock, unsigned output_rate) {
    if (dead_) return true;
    frames = std::min(frames, mix_.work.size() / format_.channels);
    const uint64_t generation = ahead_.generation();
    if (generation != mix_.generation) {
        // Sought: what the resampler holds is of the old position.
        mix_.generation = generation;
        mix_.resampling = false;
        mix_.segments.clear();
    }
    const DWORD global = (kind() == ObjectKind::Music ? config().music_volume : config().stream_volume).load();
    attributes_.block_gains(frames, static_cast<float>(global) / 10000.0f, mix_.gains);
    const uint64_t units = attributes_.block_motion(frames);
    size_t rendered = 0;
    if (mix_.resampling || units != uint64_t{output_rate} * frames)
        rendered = render_resampled(mix, frames, clock, units, output_rate, generation);
    if (!mix_.resampling) rendered += render_direct(mix, rendered, frames - rendered, clock, generation);
    if (rendered == frames || dead_) return true;
    if (!source_drained()) return false;  // nothing ready yet: an underrun
    if (!(mix_.resampling && mix_.resampler->pending() > 0)) finish_if_drained(rendered, clock, generation);
    return true;
}

size_t Channel::render_direct(float *mix, size_t offset, size_t frames, uint64_t clock, uint64_t generation) {
    size_t done = 0;
    float *work = mix_.work.data();
    while (done < frames) {
        uint64_t pos_begin, pos_end;
        const size_t n = pull_source(work, frames - done, generation, pos_begin, pos_end);
        if (n == 0) break;
        chain_.run(work, n, handle());
        const uint64_t hist_begin = timeline_.append(work, n);
        mix_in(work, n, format_.channels, offset + done, mix);
        record(generation, clock + offset + done, n, pos_begin, pos_end, hist_begin, hist_begin + n);
        done += n;
    }
    return done;
}

size_t Channel::render_resampled(float *mix, size_t frames, uint64_t clock, uint64_t units, unsigned output_rate,
                                 uint64_t generation) {
    const uint64_t unchanged = uint64_t{output_rate} * frames;
    if (!mix_.resampler) mix_.resampler = std::make_unique<Resampler>();
    Resampler &rs = *mix_.resampler;
    std::vector<Segment> &segments = mix_.segments;
    float *work = mix_.work.data(), *stereo = mix_.stereo.data(), *resampled = mix_.resampled.data();
    if (!mix_.resampling) {
        // It takes over where the frames were played as they are: those
        // last played are what its filter looks back on.
        const size_t got = timeline_.latest(Resampler::kMaxTaps / 2, work);
        copy_as_stereo(work, got, format_.channels, stereo);
        rs.reset(timeline_.total(), stereo, got);
        segments.clear();
        mix_.resampling = true;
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
            mix_.resampling = false;  // on a frame with nothing held: the frames play as they are again
            segments.clear();
            break;
        }
        while (!segments.empty() && segments.front().begin + segments.front().frames <= rs.index()) {
            segments.erase(segments.begin());
            entered = true;
        }
        const bool ended = source_drained();
        const Segment *seg = segments.empty() || segments.front().begin > rs.index() ? nullptr : &segments.front();
        const uint64_t limit = seg ? seg->begin + seg->frames : rs.input_end();
        const uint64_t index = rs.index(), fraction = rs.fraction();
        const size_t n = rs.render(resampled + done * 2, frames - done, limit, ended);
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
                record(generation, clock + done, n, pos_begin, pos_end, index, std::min(rs.index(), limit));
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
        const size_t want = std::min(
            {static_cast<size_t>(std::max<uint64_t>(rs.missing(), short_of)), mix_.work.size() / channels, rs.room()});
        uint64_t pos_begin, pos_end;
        const size_t got = want ? pull_source(work, want, generation, pos_begin, pos_end) : 0;
        if (got == 0) {
            if (source_drained()) continue;  // the end: play out what is held
            break;  // nothing decoded yet: an underrun, the rest comes later
        }
        chain_.run(work, got, handle());
        segments.push_back({timeline_.append(work, got), got, pos_begin, pos_end});
        copy_as_stereo(work, got, channels, stereo);
        rs.push(stereo, got);
    }
    mix_in(resampled, done, 2, 0, mix);
    return done;
}

void Channel::finish_if_drained(size_t rendered, uint64_t clock, uint64_t generation) {
    // Not if a seek or a new start came meanwhile: that audio is still to play.
    if (ahead_.generation() != generation) return;
    State playing = State::Playing;
    if (!state_.compare_exchange_strong(playing, State::Stopped)) return;
    ended_ = true;
    syncs_.fire(BASS_SYNC_END, 0, clock + rendered);
}

}  // namespace tw
