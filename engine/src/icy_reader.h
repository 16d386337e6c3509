// Separates the audio of an ICY stream from the metadata blocks the server
// puts between every `interval` bytes of it: a length byte n, then n x 16
// bytes of text ("StreamTitle='...';StreamUrl='...';", padded with NULs).
// Blocks are bounded by the protocol itself (at most 255 x 16 bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tw {

class IcyReader {
public:
    // interval 0: no metadata, everything is audio.
    explicit IcyReader(size_t interval) : interval_(interval), audio_left_(interval) {}

    // Splits `size` bytes: `audio` gets each run of audio bytes, `meta` each
    // complete block that is not empty, NUL padding cut off.
    void feed(const char *data, size_t size, const std::function<void(const char *, size_t)> &audio,
              const std::function<void(const std::string &)> &meta);

private:
    const size_t interval_;
    size_t audio_left_;     // audio bytes before the next length byte
    size_t meta_left_ = 0;  // metadata bytes still to come of this block
    bool in_meta_ = false;
    std::string block_;
};

}  // namespace tw
