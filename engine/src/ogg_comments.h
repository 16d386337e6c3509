// Finds the Vorbis comment headers in an Ogg stream as it arrives: an
// internet station starts a new logical stream, with comments of its own,
// for each song. Pages are bounded by the format (at most 65307 bytes); a
// comment packet is kept up to 64 KB, anything larger is skipped.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace tw {

class OggComments {
public:
    // `comments` gets each complete comment header as NUL-separated
    // "KEY=value" lines ending with an empty one.
    void feed(const char *data, size_t size, const std::function<void(const std::string &)> &comments);

private:
    void page(const std::function<void(const std::string &)> &comments);

    std::string page_;    // the page being assembled
    std::string packet_;  // the comment packet being assembled
    bool in_packet_ = false, keep_ = false;
};

// The comment list of a Vorbis comment packet ("\x03vorbis..."), or empty.
std::string vorbis_comment_list(const std::string &packet);

}  // namespace tw
