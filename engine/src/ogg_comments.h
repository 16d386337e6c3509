// Finds the Vorbis comment headers in an Ogg stream as it arrives: an
// internet station starts a new logical stream, with comments of its own,
// for each song. Pages are bounded by the format (at most 65307 bytes); a
// comment packet is kept up to 64 KB, anything larger is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tw {

class OggComments {
public:
    // `comments` gets each complete comment header as NUL-separated
    // "KEY=value" lines ending with an empty one, and the count of stream
    // bytes up to its end.
    using Found = std::function<void(const std::string &comments, uint64_t end)>;
    void feed(const char *data, size_t size, const Found &comments);

private:
    void page(const Found &comments);

    std::string page_;    // the page being assembled
    std::string packet_;  // the comment packet being assembled
    bool in_packet_ = false, keep_ = false;
    uint64_t fed_ = 0;  // stream bytes fed so far
};

// The comment list of a Vorbis comment packet ("\x03vorbis..."), or empty.
std::string vorbis_comment_list(const std::string &packet);

}  // namespace tw
