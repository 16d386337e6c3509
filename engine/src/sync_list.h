// A channel's syncs: the callbacks set on it, and those that fired and wait
// to be called. Events are found by whichever thread mixes or decodes; the
// callbacks are called later by run_due() with no lock of the engine held.
// A sync fires when its event is heard (due at the output frame it is
// heard at), at once with BASS_SYNC_MIXTIME or when nothing is heard (a
// decoding channel).
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "bass.h"
#include "callback_runs.h"

namespace tw {

class SyncList {
public:
    DWORD add(DWORD id, DWORD type, QWORD frame, SYNCPROC *proc, void *user);  // 0 for a type not known
    bool remove(DWORD id);
    // Fires the syncs of `type` (not position ones); due: the output frame
    // at which the event is heard, 0 for now.
    void fire(DWORD type, DWORD data, uint64_t due = 0);
    // Fires the position syncs on source frames [begin, end), which play as
    // output frames [clock, clock + out_frames), or were decoded (out_frames 0).
    void check_positions(uint64_t begin, uint64_t end, uint64_t clock = 0, uint64_t out_frames = 0);
    // The channel is freed: forgets what fired and was not called yet,
    // and waits for calls in progress on other threads. From then on only
    // BASS_SYNC_FREE fires.
    void close();
    // Whether some fired sync waits for its output frame to be heard.
    bool waiting_for_heard() const;
    // Calls, in order, the syncs fired that are due by output frame `heard`.
    void run_due(DWORD handle, uint64_t heard);
    bool any_fired() const;

private:
    struct Sync {
        DWORD id, type;
        QWORD frame;  // of a position sync
        SYNCPROC *proc;
        void *user;
    };
    struct Fired {
        SYNCPROC *proc;
        DWORD id, data;
        void *user;
        uint64_t due;  // 0: now
    };
    static DWORD kind_of(DWORD type) { return type & ~(BASS_SYNC_MIXTIME | BASS_SYNC_ONETIME); }

    mutable std::mutex mutex_;
    std::vector<Sync> syncs_;   // guarded by mutex_
    std::vector<Fired> fired_;  // guarded by mutex_
    CallbackRuns runs_;         // guarded by mutex_
    bool closed_ = false;       // guarded by mutex_
};

}  // namespace tw
