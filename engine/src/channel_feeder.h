// Keeps one playing channel's ahead buffer full on a thread of its own, so
// a slow decoder (a network read that stalls, a slow STREAMPROC, a file on
// a slow disc) delays no other channel. It wakes every update period, or
// when asked, and decodes until the buffer is full, the source has nothing
// ready or it ended.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace tw {

class Channel;

class ChannelFeeder {
public:
    explicit ChannelFeeder(std::shared_ptr<Channel> channel);
    ~ChannelFeeder();  // stops the thread and joins it

    const Channel *channel() const { return channel_.get(); }
    void wake();
    // Asks for a pass and waits until one begun after the request found
    // nothing more to decode, or until `deadline`; false when it passed.
    bool settle(std::chrono::steady_clock::time_point deadline);

private:
    void run();

    const std::shared_ptr<Channel> channel_;
    std::mutex mutex_;
    std::condition_variable changed_;  // requests made, passes finished, quit
    // Guarded by mutex_:
    uint64_t requests_ = 0;  // passes asked for so far
    uint64_t served_ = 0;    // requests a finished pass has served
    bool quit_ = false;
    std::thread thread_;
};

}  // namespace tw
