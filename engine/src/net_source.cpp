/*
 * Downloads an http or https stream on a thread of its own and buffers it for a single reader.
 * open starts run() and waits for the headers. curl's callbacks then feed header_line, which calls
 * headers_complete on the final 2xx header block; that sets up the ring buffer and the tags. write
 * splits out ICY metadata, tracks Ogg comments and pushes audio into the ring, blocking while it
 * is full. read drains the ring, and changed_ under mutex_ wakes whichever side waits. close makes
 * the transfer loop, the callbacks and the waiters stop, and the destructor joins the thread.
 */
#include "net_source.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace tw {

namespace {

using Clock = std::chrono::steady_clock;

// A server that sends nothing for this long has gone: the stream ends.
constexpr auto kSilenceLimit = std::chrono::seconds(15);
// The ring's size is clamped to between 16 KB and 4 MB.
constexpr size_t kMinBuffer = 16 * 1024, kMaxBuffer = 4 * 1024 * 1024;
// Used when icy-br is missing or outside 8 to 2000.
constexpr unsigned kAssumedKbps = 128;
// How many metadata blocks and Ogg comment sets are kept, and the cap on Ogg comments waiting in
// ogg_ahead_.
constexpr size_t kKeptMetas = 16;

void global_init() {
    static std::once_flag once;
    // call_once runs curl's global setup once per process, even when streams are opened from
    // several threads at once.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool starts_with_nocase(const std::string &s, std::string_view prefix) {
    // Only the text is lowered, so the prefix must already be lowercase: "Content-Type: x" matches
    // "content-type:".
    return s.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), s.begin(), [](char p, char c) {
               return p == std::tolower(static_cast<unsigned char>(c));
           });
}

// The text after the first colon, with leading spaces skipped: "icy-br: 128" gives "128". A line
// with no colon gives an empty string.
std::string header_value(const std::string &line) {
    size_t start = line.find(':');
    if (start == std::string::npos) return {};
    ++start;
    while (start < line.size() && line[start] == ' ') ++start;
    return line.substr(start);
}

// Anything but a timeout or out of memory becomes BASS_ERROR_FILEOPEN.
int error_of(CURLcode code) {
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return BASS_ERROR_TIMEOUT;
    case CURLE_OUT_OF_MEMORY:
        return BASS_ERROR_MEM;
    default:
        return BASS_ERROR_FILEOPEN;
    }
}

// "[user:pass@]server:port" -> the proxy and its credentials.
void split_proxy(const std::string &text, std::string &proxy, std::string &credentials) {
    const size_t at = text.rfind('@');
    credentials = at == std::string::npos ? "" : text.substr(0, at);
    proxy = "http://" + (at == std::string::npos ? text : text.substr(at + 1));
}

// NUL-separated lines ending with an empty one.
std::string tag_list(const std::vector<std::string> &lines) {
    // e.g. {"a", "b"} gives "a\0b\0\0".
    std::string list;
    for (const std::string &line : lines) list.append(line).push_back('\0');
    list.push_back('\0');
    return list;
}

}  // namespace

NetSource::NetSource(const NetRequest &request) : request_(request), url_(request.url) {}

std::shared_ptr<NetSource> NetSource::open(const NetRequest &request, int &error) {
    // Without "://", npos + 3 wraps around to 2, so the two-character prefix fails both checks.
    const std::string scheme = request.url.substr(0, request.url.find("://") + 3);
    if (!starts_with_nocase(scheme, "http://") && !starts_with_nocase(scheme, "https://")) {
        error = BASS_ERROR_ILLPARAM;
        return nullptr;
    }
    global_init();
    std::shared_ptr<NetSource> source(new NetSource(request));
    // Progress only measures silence once the headers are in, and from then on the silence counts
    // from this time until the first data.
    source->last_data_ = Clock::now();
    // The thread gets a raw pointer, not a shared_ptr, so it never keeps the source alive, and the
    // destructor can join it.
    source->thread_ = std::thread([raw = source.get()] { raw->run(); });
    if (!source->wait_for_headers(request.timeout_ms)) {
        std::lock_guard lock(source->mutex_);
        // A failure the download recorded wins; a download that ended or timed out without one
        // reports a timeout.
        error = source->failure_ != BASS_OK ? source->failure_ : BASS_ERROR_TIMEOUT;
        return nullptr;  // the destructor stops and joins the download
    }
    return source;
}

