// The engine's two threads around one output:
// - the mixer thread waits until the output can take a block (10 ms),
//   renders every playing channel into it and writes it; it keeps the
//   output clock (frames written) from which "heard now" is derived; with
//   nothing playing for half a second it corks the output and sleeps;
// - a feeder thread per active channel (ChannelFeeder) keeps its
//   decoded-ahead buffer full, waking every update period or when asked.
// On an output driven by a manual clock the mixer never corks it (it only
// runs when the clock moves) and, before each block, waits until the feeders
// have decoded all they can, so however fast the clock is driven, what is
// mixed never depends on how the two threads were scheduled.
// While the output's sound server is gone (Output::lost()) the mixer waits
// in wait_writable: nothing is mixed, so no channel moves on, until the
// output has reconnected by itself.
// Channels are held by shared ownership: one freed while a block is being
// mixed stays alive until the block is done and renders nothing more.
// Which channels play in a block is decided once, as it begins, under the
// same lock that start() and at_block_boundary() hold: channels started or
// paused together change in the same block.
// The mixer never waits on a channel: one with nothing decoded yet plays
// silence for the rest of the block and counts an underrun.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "channel.h"
#include "channel_feeder.h"
#include "output.h"

namespace tw {

class Mixer {
public:
    explicit Mixer(std::unique_ptr<Output> output);
    ~Mixer();  // stops every thread

    unsigned rate() const { return output_->rate(); }
    Output &output() { return *output_; }

    // Starts channels (prepared to play) in the same block; the mixer and
    // a feeder then look after each until it is deactivated.
    void start(const std::vector<std::shared_ptr<Channel>> &channels);
    // Forgets a channel; answers its feeder, to be dropped outside every
    // engine lock (that joins its thread, which may be calling the engine).
    [[nodiscard]] std::shared_ptr<ChannelFeeder> deactivate(const Channel *channel);
    // Runs f() between two blocks (pausing or stopping channels together).
    template <class F>
    void at_block_boundary(F f) {
        std::lock_guard lock(channels_mutex_);
        f();
    }
    void wake_feeder();

    // Output running (true after construction); false stops consuming.
    void set_running(bool running, bool flush);
    bool running() const { return running_; }

    // The output frame being heard now.
    uint64_t heard_clock();
    float cpu_percent() const { return cpu_percent_.load(std::memory_order_relaxed); }
    // Blocks in which a playing channel had nothing decoded yet.
    uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }
    // The milliseconds each of the last blocks took to mix, oldest first.
    std::vector<float> block_times() const;
    void set_master_volume(float volume) { master_volume_ = volume; }
    float master_volume() const { return master_volume_; }

private:
    void mix_loop();
    bool any_playing();
    // Corks the output until a channel plays (or the output stops or quits).
    void idle_until_playing();
    // Copies the active channels into `active`, and those playing now into
    // `playing` unless null, reusing their storage.
    void snapshot(std::vector<std::shared_ptr<Channel>> &active, std::vector<std::shared_ptr<Channel>> *playing);
    // Mixer thread, manual clock: asks every feeder for a pass and waits
    // until one that began after the request found nothing more to decode.
    void wait_for_feeders();

    std::unique_ptr<Output> output_;
    std::mutex channels_mutex_;
    std::vector<std::shared_ptr<Channel>> channels_;         // guarded by channels_mutex_
    std::vector<std::shared_ptr<ChannelFeeder>> feeders_;  // guarded by channels_mutex_, one per channel

    std::atomic<bool> quit_{false};
    std::atomic<bool> running_{true};
    std::atomic<uint64_t> written_{0};  // output frames written; the mixer thread writes
    std::atomic<float> cpu_percent_{0};
    std::atomic<uint64_t> underruns_{0};
    static constexpr size_t kBlockTimes = 1024;
    // Written by the mixer thread only: entry n % kBlockTimes for block n.
    std::array<std::atomic<float>, kBlockTimes> block_ms_{};
    std::atomic<uint64_t> blocks_timed_{0};
    std::atomic<float> master_volume_{1};

    std::mutex run_mutex_;
    std::condition_variable run_changed_;

    std::thread mix_thread_;
};

}  // namespace tw
