/*
 * Runs the mixing thread: each pass waits for room for one block, snapshots the active and playing
 * channels, renders the playing ones into a zeroed buffer at the current output clock, applies the
 * master volume, writes the block, advances written_ and then runs every active channel's fired
 * syncs. start(), deactivate() and at_block_boundary() change the channel and feeder lists under
 * the same channels_mutex_ the snapshot takes, so their changes land between blocks. run_mutex_
 * and run_changed_ carry the running, quit and wake-from-idle signals to the loop.
 */
#include "mixer.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>

#include "config.h"
#include "thread_priority.h"

namespace tw {

namespace {

// After this many blocks with nothing playing the output is corked until a
// channel plays, so an idle player costs nothing.
constexpr int kIdleBlocks = 50;

}  // namespace

Mixer::Mixer(std::unique_ptr<Output> output) : output_(std::move(output)) {
    // Started in the body, after every member is initialized, since mix_loop reads output_ and the
    // atomics at once.
    mix_thread_ = std::thread([this] { mix_loop(); });
}

Mixer::~Mixer() {
    quit_ = true;
    // The loop may be blocked in wait_writable or on run_changed_; both are woken after quit_ is
    // set so it sees the flag and returns.
    output_->wake();
    {
        std::lock_guard lock(run_mutex_);
        run_changed_.notify_all();
    }
    mix_thread_.join();
    std::vector<std::shared_ptr<ChannelFeeder>> feeders;
    {
        std::lock_guard lock(channels_mutex_);
        // Feeders are swapped out under the lock and destroyed only after it is released, since
        // destroying one joins its thread.
        feeders.swap(feeders_);
    }
    feeders.clear();  // joins their threads
}

void Mixer::start(const std::vector<std::shared_ptr<Channel>> &channels) {
    {
        std::lock_guard lock(channels_mutex_);
        for (const auto &channel : channels) {
            // A channel already active gets no second entry or feeder, but is still started again.
            if (std::find(channels_.begin(), channels_.end(), channel) == channels_.end()) {
                channels_.push_back(channel);
                feeders_.push_back(std::make_shared<ChannelFeeder>(channel));
            }
            channel->start();
        }
    }
    {
        std::lock_guard lock(run_mutex_);
        run_changed_.notify_all();  // wakes an idle mixer
    }
    wake_feeder();
}

bool Mixer::any_playing() {
    std::lock_guard lock(channels_mutex_);
    return std::any_of(channels_.begin(), channels_.end(), [](const auto &c) { return c->playing(); });
}

void Mixer::idle_until_playing() {
    output_->set_paused(true);
    std::unique_lock lock(run_mutex_);
    // run_mutex_ is dropped around any_playing(), which takes channels_mutex_, so the two are
    // never held together; the 100 ms timeout rechecks even without a notification.
    while (!quit_ && running_) {
        lock.unlock();
        const bool playing = any_playing();
        lock.lock();
        if (playing) break;
        run_changed_.wait_for(lock, std::chrono::milliseconds(100));
    }
    // Stays paused when set_running(false) arrived meanwhile.
    if (running_) output_->set_paused(false);
}

std::shared_ptr<ChannelFeeder> Mixer::deactivate(const Channel *channel) {
    std::shared_ptr<ChannelFeeder> feeder;
    {
        std::lock_guard lock(channels_mutex_);
        channels_.erase(std::remove_if(channels_.begin(), channels_.end(),
                                       [&](const std::shared_ptr<Channel> &c) { return c.get() == channel; }),
                        channels_.end());
        auto it = std::find_if(feeders_.begin(), feeders_.end(), [&](const auto &f) { return f->channel() == channel; });
        if (it != feeders_.end()) {
            feeder = std::move(*it);
            feeders_.erase(it);
        }
    }
    return feeder;
}

void Mixer::wake_feeder() {
    std::lock_guard lock(channels_mutex_);
    for (auto &feeder : feeders_) feeder->wake();
}

void Mixer::wait_for_feeders() {
    std::vector<std::shared_ptr<ChannelFeeder>> feeders;
    {
        std::lock_guard lock(channels_mutex_);
        feeders = feeders_;
    }
    // Bounded: a decoder that never returns must not stop the mix for good.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (auto &feeder : feeders) feeder->settle(deadline);
}

void Mixer::set_running(bool running, bool flush) {
    output_->set_paused(!running);
    if (flush) output_->flush();
    std::lock_guard lock(run_mutex_);
    running_ = running;
    run_changed_.notify_all();
    if (!running) output_->wake();
}

std::vector<float> Mixer::block_times() const {
    // Acquire pairs with the release in mix_loop, so every slot for blocks below `timed` is
    // written; after 1500 blocks n runs 476 to 1499, slots 476 to 1023 then 0 to 475.
    const uint64_t timed = blocks_timed_.load(std::memory_order_acquire);
    const uint64_t kept = std::min<uint64_t>(timed, kBlockTimes);
    std::vector<float> times;
    times.reserve(kept);
    for (uint64_t n = timed - kept; n < timed; ++n) times.push_back(block_ms_[n % kBlockTimes].load(std::memory_order_relaxed));
    return times;
}

uint64_t Mixer::heard_clock() {
    uint64_t written = written_.load(std::memory_order_acquire);
    uint64_t latency = output_->latency_frames();
    // Frames still queued in the output are not yet heard: 48000 written with 4800 of latency
    // gives 43200, and 0 while fewer than the latency are written.
    return written > latency ? written - latency : 0;
}

void Mixer::snapshot(std::vector<std::shared_ptr<Channel>> &active, std::vector<std::shared_ptr<Channel>> *playing) {
    std::lock_guard lock(channels_mutex_);
    active.assign(channels_.begin(), channels_.end());
    if (!playing) return;
    playing->clear();
    for (const auto &channel : channels_)
        if (channel->playing()) playing->push_back(channel);
}

void Mixer::mix_loop() {
    pthread_setname_np(pthread_self(), "tonewell-mix");
    raise_thread_priority(ThreadRole::Output);
    // Frames per 10 ms block, e.g. 480 at 48000 Hz; the buffer holds two interleaved samples per
    // frame.
    const size_t block = output_->rate() / 100;
    const bool manual_clock = output_->manual_clock();
    std::vector<float> mix(block * 2);
    std::vector<std::shared_ptr<Channel>> active, playing;
    double busy_seconds = 0;
    int idle_blocks = 0;
    auto window_start = std::chrono::steady_clock::now();
    while (!quit_) {
        // 50 silent 10 ms blocks is half a second; an output with a manual clock is never corked,
        // as it advances only when driven.
        if (idle_blocks >= kIdleBlocks && !manual_clock) {
            idle_until_playing();
            idle_blocks = 0;
            continue;
        }
        if (!running_) {
            std::unique_lock lock(run_mutex_);
            run_changed_.wait(lock, [this] { return running_ || quit_; });
            continue;
        }
        // Waits at most 200 ms; a short answer just loops, so quit_ and running_ are checked
        // again.
        size_t writable = output_->wait_writable(block, 200);
        if (quit_) break;
        if (writable < block) continue;
        if (manual_clock) wait_for_feeders();
        const auto started = std::chrono::steady_clock::now();
        std::fill(mix.begin(), mix.end(), 0.0f);
        snapshot(active, &playing);  // no allocation once the vectors have grown
        // Every channel in the block renders against the same starting frame, read before written_
        // advances.
        const uint64_t clock = written_.load(std::memory_order_relaxed);
        bool short_of_audio = false;
        for (auto &channel : playing)
            short_of_audio = !channel->render(mix.data(), block, clock, output_->rate()) || short_of_audio;
        if (short_of_audio) underruns_.fetch_add(1, std::memory_order_relaxed);
        idle_blocks = playing.empty() ? idle_blocks + 1 : 0;
        const float master = master_volume_;
        if (master != 1.0f)
            for (float &v : mix) v *= master;
        output_->write(mix.data(), block);
        // Release publishes the new clock only after the block is written, pairing with
        // heard_clock's acquire.
        written_.store(clock + block, std::memory_order_release);
        // Syncs run after the clock advances and outside channels_mutex_, for paused channels as
        // well.
        for (auto &channel : active) channel->run_fired_syncs();
        active.clear();
        playing.clear();

        const auto finished = std::chrono::steady_clock::now();
        const double busy = std::chrono::duration<double>(finished - started).count();
        busy_seconds += busy;
        const uint64_t timed = blocks_timed_.load(std::memory_order_relaxed);
        block_ms_[timed % kBlockTimes].store(static_cast<float>(busy * 1000), std::memory_order_relaxed);
        // Bumped after the slot's store, so block_times never reads an entry for a block not yet
        // timed.
        blocks_timed_.store(timed + 1, std::memory_order_release);
        double window = std::chrono::duration<double>(finished - window_start).count();
        if (window >= 1.0) {
            // The share of wall time spent mixing, recomputed about once a second: 0.25 s busy
            // over a 1.0 s window gives 25.
            cpu_percent_ = static_cast<float>(100.0 * busy_seconds / window);
            busy_seconds = 0;
            window_start = finished;
        }
    }
}

}  // namespace tw