NetSource::~NetSource() {
    // close first, so the transfer loop and any blocked push or read return and the join can
    // finish.
    close();
    if (thread_.joinable()) thread_.join();
}

bool NetSource::wait_for_headers(DWORD timeout_ms) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return headers_done_ || finished_; });
    // Also wakes when the download ends; without headers by then, this is false.
    return headers_done_;
}

void NetSource::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
    // A download waiting for the network wakes now, not at its next poll.
    if (multi_) curl_multi_wakeup(static_cast<CURLM *>(multi_));
}

void NetSource::run() {
    CURL *curl = curl_easy_init();
    curl_ = curl;
    CURLcode result = CURLE_FAILED_INIT;
    // The alias lets curl accept a Shoutcast "ICY 200 OK" status as HTTP 200. The header asks the
    // server to interleave ICY metadata.
    curl_slist *aliases = curl_slist_append(nullptr, "ICY 200 OK");
    curl_slist *headers = curl_slist_append(nullptr, "Icy-MetaData: 1");
    std::string proxy, credentials;
    // The multi interface lets transfer check closed_ between polls and be woken by close.
    CURLM *multi = curl_multi_init();
    // If any handle or list could not be made, result stays CURLE_FAILED_INIT and the source fails
    // with BASS_ERROR_FILEOPEN.
    if (curl && aliases && headers && multi) {
        curl_easy_setopt(curl, CURLOPT_URL, request_.url.c_str());
        // Both the first request and every redirect are limited to http and https.
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
        curl_easy_setopt(curl, CURLOPT_HTTP200ALIASES, aliases);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, request_.agent.empty() ? "Tonewell/1.0" : request_.agent.c_str());
        // Bounds only the connection. A silent server is ended by progress() instead.
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request_.timeout_ms));
        // Keeps curl from using signals, which would reach other threads of the process.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        // An HTTP status of 400 or more ends the transfer with an error.
        curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
        if (request_.proxy.empty()) {
            curl_easy_setopt(curl, CURLOPT_PROXY, "");  // not even one from the environment
        } else {
            split_proxy(request_.proxy, proxy, credentials);
            curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
            if (!credentials.empty()) curl_easy_setopt(curl, CURLOPT_PROXYUSERPWD, credentials.c_str());
        }
        // Asks the server to start at the offset; file_position adds the offset back.
        if (request_.offset)
            curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(request_.offset));
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &NetSource::header_callback);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &NetSource::write_callback);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &NetSource::progress_callback);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
        // Turns on the progress callback. Without it, neither the silence limit nor close could
        // abort a transfer that has no data.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_multi_add_handle(multi, curl);
        {
            std::lock_guard lock(mutex_);
            // Published under the lock for close's wakeup, and cleared before the handle is
            // removed, so close never wakes a handle being torn down.
            multi_ = multi;
        }
        result = static_cast<CURLcode>(transfer(multi));
        {
            std::lock_guard lock(mutex_);
            multi_ = nullptr;
        }
        curl_multi_remove_handle(multi, curl);
    }
    if (multi) curl_multi_cleanup(multi);
    curl_slist_free_all(aliases);
    curl_slist_free_all(headers);
    if (curl) curl_easy_cleanup(curl);
    curl_ = nullptr;

    std::lock_guard lock(mutex_);
    // The first failure recorded wins, such as header_line's FILEFORM or progress's TIMEOUT. An
    // abort caused by close is not a failure.
    if (result != CURLE_OK && failure_ == BASS_OK && !closed_)
        // Before the headers, curl's "out of memory" is a header line too long for it.
        failure_ = !headers_done_ && result == CURLE_OUT_OF_MEMORY ? BASS_ERROR_FILEFORM : error_of(result);
    finished_ = true;
    changed_.notify_all();
    // A null block with length 0 tells the DOWNLOADPROC that the download has ended.
    if (request_.proc) request_.proc(nullptr, 0, request_.user);
}

