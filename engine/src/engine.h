// The engine's global state: the output device with its mixer, and the
// table of every handle. BASS_Init creates the device, BASS_Free tears it
// down.
//
// Locks: setup_mutex() serializes set-up calls (Init, Free, Start, Stop,
// Pause). The mixer pointer is guarded by its own short-held lock, taken
// only around calls into the mixer, so callbacks running on the engine's
// threads can use any entry point while the device is being freed.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "channel.h"
#include "handles.h"
#include "mixer.h"

namespace tw {

class Engine {
public:
    static Engine &get();

    std::mutex &setup_mutex() { return setup_mutex_; }
    int init(int device, DWORD freq, DWORD flags);  // with setup_mutex held
    void free();                                    // with setup_mutex held
    bool initialized() const;
    int device() const { return device_; }
    DWORD init_flags() const { return init_flags_; }

    // Runs f(mixer) if there is a device; answers fallback otherwise.
    template <class F, class R>
    R with_mixer(F f, R fallback) {
        std::lock_guard lock(mixer_mutex_);
        return mixer_ ? f(*mixer_) : fallback;
    }
    // Runs f(mixer) if there is a device; answers whether there was one.
    template <class F>
    bool on_mixer(F f) {
        std::lock_guard lock(mixer_mutex_);
        if (mixer_) f(*mixer_);
        return mixer_ != nullptr;
    }
    uint64_t heard_clock() {
        return with_mixer([](Mixer &m) { return m.heard_clock(); }, uint64_t{0});
    }
    // The sound server of the open device is gone (it is being reached again).
    bool output_lost() {
        return with_mixer([](Mixer &m) { return m.output().lost(); }, false);
    }
    unsigned output_rate() {
        return with_mixer([](Mixer &m) { return m.rate(); }, 44100u);
    }

    // Whether later inits of the "no sound" device run it on a manual clock.
    void set_manual_clock(bool manual) { manual_clock_wanted_ = manual; }
    // The clock of the open device, when it is "no sound" on a manual clock.
    std::shared_ptr<ManualClock> manual_clock() {
        std::lock_guard lock(clock_mutex_);
        return manual_clock_;
    }

    HandleTable &handles() { return handles_; }
    std::shared_ptr<Channel> channel(DWORD handle);  // stream or music
    std::shared_ptr<Channel> stream(DWORD handle) { return handles_.find_as<Channel>(handle, ObjectKind::Stream); }
    std::shared_ptr<Channel> music(DWORD handle) { return handles_.find_as<Channel>(handle, ObjectKind::Music); }

    // Registers a new channel; answers its handle, or 0 with the error set.
    DWORD add_channel(std::shared_ptr<Channel> channel);
    // Frees a channel of the given kind; false when the handle is not one.
    bool free_channel(DWORD handle, ObjectKind kind);

private:
    std::mutex setup_mutex_;
    mutable std::mutex mixer_mutex_;
    std::unique_ptr<Mixer> mixer_;  // guarded by mixer_mutex_
    std::atomic<int> device_{-1};   // written under setup_mutex_, read anywhere
    DWORD init_flags_ = 0;          // guarded by setup_mutex_
    std::atomic<bool> manual_clock_wanted_{false};  // set by any thread, read by init
    std::mutex clock_mutex_;
    std::shared_ptr<ManualClock> manual_clock_;  // guarded by clock_mutex_
    HandleTable handles_;
};

}  // namespace tw
