#include "mixer.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>

#include "config.h"

namespace tw {

namespace {

constexpr size_t kChunksPerFeed = 4;
// After this many blocks with nothing playing the output is corked until a
// channel plays, so an idle player costs nothing.
constexpr int kIdleBlocks = 50;

}  // namespace

Mixer::Mixer(std::unique_ptr<Output> output) : output_(std::move(output)) {
    mix_thread_ = std::thread([this] { mix_loop(); });
    feed_thread_ = std::thread([this] { feed_loop(); });
}

Mixer::~Mixer() {
    quit_ = true;
    output_->wake();
    {
        std::lock_guard lock(run_mutex_);
        run_changed_.notify_all();
    }
    wake_feeder();
    mix_thread_.join();
    feed_thread_.join();
}

void Mixer::activate(const std::shared_ptr<Channel> &channel) {
    {
        std::lock_guard lock(channels_mutex_);
        if (std::find(channels_.begin(), channels_.end(), channel) == channels_.end()) channels_.push_back(channel);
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
    while (!quit_ && running_) {
        lock.unlock();
        const bool playing = any_playing();
        lock.lock();
        if (playing) break;
        run_changed_.wait_for(lock, std::chrono::milliseconds(100));
    }
    if (running_) output_->set_paused(false);
}

void Mixer::deactivate(const Channel *channel) {
    std::lock_guard lock(channels_mutex_);
    channels_.erase(std::remove_if(channels_.begin(), channels_.end(),
                                   [&](const std::shared_ptr<Channel> &c) { return c.get() == channel; }),
                    channels_.end());
}

void Mixer::wake_feeder() {
    std::lock_guard lock(feed_mutex_);
    ++feed_requests_;
    feed_wake_.notify_all();
}

void Mixer::wait_for_feeder() {
    std::unique_lock lock(feed_mutex_);
    const uint64_t request = ++feed_requests_;
    feed_wake_.notify_all();
    // Bounded: a decoder that never returns must not stop the mix for good.
    feed_wake_.wait_for(lock, std::chrono::seconds(1), [&] { return feed_served_ >= request || quit_; });
}

void Mixer::set_running(bool running, bool flush) {
    output_->set_paused(!running);
    if (flush) output_->flush();
    std::lock_guard lock(run_mutex_);
    running_ = running;
    run_changed_.notify_all();
    if (!running) output_->wake();
}

uint64_t Mixer::heard_clock() {
    uint64_t written = written_.load(std::memory_order_acquire);
    uint64_t latency = output_->latency_frames();
    return written > latency ? written - latency : 0;
}

void Mixer::snapshot(std::vector<std::shared_ptr<Channel>> &out) {
    std::lock_guard lock(channels_mutex_);
    out.assign(channels_.begin(), channels_.end());
}

void Mixer::mix_loop() {
    pthread_setname_np(pthread_self(), "tonewell-mix");
    const size_t block = output_->rate() / 100;
    const bool manual_clock = output_->manual_clock();
    std::vector<float> mix(block * 2);
    std::vector<std::shared_ptr<Channel>> playing;
    double busy_seconds = 0;
    int idle_blocks = 0;
    auto window_start = std::chrono::steady_clock::now();
    while (!quit_) {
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
        size_t writable = output_->wait_writable(block, 200);
        if (quit_) break;
        if (writable < block) continue;
        if (manual_clock) wait_for_feeder();
        const auto started = std::chrono::steady_clock::now();
        std::fill(mix.begin(), mix.end(), 0.0f);
        snapshot(playing);  // no allocation once the vector has grown
        const uint64_t clock = written_.load(std::memory_order_relaxed);
        bool sounding = false;
        for (auto &channel : playing) {
            sounding = sounding || channel->playing();
            channel->render(mix.data(), block, clock, output_->rate());
        }
        idle_blocks = sounding ? 0 : idle_blocks + 1;
        const float master = master_volume_;
        if (master != 1.0f)
            for (float &v : mix) v *= master;
        output_->write(mix.data(), block);
        written_.store(clock + block, std::memory_order_release);
        for (auto &channel : playing) channel->run_fired_syncs();
        playing.clear();

        const auto finished = std::chrono::steady_clock::now();
        busy_seconds += std::chrono::duration<double>(finished - started).count();
        double window = std::chrono::duration<double>(finished - window_start).count();
        if (window >= 1.0) {
            cpu_percent_ = static_cast<float>(100.0 * busy_seconds / window);
            busy_seconds = 0;
            window_start = finished;
        }
    }
}

void Mixer::feed_loop() {
    pthread_setname_np(pthread_self(), "tonewell-feed");
    std::vector<std::shared_ptr<Channel>> active;
    while (!quit_) {
        uint64_t serving;
        {
            std::lock_guard lock(feed_mutex_);
            serving = feed_requests_;
        }
        bool more = false;
        snapshot(active);
        for (auto &channel : active) {
            if (!channel->wants_feeding()) continue;
            bool progressed = channel->feed(kChunksPerFeed);
            channel->run_fired_syncs();
            more = more || (progressed && channel->wants_feeding());
        }
        active.clear();
        std::unique_lock lock(feed_mutex_);
        if (more) continue;  // keep filling, a few chunks per channel at a time
        // All that could be decoded is: the requests made before this pass are served.
        if (serving > feed_served_) {
            feed_served_ = serving;
            feed_wake_.notify_all();
        }
        if (feed_requests_ != serving) continue;  // asked again during the pass
        const DWORD period = std::clamp<DWORD>(config().update_period_ms.load(), 5, 100);
        feed_wake_.wait_for(lock, std::chrono::milliseconds(period),
                            [&] { return feed_requests_ != serving || quit_.load(); });
    }
}

}  // namespace tw