// Runs the transfer until it ends or the source is closed.
int NetSource::transfer(void *handle) {
    auto *multi = static_cast<CURLM *>(handle);
    for (int running = 1; running;) {
        // Each pass lets curl do its work, checks closed_, then polls the sockets for up to 1000
        // ms.
        if (curl_multi_perform(multi, &running) != CURLM_OK) return CURLE_FAILED_INIT;
        {
            std::lock_guard lock(mutex_);
            if (closed_) return CURLE_ABORTED_BY_CALLBACK;
        }
        if (running && curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) return CURLE_FAILED_INIT;
    }
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(multi, &left))
        if (message->msg == CURLMSG_DONE) return message->data.result;
    return CURLE_OK;
}

size_t NetSource::header_callback(char *data, size_t size, size_t count, void *self) {
    return static_cast<NetSource *>(self)->header_line(data, size * count);
}

size_t NetSource::header_line(const char *data, size_t size) {
    header_bytes_ += size;
    // Counts every header block, redirects included. Returning a size other than the one given
    // makes curl abort the transfer, and the FILEFORM set here is the failure kept.
    if (header_bytes_ > kMaxHeaderBytes) {
        std::lock_guard lock(mutex_);
        failure_ = BASS_ERROR_FILEFORM;
        return 0;  // aborts the download
    }
    std::string line(data, size);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) {
        // A status line starts a response (after a redirect, the next one).
        if (starts_with_nocase(line, "http/") || starts_with_nocase(line, "icy ")) lines_.clear();
        lines_.push_back(std::move(line));
        return size;
    }
    // A blank line ends a block; a blank line with nothing collected is skipped.
    if (lines_.empty()) return size;
    long code = 0;
    curl_easy_getinfo(static_cast<CURL *>(curl_), CURLINFO_RESPONSE_CODE, &code);
    const bool redirect = code >= 300 && code < 400 &&
                          std::any_of(lines_.begin(), lines_.end(),
                                      [](const std::string &l) { return starts_with_nocase(l, "location:"); });
    // Only a 2xx block completes the headers. With a 301 then a 200, the 200's status line clears
    // the 301's lines first, and 1xx blocks are passed over.
    if (code >= 200 && code < 300 && !redirect) headers_complete();
    return size;
}

