// Runs of user callbacks in progress on a list (a DSP chain, a channel's
// syncs), so that a removal on another thread can wait until no run that
// may still call what it removed is going on. The list runs its callbacks
// with no lock held; these methods are called with the list's lock held.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace tw {

class CallbackRuns {
public:
    CallbackRuns() { runners_.reserve(4); }

    void begin() {
        ++begun_;
        runners_.push_back(std::this_thread::get_id());
    }
    void end() {
        ++ended_;
        auto it = std::find(runners_.begin(), runners_.end(), std::this_thread::get_id());
        if (it != runners_.end()) runners_.erase(it);
        if (waiting_) changed_.notify_all();
    }
    // Waits, releasing `lock` meanwhile, until the runs begun so far have
    // ended; at once when called from a run (a callback removing one).
    void wait_for_runs(std::unique_lock<std::mutex> &lock) {
        if (runners_.empty() || std::find(runners_.begin(), runners_.end(), std::this_thread::get_id()) != runners_.end())
            return;
        const uint64_t begun = begun_;
        ++waiting_;
        changed_.wait(lock, [&] { return ended_ >= begun; });
        --waiting_;
    }

private:
    uint64_t begun_ = 0, ended_ = 0;
    std::vector<std::thread::id> runners_;
    int waiting_ = 0;
    std::condition_variable changed_;
};

}  // namespace tw
