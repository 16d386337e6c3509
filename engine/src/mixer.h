// The engine's two threads around one output:
// - the mixer thread waits until the output can take a block (10 ms),
//   renders every playing channel into it and writes it; it keeps the
//   output clock (frames written) from which "heard now" is derived; with
//   nothing playing for half a second it corks the output and sleeps;
// - the feeder thread keeps every active channel's decoded-ahead buffer
//   full, waking every update period or when asked.
// On an output driven by a manual clock the mixer never corks it (it only
// runs when the clock moves) and, before each block, waits until the feeder
// has decoded all it can, so however fast the clock is driven, what is
// mixed never depends on how the two threads were scheduled.
// While the output's sound server is gone (Output::lost()) the mixer waits
// in wait_writable: nothing is mixed, so no channel moves on, until the
// output has reconnected by itself.
// Channels are held by shared ownership: one freed while a block is being
// mixed stays alive until the block is done and renders nothing more.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "channel.h"
#include "output.h"

namespace tw {

class Mixer {
public:
    explicit Mixer(std::unique_ptr<Output> output);
    ~Mixer();  // stops both threads

    unsigned rate() const { return output_->rate(); }
    Output &output() { return *output_; }

    // Channels that play or are paused; others are ignored by the threads.
    void activate(const std::shared_ptr<Channel> &channel);
    void deactivate(const Channel *channel);
    void wake_feeder();

    // Output running (true after construction); false stops consuming.
    void set_running(bool running, bool flush);
    bool running() const { return running_; }

    // The output frame being heard now.
    uint64_t heard_clock();
    float cpu_percent() const { return cpu_percent_.load(std::memory_order_relaxed); }
    void set_master_volume(float volume) { master_volume_ = volume; }
    float master_volume() const { return master_volume_; }

private:
    void mix_loop();
    void feed_loop();
    bool any_playing();
    // Corks the output until a channel plays (or the output stops or quits).
    void idle_until_playing();
    // Copies the active channels into `out`, reusing its storage.
    void snapshot(std::vector<std::shared_ptr<Channel>> &out);
    // Mixer thread, manual clock: asks for a feeding pass and waits until
    // one that began after the request found nothing more to decode.
    void wait_for_feeder();

    std::unique_ptr<Output> output_;
    std::mutex channels_mutex_;
    std::vector<std::shared_ptr<Channel>> channels_;  // guarded by channels_mutex_

    std::atomic<bool> quit_{false};
    std::atomic<bool> running_{true};
    std::atomic<uint64_t> written_{0};  // output frames written; the mixer thread writes
    std::atomic<float> cpu_percent_{0};
    std::atomic<float> master_volume_{1};

    std::mutex run_mutex_;
    std::condition_variable run_changed_;
    std::mutex feed_mutex_;
    std::condition_variable feed_wake_;  // requests to the feeder, and passes it finished
    uint64_t feed_requests_ = 0;  // guarded by feed_mutex_: requests made so far
    uint64_t feed_served_ = 0;    // guarded by feed_mutex_: requests a finished pass has served

    std::thread mix_thread_, feed_thread_;
};

}  // namespace tw