void NetSource::headers_complete() {
    std::vector<std::string> icy;
    int64_t length = -1;
    std::string type;
    for (const std::string &line : lines_) {
        if (starts_with_nocase(line, "icy-")) icy.push_back(line);
        if (starts_with_nocase(line, "icy-metaint:"))
            meta_interval_ = std::strtoul(header_value(line).c_str(), nullptr, 10);
        if (starts_with_nocase(line, "icy-br:")) bitrate_kbps_ = std::strtoul(header_value(line).c_str(), nullptr, 10);
        if (starts_with_nocase(line, "content-type:")) type = header_value(line);
        if (starts_with_nocase(line, "content-length:")) {
            const long long value = std::strtoll(header_value(line).c_str(), nullptr, 10);
            if (value > 0) length = value;
        }
    }
    // A Shoutcast "ICY 200 OK" answer is all ICY; an HTTP one may carry
    // ICY lines besides its own.
    const bool icy_status = starts_with_nocase(lines_.front(), "icy ");
    if (icy_status) icy = lines_;
    // Bytes for buffer_ms of audio: 5000 ms at 128 kbps gives 5000 × 128 / 8 = 80000 bytes, within
    // the clamp. 20000 ms at 2000 kbps is clamped to 4 MB.
    const unsigned kbps = bitrate_kbps_ >= 8 && bitrate_kbps_ <= 2000 ? bitrate_kbps_ : kAssumedKbps;
    const size_t buffer =
        std::clamp<size_t>(static_cast<size_t>(request_.buffer_ms) * kbps / 8, kMinBuffer, kMaxBuffer);
    // An icy-metaint above 1 << 24 is passed to the IcyReader as 0.
    icy_ = std::make_unique<IcyReader>(meta_interval_ <= (1u << 24) ? meta_interval_ : 0);
    std::string lower_type = type;
    for (char &c : lower_type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A content type containing "ogg", such as "audio/ogg", turns on comment tracking.
    if (lower_type.find("ogg") != std::string::npos) ogg_ = std::make_unique<OggComments>();

    const std::string status = lines_.front();
    {
        std::lock_guard lock(mutex_);
        if (!icy.empty()) icy_tags_ = tag_list(icy);
        if (!icy_status) http_tags_ = tag_list(lines_);
        content_type_ = type;
        content_length_ = length;
        // The ring is allocated only here, before any audio can be pushed.
        ring_.assign(buffer, 0);
        headers_done_ = true;
        changed_.notify_all();
    }
    // Called outside the lock, so the DOWNLOADPROC can call this source's locking methods.
    if (request_.status && request_.proc) request_.proc(status.c_str(), 0, request_.user);
}

size_t NetSource::write_callback(char *data, size_t size, size_t count, void *self) {
    return static_cast<NetSource *>(self)->write(data, size * count);
}

size_t NetSource::write(const char *data, size_t size) {
    {
        std::lock_guard lock(mutex_);
        // Returning 0 aborts curl's transfer. This happens once closed, or for body data before a
        // 2xx header block is complete.
        if (closed_ || !headers_done_) return 0;
        last_data_ = Clock::now();
    }
    // IcyReader separates audio from metadata blocks. Audio goes to the Ogg parser, the ring and
    // the DOWNLOADPROC, and metadata goes to metas_.
    icy_->feed(
        data, size,
        [this](const char *audio, size_t n) {
            if (ogg_)
                ogg_->feed(audio, n, [&](const std::string &comments, uint64_t end) {
                    std::lock_guard lock(mutex_);
                    // At most kKeptMetas comment sets wait for the reader; more are dropped.
                    if (ogg_ahead_.size() < kKeptMetas) ogg_ahead_.emplace_back(end, comments);
                });
            push(audio, n);
            if (request_.proc) request_.proc(audio, static_cast<DWORD>(n), request_.user);
        },
        [this](const std::string &block) { news(metas_, block); });
    std::lock_guard lock(mutex_);
    // A close during push also aborts the transfer.
    return closed_ ? 0 : size;
}

// New tags of one kind: kept, and the channel told (as BASS_SYNC_META).
void NetSource::news(std::deque<std::string> &kept, const std::string &tags) {
    std::function<void()> changed;
    {
        std::lock_guard lock(mutex_);
        // A block equal to the newest one is ignored. The callback is copied under the lock and
        // called outside it.
        if (!kept.empty() && tags == kept.back()) return;
        kept.push_back(tags);
        if (kept.size() > kKeptMetas) kept.pop_front();
        changed = meta_changed_;
    }
    if (changed) changed();
}

// Waits while the buffer is full: the server is read no faster than the
// stream is played.
void NetSource::push(const char *data, size_t size) {
    std::unique_lock lock(mutex_);
    while (size > 0 && !closed_) {
        // Blocks the download thread until the reader frees space, which throttles the server to
        // the playback rate.
        changed_.wait(lock, [&] { return closed_ || ring_size_ < ring_.size(); });
        if (closed_) break;
        const size_t end = (ring_start_ + ring_size_) % ring_.size();
        // Copies as much as fits without wrapping. Ring 16, start 10, size 4: end is 14, so
        // pushing 6 writes 2 bytes at 14 and 15, then 4 from 0.
        const size_t n = std::min({size, ring_.size() - ring_size_, ring_.size() - end});
        std::memcpy(ring_.data() + end, data, n);
        ring_size_ += n;
        downloaded_ += n;
        data += n;
        size -= n;
        changed_.notify_all();
    }
    // Time spent blocked on a full ring does not count toward the silence limit.
    last_data_ = Clock::now();
}

int NetSource::progress_callback(void *self, int64_t, int64_t, int64_t, int64_t) {
    return static_cast<NetSource *>(self)->progress();
}

int NetSource::progress() {
    std::lock_guard lock(mutex_);
    // A nonzero answer makes curl abort the transfer. curl calls this regularly even when no data
    // arrives.
    if (closed_) return 1;
    if (headers_done_ && Clock::now() - last_data_ > kSilenceLimit) {
        failure_ = BASS_ERROR_TIMEOUT;
        return 1;
    }
    return 0;
}

int64_t NetSource::read(void *buffer, size_t size) {
    std::unique_lock lock(mutex_);
    // Returns 0 only when the download has finished and the ring is empty. An empty ring before
    // the headers copies nothing, so no modulo by zero is reached.
    changed_.wait(lock, [&] { return closed_ || ring_size_ > 0 || finished_; });
    if (closed_) return -1;
    size_t done = 0;
    auto *out = static_cast<char *>(buffer);
    while (done < size && ring_size_ > 0) {
        // Limited to the run up to the buffer's end. Ring 16, start 14, size 6, asked 10: 2 bytes,
        // then 4 from 0.
        const size_t n = std::min({size - done, ring_size_, ring_.size() - ring_start_});
        std::memcpy(out + done, ring_.data() + ring_start_, n);
        ring_start_ = (ring_start_ + n) % ring_.size();
        ring_size_ -= n;
        done += n;
    }
    consumed_ += done;
    // Wakes a push waiting for space.
    if (done) changed_.notify_all();
    // Ogg comments reached by the decoder: a new song is being decoded.
    std::vector<std::string> reached;
    // Comments whose byte count the reader has passed become the current Ogg tags. news takes
    // mutex_ itself, so it runs after the unlock.
    while (!ogg_ahead_.empty() && ogg_ahead_.front().first <= consumed_) {
        reached.push_back(std::move(ogg_ahead_.front().second));
        ogg_ahead_.pop_front();
    }
    lock.unlock();
    for (const std::string &comments : reached) news(ogg_comments_, comments);
    return static_cast<int64_t>(done);
}

size_t NetSource::buffered() const {
    std::lock_guard lock(mutex_);
    return ring_size_;
}

bool NetSource::wait_buffered(size_t bytes, DWORD timeout_ms) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return closed_ || finished_ || ring_size_ >= std::min(bytes, ring_.size()); });
}

