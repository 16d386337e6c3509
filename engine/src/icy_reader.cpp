/*
 * Splits bytes into audio and metadata with a state machine kept across feed() calls, so a length
 * byte, a run of audio or a block may be split over any number of chunks.
 */
#include "icy_reader.h"

#include <algorithm>

namespace tw {

void IcyReader::feed(const char *data, size_t size, const std::function<void(const char *, size_t)> &audio,
                     const std::function<void(const std::string &)> &meta) {
    if (interval_ == 0) {
        if (size) audio(data, size);
        return;
    }
    while (size > 0) {
        if (!in_meta_ && audio_left_ > 0) {
            const size_t n = std::min(size, audio_left_);
            audio(data, n);
            data += n;
            size -= n;
            audio_left_ -= n;
        } else if (!in_meta_) {
            // The length byte.
            meta_left_ = static_cast<unsigned char>(*data) * size_t{16};
            ++data;
            --size;
            block_.clear();
            // A zero length byte carries no block: audio resumes at once for another full
            // interval.
            in_meta_ = meta_left_ > 0;
            if (!in_meta_) audio_left_ = interval_;
        } else {
            const size_t n = std::min(size, meta_left_);
            block_.append(data, n);
            data += n;
            size -= n;
            meta_left_ -= n;
            if (meta_left_ == 0) {
                in_meta_ = false;
                audio_left_ = interval_;
                // The text is cut at its first NUL, so the padding is dropped, and a block of only
                // NULs is never reported.
                const size_t end = block_.find('\0');
                if (end != std::string::npos) block_.resize(end);
                if (!block_.empty()) meta(block_);
            }
        }
    }
}

}  // namespace tw
