/*
 * Keeps a ring of the last mixed float frames, indexed by an ever-growing frame count `total_`,
 * and a ring of up to 512 records that map spans of output frames to spans of source and history
 * frames. `append` writes into the ring and splits the copy where it wraps. `record` keeps a
 * record only in the current generation, and `reset` empties the records and moves the seam to the
 * current total. `heard` binary-searches the records and interpolates within one, and the public
 * readers turn that into a position, samples or an unheard count. Each public method takes the one
 * mutex; `heard`, `record_at` and `copy` expect it to be held already.
 */
#include "timeline.h"

#include <algorithm>
#include <cstring>

namespace tw {

namespace {

// Number of records kept; once 512 are held, each new one overwrites the oldest.
constexpr size_t kRecords = 512;

}  // namespace

// Capacity is at least 1, so the modulo in `append` and `copy` never divides by zero; a channel
// asked for 0 keeps a single frame.
Timeline::Timeline(size_t capacity, unsigned channels) : channels_(channels), capacity_(std::max<size_t>(1, capacity)) {
    history_.resize(capacity_ * channels_);
    records_.resize(kRecords);
}

uint64_t Timeline::append(const float *samples, size_t frames) {
    std::lock_guard lock(mutex_);
    const uint64_t first = total_;
    // More frames than the ring holds: only the last `capacity_` are kept, and `total_` still
    // counts the skipped ones so history indices stay in step. Example: capacity 100 and 250
    // frames from total 0 skips 150, writes 50 at ring index 50 and 50 at index 0, leaves total
    // 250 and answers 0.
    if (frames > capacity_) {
        samples += (frames - capacity_) * channels_;
        total_ += frames - capacity_;
        frames = capacity_;
    }
    const size_t at = total_ % capacity_;
    const size_t part = std::min(frames, capacity_ - at);
    std::memcpy(history_.data() + at * channels_, samples, part * channels_ * sizeof(float));
    // Writes the part that wraps to the ring's start; this is zero bytes when nothing wraps.
    std::memcpy(history_.data(), samples + part * channels_, (frames - part) * channels_ * sizeof(float));
    total_ += frames;
    return first;
}

bool Timeline::record(uint64_t generation, uint64_t clock, uint64_t out_frames, uint64_t pos_begin, uint64_t pos_end,
                      uint64_t hist_begin, uint64_t hist_end) {
    std::lock_guard lock(mutex_);
    // A record of a block begun before the last reset is dropped.
    if (generation != generation_) return false;
    records_[record_next_] = {clock, out_frames, pos_begin, pos_end, hist_begin, hist_end};
    record_next_ = (record_next_ + 1) % kRecords;
    record_count_ = std::min(record_count_ + 1, kRecords);
    return true;
}

size_t Timeline::latest(size_t frames, float *out) const {
    std::lock_guard lock(mutex_);
    // Only frames appended since the seam are handed out, so audio mixed before a reset never
    // appears to lead into what follows.
    const uint64_t since = total_ - std::min(total_, seam_);
    frames = static_cast<size_t>(std::min<uint64_t>(frames, since));
    return copy(total_ - frames, frames, out);
}

uint64_t Timeline::total() const {
    std::lock_guard lock(mutex_);
    return total_;
}

void Timeline::reset(uint64_t generation) {
    std::lock_guard lock(mutex_);
    record_count_ = 0;
    seam_ = total_;
    generation_ = generation;
}

const Timeline::Record &Timeline::record_at(size_t i) const {
    // `i` counts from the oldest record. Example: count 3 with next 1 puts the oldest at (1 + 512
    // - 3) % 512 = 510.
    return records_[(record_next_ + kRecords - record_count_ + i) % kRecords];
}

Timeline::Heard Timeline::heard(uint64_t clock) const {
    // Records are in clock order; find the last that started at or before `clock`.
    size_t lo = 0, hi = record_count_;
    // Ends with `lo` equal to the number of records whose clock is at or before `clock`.
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (record_at(mid).clock <= clock) lo = mid + 1;
        else hi = mid;
    }
    // A clock before the first record answers where that record begins.
    if (lo == 0) return {record_at(0).pos_begin, record_at(0).hist_begin};
    const Record &r = record_at(lo - 1);
    const uint64_t into = clock - r.clock;
    // Past the end of the record, as in a pause or a gap before the next block: its end.
    if (into >= r.out_frames) return {r.pos_end, r.hist_end};
    // Linear in the part played. Example: 1000 output frames over source 0..2000, 250 frames in,
    // gives 500. A span that runs backwards keeps its start.
    auto lerp = [&](uint64_t a, uint64_t b) { return b >= a ? a + (b - a) * into / r.out_frames : a; };
    return {lerp(r.pos_begin, r.pos_end), lerp(r.hist_begin, r.hist_end)};
}

std::optional<uint64_t> Timeline::heard_position(uint64_t clock) const {
    std::lock_guard lock(mutex_);
    // `heard` reads `record_at(0)`, so it must not run without records.
    if (record_count_ == 0) return std::nullopt;
    return heard(clock).position;
}

size_t Timeline::copy(uint64_t from, size_t frames, float *out) const {
    const uint64_t oldest = total_ > capacity_ ? total_ - capacity_ : 0;
    if (from < oldest || from >= total_) return 0;
    frames = static_cast<size_t>(std::min<uint64_t>(frames, total_ - from));
    for (size_t done = 0; done < frames;) {
        const size_t at = (from + done) % capacity_;
        const size_t n = std::min(frames - done, capacity_ - at);
        std::memcpy(out + done * channels_, history_.data() + at * channels_, n * channels_ * sizeof(float));
        done += n;
    }
    return frames;
}

size_t Timeline::heard_samples(uint64_t clock, size_t frames, float *out) const {
    std::lock_guard lock(mutex_);
    if (total_ == 0) return 0;
    // Without records the start is the newest frame, which the clamp below pulls back to the last
    // `frames` frames.
    uint64_t start = record_count_ ? heard(clock).history : total_;
    // Keep the window inside what has been mixed: near the end of what is
    // mixed (or while paused) it ends at the newest frame instead.
    if (start + frames > total_) start = total_ > frames ? total_ - frames : 0;
    const uint64_t oldest = total_ > capacity_ ? total_ - capacity_ : 0;
    // A start already overwritten in the ring moves up to the oldest frame kept, so `copy` still
    // returns data.
    return copy(std::max(start, oldest), frames, out);
}

uint64_t Timeline::unheard(uint64_t clock) const {
    std::lock_guard lock(mutex_);
    // No records yet: nothing counts as unheard.
    return record_count_ ? total_ - std::min(total_, heard(clock).history) : 0;
}

}  // namespace tw