size_t NetSource::capacity() const {
    std::lock_guard lock(mutex_);
    return ring_.size();
}

bool NetSource::finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

int NetSource::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

int64_t NetSource::file_position(DWORD mode) const {
    std::lock_guard lock(mutex_);
    const auto offset = static_cast<int64_t>(request_.offset);
    switch (mode) {
    case BASS_FILEPOS_CURRENT:
        return offset + static_cast<int64_t>(consumed_);
    case BASS_FILEPOS_DOWNLOAD:
        return offset + static_cast<int64_t>(downloaded_);
    case BASS_FILEPOS_END:
        // With offset 1000 and 500 bytes read, CURRENT is 1500. END is the buffer's size when the
        // length is unknown.
        return content_length_ >= 0 ? offset + content_length_ : static_cast<int64_t>(ring_.size());
    case BASS_FILEPOS_START:
        return offset;
    default:
        return -1;
    }
}

const char *NetSource::tags(DWORD kind) const {
    std::lock_guard lock(mutex_);
    // The pointer is into stored strings. Popping from a deque's front or pushing onto its back
    // leaves its other elements in place, so a META or OGG pointer lasts until that entry is
    // pushed out.
    const std::string *list = kind == BASS_TAG_ICY    ? &icy_tags_
                              : kind == BASS_TAG_HTTP ? &http_tags_
                              : kind == BASS_TAG_META ? (metas_.empty() ? nullptr : &metas_.back())
                              : kind == BASS_TAG_OGG  ? (ogg_comments_.empty() ? nullptr : &ogg_comments_.back())
                                                      : nullptr;
    return list && !list->empty() ? list->c_str() : nullptr;
}

std::string NetSource::content_type() const {
    std::lock_guard lock(mutex_);
    return content_type_;
}

void NetSource::on_meta(std::function<void()> changed) {
    std::lock_guard lock(mutex_);
    // news copies this under the lock and calls the copy on the download thread.
    meta_changed_ = std::move(changed);
}

}  // namespace tw
