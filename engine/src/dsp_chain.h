// A channel's DSP chain: user DSP functions and effects, higher priority
// first, equal priorities in the order added.
//
// The chain runs on the thread that mixes or decodes the channel, and no
// lock is held while a user function runs, so it may call the engine for
// any handle. Changes publish a new list; a run in progress goes on with
// the list it started with but skips what was removed meanwhile. Removing
// from another thread waits until a run in progress has finished, so after
// BASS_ChannelRemoveDSP returns the function is not called again.
//
// Effects are our own code: their processing and their parameter calls
// share one short lock, so they never race.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "bass.h"
#include "callback_runs.h"
#include "effect.h"
#include "sample_format.h"

namespace tw {

class DspChain {
public:
    DspChain(const SampleFormat &format, size_t max_frames);

    DWORD add_dsp(DWORD id, DSPPROC *proc, void *user, int priority);
    // key: nonzero for effects addressed by kind (one of each key per
    // chain); answers 0 when one with that key is already there.
    DWORD add_effect(DWORD id, std::shared_ptr<Effect> effect, int priority, uint32_t key = 0);
    bool remove(DWORD id);
    bool remove_keyed(uint32_t key);
    // Removes everything (the channel is freed).
    void clear();

    // Runs f(effect) under the effects' lock, if the effect is in the chain.
    template <class F>
    bool with_effect(const Effect *effect, F f) {
        auto entry = find([&](const Entry &e) { return e.effect.get() == effect; });
        return entry && with_effects_lock([&] { return f(*entry->effect); });
    }
    template <class F>
    bool with_keyed_effect(uint32_t key, F f) {
        auto entry = find([&](const Entry &e) { return key && e.key == key; });
        return entry && with_effects_lock([&] { return f(*entry->effect); });
    }
    // Forgets the effects' signal history (after a seek).
    void reset_effects();

    // Runs the chain over `frames` frames of float samples in the format;
    // `handle` is what user functions are given.
    void run(float *samples, size_t frames, DWORD handle);

private:
    struct Entry {
        DWORD id;
        int priority;
        DSPPROC *proc;
        void *user;
        std::shared_ptr<Effect> effect;
        uint32_t key;
        std::atomic<bool> removed{false};
    };
    using List = std::vector<std::shared_ptr<Entry>>;

    template <class Match>
    std::shared_ptr<Entry> find(Match match) const {
        std::lock_guard lock(mutex_);
        for (const auto &e : *list_)
            if (!e->removed && match(*e)) return e;
        return nullptr;
    }
    template <class F>
    bool with_effects_lock(F f) {
        std::lock_guard lock(effects_mutex_);
        return f();
    }
    DWORD insert(std::shared_ptr<Entry> entry);
    // Takes `entry` out of the list and waits for a run in progress on another thread.
    void take_out(const std::shared_ptr<Entry> &entry, std::unique_lock<std::mutex> &lock);

    const SampleFormat format_;
    const size_t max_frames_;
    mutable std::mutex mutex_;
    std::shared_ptr<const List> list_;  // guarded by mutex_; replaced, never changed
    CallbackRuns runs_;  // guarded by mutex_

    std::mutex effects_mutex_;
    std::vector<uint8_t> scratch_;  // the running thread's: samples in the channel's own type
};

}  // namespace tw
