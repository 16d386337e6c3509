/*
 * Implements the chunk ring: the writer takes the tail chunk's storage from free_chunk, fills it
 * without the lock, then commit appends it, while pull copies from the head chunk and moves head_
 * on past every chunk read to its end. Every change to head_, count_, next_position_ and
 * generation_ happens under mutex_, and clear empties the ring and bumps the generation so a
 * reader holding the old one gets nothing.
 */
#include "ahead_buffer.h"

#include <algorithm>
#include <cstring>

namespace tw {

AheadBuffer::AheadBuffer(size_t chunks, size_t chunk_frames, unsigned channels)
    : chunk_frames_(chunk_frames), channels_(channels), chunks_(std::max<size_t>(2, chunks)) {
    // Every chunk's storage is allocated once here, so free_chunk and commit never allocate.
    for (auto &c : chunks_) c.samples.resize(chunk_frames_ * channels_);
}

float *AheadBuffer::free_chunk() {
    std::lock_guard lock(mutex_);
    if (count_ == chunks_.size()) return nullptr;
    // The tail is head_ + count_ wrapped: with 4 chunks, head_ 3 and count_ 2, it is chunk 1.
    return chunks_[(head_ + count_) % chunks_.size()].samples.data();
}

void AheadBuffer::commit(size_t frames, uint64_t position) {
    std::lock_guard lock(mutex_);
    // Set before the early return, so a commit of 0 frames still records where the decoder stands
    // for read_position.
    next_position_ = position + frames;
    if (frames == 0 || count_ == chunks_.size()) return;
    Chunk &c = chunks_[(head_ + count_) % chunks_.size()];
    // Clamped so a count above chunk_frames_ never makes pull read past the chunk's samples.
    c.frames = std::min(frames, chunk_frames_);
    c.read = 0;
    c.position = position;
    ++count_;
}

void AheadBuffer::mark_ended() {
    std::lock_guard lock(mutex_);
    ended_ = true;
}

uint64_t AheadBuffer::clear(uint64_t position) {
    std::lock_guard lock(mutex_);
    head_ = count_ = 0;
    next_position_ = position;
    ended_ = false;
    // Answers the new value; pull given the old one returns 0.
    return ++generation_;
}

size_t AheadBuffer::pull(float *out, size_t frames, uint64_t generation, bool contiguous, uint64_t &pos_begin,
                         uint64_t &pos_end) {
    std::lock_guard lock(mutex_);
    // An empty ring reports next_position_, so both positions are valid even when nothing is
    // copied.
    pos_begin = pos_end = count_ ? chunks_[head_].position + chunks_[head_].read : next_position_;
    if (generation != generation_) return 0;
    size_t done = 0;
    while (done < frames && count_ > 0) {
        Chunk &c = chunks_[head_];
        // A chunk starting elsewhere, such as a loop back to frame 0 after frame 88200, ends a
        // contiguous pull.
        if (contiguous && done > 0 && c.position + c.read != pos_end) break;
        const size_t take = std::min(frames - done, c.frames - c.read);
        if (done == 0) pos_begin = c.position + c.read;
        std::memcpy(out + done * channels_, c.samples.data() + c.read * channels_, take * channels_ * sizeof(float));
        c.read += take;
        done += take;
        pos_end = c.position + c.read;
        // A chunk read to its end goes back to the writer.
        if (c.read == c.frames) {
            head_ = (head_ + 1) % chunks_.size();
            --count_;
        }
    }
    return done;
}

uint64_t AheadBuffer::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

size_t AheadBuffer::frames() const {
    std::lock_guard lock(mutex_);
    size_t frames = 0;
    for (size_t i = 0; i < count_; ++i) {
        const Chunk &c = chunks_[(head_ + i) % chunks_.size()];
        frames += c.frames - c.read;
    }
    return frames;
}

bool AheadBuffer::full() const {
    std::lock_guard lock(mutex_);
    return count_ == chunks_.size();
}

bool AheadBuffer::empty() const {
    std::lock_guard lock(mutex_);
    return count_ == 0;
}

bool AheadBuffer::ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

bool AheadBuffer::drained() const {
    std::lock_guard lock(mutex_);
    return ended_ && count_ == 0;
}

uint64_t AheadBuffer::read_position() const {
    std::lock_guard lock(mutex_);
    return count_ ? chunks_[head_].position + chunks_[head_].read : next_position_;
}

}  // namespace tw
