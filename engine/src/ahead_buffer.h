// Audio decoded ahead of a playing channel, between the one thread that
// decodes it (whoever holds the channel's decoder: the feeder, or a caller
// that seeks or prefills) and the one that plays it (the mixer).
//
// A ring of chunks, each with the decoder frame it starts at, so a loop
// back to the start shows as a chunk that does not follow on. The writer
// decodes straight into the free chunk at the tail, outside any lock, and
// then commits it; the lock is held only to move indexes and to copy
// frames out, so the mixer never waits on a decoder.
//
// A generation number changes whenever the buffer is cleared (a seek): a
// reader that started a block before passes the generation it saw and gets
// nothing from after the change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tw {

class AheadBuffer {
public:
    AheadBuffer(size_t chunks, size_t chunk_frames, unsigned channels);

    size_t capacity_frames() const { return chunks_.size() * chunk_frames_; }
    size_t chunk_frames() const { return chunk_frames_; }

    // --- the writer ---
    // Storage for the next chunk (chunk_frames() frames), or null when full.
    // Nothing else touches it until it is committed.
    float *free_chunk();
    // The free chunk now holds `frames` frames from decoder frame `position` on.
    void commit(size_t frames, uint64_t position);
    // The decoder has nothing more (until the next clear).
    void mark_ended();
    // Drops every chunk and starts a new generation whose first frame is
    // decoder frame `position`; answers the generation.
    uint64_t clear(uint64_t position);

    // --- the reader ---
    // Copies up to `frames` frames into `out` and consumes them; the
    // decoder frames they were are [pos_begin, pos_end). contiguous: stops
    // where the next chunk does not follow on. Nothing when `generation` is
    // no longer current.
    size_t pull(float *out, size_t frames, uint64_t generation, bool contiguous, uint64_t &pos_begin,
                uint64_t &pos_end);

    // --- anyone ---
    uint64_t generation() const;
    size_t frames() const;  // decoded and not yet played
    bool full() const;
    bool empty() const;
    bool ended() const;    // the decoder has nothing more
    bool drained() const;  // ended, and all of it played
    // The decoder frame the next pulled frame is.
    uint64_t read_position() const;

private:
    struct Chunk {
        std::vector<float> samples;
        size_t frames = 0, read = 0;
        uint64_t position = 0;  // decoder frame of samples[0]
    };

    const size_t chunk_frames_;
    const unsigned channels_;
    mutable std::mutex mutex_;
    // Guarded by mutex_, except the samples of the free chunk (the writer's).
    std::vector<Chunk> chunks_;
    size_t head_ = 0, count_ = 0;
    uint64_t next_position_ = 0;  // decoder frame after the last committed one
    uint64_t generation_ = 0;
    bool ended_ = false;
};

}  // namespace tw
