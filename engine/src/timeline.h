// What a playing channel sent to the mix and when: the audio as mixed
// (after its DSP chain) for the last seconds, and a record per mixed
// piece of which output frames played which source frames. With the output
// frame being heard now it answers the position heard, and the samples
// heard, for positions, levels, spectra and syncs.
//
// The mixer thread appends; any thread reads. One lock, held only to copy.
// A seek starts a new generation: records of a block begun before it are
// dropped, and the audio mixed before it no longer leads into what follows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace tw {

class Timeline {
public:
    // Keeps the last `capacity` frames (0 for a channel that never plays).
    Timeline(size_t capacity, unsigned channels);

    // --- the mixer thread ---
    // Keeps `frames` frames as mixed; answers the history index of the first.
    uint64_t append(const float *samples, size_t frames);
    // Output frames [clock, clock + out_frames) played source frames
    // [pos_begin, pos_end), history frames [hist_begin, hist_end). False,
    // and nothing kept, when `generation` is not the current one.
    bool record(uint64_t generation, uint64_t clock, uint64_t out_frames, uint64_t pos_begin, uint64_t pos_end,
                uint64_t hist_begin, uint64_t hist_end);
    // The last up to `frames` frames kept since the last reset, into `out`.
    size_t latest(size_t frames, float *out) const;
    uint64_t total() const;

    // --- any thread ---
    // Forgets the records and starts `generation`.
    void reset(uint64_t generation);
    // The source frame heard at output frame `clock`; none before anything was recorded.
    std::optional<uint64_t> heard_position(uint64_t clock) const;
    // Up to `frames` frames heard from output frame `clock` on (ending at
    // the newest frame when fewer are mixed ahead of it).
    size_t heard_samples(uint64_t clock, size_t frames, float *out) const;
    // Frames mixed and not heard yet at output frame `clock`.
    uint64_t unheard(uint64_t clock) const;

private:
    struct Record {
        uint64_t clock, out_frames;
        uint64_t pos_begin, pos_end;
        uint64_t hist_begin, hist_end;
    };
    struct Heard {
        uint64_t position, history;
    };
    Heard heard(uint64_t clock) const;  // with records
    const Record &record_at(size_t i) const;  // oldest first
    size_t copy(uint64_t from, size_t frames, float *out) const;

    const unsigned channels_;
    mutable std::mutex mutex_;
    // Guarded by mutex_:
    std::vector<float> history_;
    size_t capacity_;  // frames
    uint64_t total_ = 0;
    uint64_t seam_ = 0;  // history frames before it do not lead into what follows
    std::vector<Record> records_;
    size_t record_next_ = 0, record_count_ = 0;
    uint64_t generation_ = 0;
};

}  // namespace tw
