/*
 * Holds a channel's syncs and the queue of those that have fired. fire() and check_positions()
 * queue entries, each with a due clock value, where 0 means run at the next chance. run_due() then
 * takes the entries whose time has been heard and calls their procedures outside the lock,
 * bracketed by runs_. Once close() has run, only free syncs still queue.
 */
#include "sync_list.h"

#include <algorithm>

namespace tw {

DWORD SyncList::add(DWORD id, DWORD type, QWORD frame, SYNCPROC *proc, void *user) {
    const DWORD kind = kind_of(type);
    // Only position, end, meta and free kinds are kept; any other kind answers 0.
    if (kind != BASS_SYNC_POS && kind != BASS_SYNC_END && kind != BASS_SYNC_META && kind != BASS_SYNC_FREE) return 0;
    std::lock_guard lock(mutex_);
    syncs_.push_back({id, type, frame, proc, user});
    return id;
}

bool SyncList::remove(DWORD id) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(syncs_.begin(), syncs_.end(), [&](const Sync &s) { return s.id == id; });
    if (it == syncs_.end()) return false;
    syncs_.erase(it);
    return true;
}

void SyncList::fire(DWORD type, DWORD data, uint64_t due) {
    std::lock_guard lock(mutex_);
    if (closed_ && type != BASS_SYNC_FREE) return;
    for (auto it = syncs_.begin(); it != syncs_.end();) {
        if (kind_of(it->type) != type) {
            ++it;
            continue;
        }
        // A mixtime sync gets a due of 0, so it runs whatever has been heard.
        fired_.push_back({it->proc, it->id, data, it->user, (it->type & BASS_SYNC_MIXTIME) ? 0 : due});
        it = (it->type & BASS_SYNC_ONETIME) ? syncs_.erase(it) : it + 1;
    }
}

void SyncList::check_positions(uint64_t begin, uint64_t end, uint64_t clock, uint64_t out_frames) {
    if (end <= begin) return;
    std::lock_guard lock(mutex_);
    if (closed_) return;
    for (auto it = syncs_.begin(); it != syncs_.end();) {
        // The range is half-open, so a sync exactly at `end` waits for the next block.
        if (kind_of(it->type) == BASS_SYNC_POS && it->frame >= begin && it->frame < end) {
            // The due time is interpolated: begin 1000, end 2000, 500 output frames, clock 8000
            // and frame 1500 give 8000 + 500 × 500 / 1000 = 8250.
            const uint64_t due = (it->type & BASS_SYNC_MIXTIME) || out_frames == 0
                                     ? 0
                                     : clock + (it->frame - begin) * out_frames / (end - begin);
            fired_.push_back({it->proc, it->id, 0, it->user, due});
            if (it->type & BASS_SYNC_ONETIME) {
                it = syncs_.erase(it);
                continue;
            }
        }
        ++it;
    }
}

void SyncList::close() {
    std::unique_lock lock(mutex_);
    closed_ = true;
    // Queued entries are dropped before waiting, so none of them is started afterwards.
    fired_.clear();
    runs_.wait_for_runs(lock);
}

bool SyncList::waiting_for_heard() const {
    std::lock_guard lock(mutex_);
    return std::any_of(fired_.begin(), fired_.end(), [](const Fired &f) { return f.due != 0; });
}

bool SyncList::any_fired() const {
    std::lock_guard lock(mutex_);
    return !fired_.empty();
}

void SyncList::run_due(DWORD handle, uint64_t heard) {
    std::vector<Fired> due;
    {
        std::lock_guard lock(mutex_);
        // stable_partition keeps the firing order, both among due entries and among later ones.
        auto later = std::stable_partition(fired_.begin(), fired_.end(),
                                           [&](const Fired &f) { return f.due == 0 || f.due <= heard; });
        if (later == fired_.begin()) return;
        due.assign(fired_.begin(), later);
        fired_.erase(fired_.begin(), later);
        runs_.begin();
    }
    // The mutex is released here, so a procedure that calls add() or remove() does not block on
    // it.
    for (const auto &s : due) s.proc(s.id, handle, s.data, s.user);
    std::lock_guard lock(mutex_);
    runs_.end();
}

}  // namespace tw
