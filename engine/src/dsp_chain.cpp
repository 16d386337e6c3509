/*
 * Implements the copy-on-write DSP chain. Each change builds a new list under mutex_ and swaps the
 * shared pointer, while run() takes a snapshot and walks it without that lock. Removal first sets
 * the entry's removed flag, so a run holding the old snapshot skips it, then waits on runs_.
 * Effects are called under effects_mutex_; user functions run with no lock held, given either the
 * float block or a copy converted to the channel's own sample type in scratch_.
 */
#include "dsp_chain.h"

#include <algorithm>

#include "config.h"

namespace tw {

DspChain::DspChain(const SampleFormat &format, size_t max_frames)
    : format_(format), max_frames_(max_frames), list_(std::make_shared<const List>()) {
    // Sized for one block of max_frames_ in the channel's own type, which is why run() splits
    // longer buffers into blocks.
    scratch_.resize(max_frames_ * format_.bytes_per_frame());
}

DWORD DspChain::insert(std::shared_ptr<Entry> entry) {
    std::lock_guard lock(mutex_);
    // Only a nonzero key must be unique: a second live entry with the same key is refused with 0,
    // and entries already marked removed don't count.
    if (entry->key && std::any_of(list_->begin(), list_->end(),
                                  [&](const auto &e) { return e->key == entry->key && !e->removed; }))
        return 0;
    auto list = std::make_shared<List>(*list_);
    // First entry of strictly lower priority, so the new one goes after every equal one:
    // priorities [5,3,3] plus a new 3 put it at index 3.
    auto at = std::find_if(list->begin(), list->end(), [&](const auto &e) { return e->priority < entry->priority; });
    list->insert(at, entry);
    // A run holding the previous list keeps it unchanged.
    list_ = std::move(list);
    return entry->id;
}

DWORD DspChain::add_dsp(DWORD id, DSPPROC *proc, void *user, int priority) {
    if (!proc) return 0;
    // A null proc is refused with 0 before any lock is taken; the answer is the caller's id.
    return insert(std::shared_ptr<Entry>(new Entry{id, priority, proc, user, nullptr, 0}));
}

DWORD DspChain::add_effect(DWORD id, std::shared_ptr<Effect> effect, int priority, uint32_t key) {
    if (!effect) return 0;
    return insert(std::shared_ptr<Entry>(new Entry{id, priority, nullptr, nullptr, std::move(effect), key}));
}

void DspChain::take_out(const std::shared_ptr<Entry> &entry, std::unique_lock<std::mutex> &lock) {
    entry->removed = true;  // a run in progress skips it from now on
    auto list = std::make_shared<List>();
    for (const auto &e : *list_)
        if (e != entry) list->push_back(e);
    list_ = std::move(list);
    // Waits for runs in progress, so once this returns the removed entry is not called again.
    runs_.wait_for_runs(lock);
}

bool DspChain::remove(DWORD id) {
    std::unique_lock lock(mutex_);
    auto it = std::find_if(list_->begin(), list_->end(), [&](const auto &e) { return e->id == id && !e->removed; });
    if (it == list_->end()) return false;
    take_out(*it, lock);
    return true;
}

bool DspChain::remove_keyed(uint32_t key) {
    std::unique_lock lock(mutex_);
    auto it = std::find_if(list_->begin(), list_->end(),
                           [&](const auto &e) { return key && e->key == key && !e->removed; });
    if (it == list_->end()) return false;
    take_out(*it, lock);
    return true;
}

void DspChain::clear() {
    std::unique_lock lock(mutex_);
    // Every entry is flagged before the list is dropped, so a run on the old snapshot stops
    // calling them at its next check.
    for (const auto &e : *list_) e->removed = true;
    list_ = std::make_shared<const List>();
    runs_.wait_for_runs(lock);
}

void DspChain::reset_effects() {
    std::shared_ptr<const List> list;
    {
        std::lock_guard lock(mutex_);
        list = list_;
    }
    // Only the snapshot is taken under mutex_; the resets hold effects_mutex_, so they never
    // interleave with a process() call in run().
    std::lock_guard lock(effects_mutex_);
    for (const auto &e : *list)
        if (e->effect) e->effect->reset();
}

void DspChain::run(float *samples, size_t frames, DWORD handle) {
    std::shared_ptr<const List> list;
    {
        std::lock_guard lock(mutex_);
        // An empty chain or zero frames returns before runs_.begin(), so there is no run to end.
        if (list_->empty() || frames == 0) return;
        list = list_;
        // Counted under mutex_, so a remover that publishes its list after this waits for this
        // run.
        runs_.begin();
    }
    const unsigned channels = format_.channels;
    const bool as_float = format_.type == SampleType::Float32 || config().float_dsp.load(std::memory_order_relaxed);
    // Blocks of at most max_frames_ keep conversions within scratch_: 2500 frames with a maximum
    // of 1024 run as 1024, 1024 and 452.
    for (size_t offset = 0; offset < frames; offset += max_frames_) {
        const size_t n = std::min(max_frames_, frames - offset);
        float *block = samples + offset * channels;
        for (const auto &e : *list) {
            // Checked per block and per entry, so a removal during a run takes effect at the next
            // entry.
            if (e->removed) continue;
            if (e->effect) {
                std::lock_guard lock(effects_mutex_);
                e->effect->process(block, n, channels, format_.rate);
            } else if (as_float) {
                e->proc(e->id, handle, block, static_cast<DWORD>(n * channels * sizeof(float)), e->user);
            } else {
                convert_from_float(block, scratch_.data(), n * channels, format_.type);
                // The length given here is in bytes of the channel's own type, not of floats.
                e->proc(e->id, handle, scratch_.data(), static_cast<DWORD>(n * format_.bytes_per_frame()), e->user);
                convert_to_float(scratch_.data(), block, n * channels, format_.type);
            }
        }
    }
    std::lock_guard lock(mutex_);
    runs_.end();
}

}  // namespace tw
