// The bytes of an internet stream (http or https, Icecast and Shoutcast
// included), downloaded by a thread of its own with libcurl into a buffer
// the decoder reads from. The download never waits for the decoder except
// when the buffer is full, and the decoder never waits for the network
// inside the mixer (the channel's feeder reads, see net_decoder.h).
//
// Hostile servers are bounded: response headers at most 64 KB in all, ICY
// metadata blocks by the protocol (255 x 16 bytes), at most 5 redirects,
// only to http or https; a server silent for longer than the read timeout
// ends the stream.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bass.h"
#include "icy_reader.h"
#include "ogg_comments.h"

namespace tw {

struct NetRequest {
    std::string url;
    uint64_t offset = 0;
    DOWNLOADPROC *proc = nullptr;
    void *user = nullptr;
    bool status = false;  // BASS_STREAM_STATUS: the status line goes to proc too
    DWORD timeout_ms = 5000;
    DWORD buffer_ms = 5000;
    std::string agent;
    std::string proxy;  // "[user:pass@]server:port", empty for none
};

class NetSource {
public:
    static constexpr size_t kMaxHeaderBytes = 64 * 1024;
    static constexpr int kMaxRedirects = 5;

    // Connects and waits for the response headers (at most the request's
    // timeout); null with `error` set on failure.
    static std::shared_ptr<NetSource> open(const NetRequest &request, int &error);
    ~NetSource();
    NetSource(const NetSource &) = delete;
    NetSource &operator=(const NetSource &) = delete;

    // Up to `size` bytes; waits while none are buffered and the download
    // goes on. 0 at the end of the data, -1 once closed.
    int64_t read(void *buffer, size_t size);
    // Stops the download and wakes every reader; any thread.
    void close();

    size_t buffered() const;
    // Waits until `bytes` are buffered, the download ended, the source was
    // closed, or `timeout_ms` passed; false only in the last case.
    bool wait_buffered(size_t bytes, DWORD timeout_ms);
    size_t capacity() const;
    // The download has ended (the rest is buffered).
    bool finished() const;
    // How the download ended: BASS_OK, or the error of a failed one.
    int failure() const;
    // BASS_FILEPOS_CURRENT, _DOWNLOAD, _END (the length, or the buffer's
    // size for a stream of unknown length), _START; -1 for others.
    int64_t file_position(DWORD mode) const;
    // BASS_TAG_ICY, _HTTP, _OGG (NUL-separated lines ending with an empty
    // one), _META; null when there are none. Valid until the tags have
    // changed many times over.
    const char *tags(DWORD kind) const;
    std::string content_type() const;
    const std::string &url() const { return url_; }
    // Called on the download thread with each new metadata block or Ogg
    // comment header.
    void on_meta(std::function<void()> changed);

private:
    explicit NetSource(const NetRequest &request);
    void run();
    int transfer(void *multi);
    bool wait_for_headers(DWORD timeout_ms);
    size_t header_line(const char *data, size_t size);
    void headers_complete();
    size_t write(const char *data, size_t size);
    void push(const char *data, size_t size);
    void news(std::deque<std::string> &kept, const std::string &tags);
    int progress();

    static size_t header_callback(char *data, size_t size, size_t count, void *self);
    static size_t write_callback(char *data, size_t size, size_t count, void *self);
    static int progress_callback(void *self, int64_t, int64_t, int64_t, int64_t);

    const NetRequest request_;
    std::string url_;
    void *curl_ = nullptr;   // the download thread's easy handle
    void *multi_ = nullptr;  // its multi handle while transferring; guarded by mutex_
    std::thread thread_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;  // data, space, headers, end or close
    // Guarded by mutex_:
    bool headers_done_ = false, finished_ = false, closed_ = false;
    int failure_ = BASS_OK;
    std::vector<char> ring_;
    size_t ring_start_ = 0, ring_size_ = 0;
    uint64_t consumed_ = 0, downloaded_ = 0;
    int64_t content_length_ = -1;
    std::string content_type_;
    std::string icy_tags_, http_tags_;
    // The newest last; older ones are kept a while for readers of their address.
    std::deque<std::string> metas_, ogg_comments_;
    // Ogg comments downloaded, each with the byte count at which it is
    // reached: it becomes the OGG tags when the decoder gets there.
    std::deque<std::pair<uint64_t, std::string>> ogg_ahead_;
    std::function<void()> meta_changed_;
    std::chrono::steady_clock::time_point last_data_;

    // The download thread's own:
    std::vector<std::string> lines_;
    size_t header_bytes_ = 0;
    size_t meta_interval_ = 0;
    unsigned bitrate_kbps_ = 0;
    std::unique_ptr<IcyReader> icy_;
    std::unique_ptr<OggComments> ogg_;  // for an Ogg stream
};

}  // namespace tw
