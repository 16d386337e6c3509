/*
 * Runs one channel's feeder thread. Each pass notes the request count, decodes at most four chunks
 * with mutex_ released and then runs the fired syncs, repeating while the channel progresses and
 * still wants feeding. A pass that stops marks its noted count served and wakes settle(), then
 * sleeps one update period unless a request came meanwhile.
 */
#include "channel_feeder.h"

#include <pthread.h>

#include <algorithm>

#include "channel.h"
#include "config.h"
#include "thread_priority.h"

namespace tw {

namespace {

constexpr size_t kChunksPerPass = 4;

}  // namespace

ChannelFeeder::ChannelFeeder(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {
    thread_ = std::thread([this] { run(); });
}

ChannelFeeder::~ChannelFeeder() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        changed_.notify_all();
    }
    thread_.join();
}

void ChannelFeeder::wake() {
    std::lock_guard lock(mutex_);
    ++requests_;
    changed_.notify_all();
}

bool ChannelFeeder::settle(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    const uint64_t request = ++requests_;
    changed_.notify_all();
    // A pass counts only if it began after this request: a pass already running noted an older
    // count, so served_ stays below request until a later pass ends.
    return changed_.wait_until(lock, deadline, [&] { return served_ >= request || quit_; });
}

void ChannelFeeder::run() {
    pthread_setname_np(pthread_self(), "tonewell-feed");
    raise_thread_priority(ThreadRole::Feeder);
    std::unique_lock lock(mutex_);
    while (!quit_) {
        const uint64_t serving = requests_;
        lock.unlock();
        bool more = false;
        if (channel_->wants_feeding()) {
            const bool progressed = channel_->feed(kChunksPerPass);
            channel_->run_fired_syncs();
            more = progressed && channel_->wants_feeding();
        }
        lock.lock();
        if (more) continue;  // keep filling, a few chunks at a time
        // All that could be decoded is: the requests made before this pass are served.
        if (serving > served_) {
            served_ = serving;
            changed_.notify_all();
        }
        if (requests_ != serving) continue;  // asked again during the pass
        // An update period of 1 ms waits 5 ms, and one of 500 ms waits 100 ms.
        const DWORD period = std::clamp<DWORD>(config().update_period_ms.load(), 5, 100);
        changed_.wait_for(lock, std::chrono::milliseconds(period), [&] { return requests_ != serving || quit_; });
    }
}

}  // namespace tw
