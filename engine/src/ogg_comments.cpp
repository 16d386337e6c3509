/*
 * Finds Vorbis comment packets in an Ogg byte stream as it arrives, and passes each one's comment
 * list and end offset to a callback. feed() buffers bytes in page_, resynchronises on the "OggS"
 * capture pattern, and calls page() only once a whole page is buffered: the 27-byte header, the
 * segment table and the body. page() walks the segment table and gathers one packet into packet_
 * across pages while in_packet_ stays set. vorbis_comment_list() then parses a kept packet.
 */
#include "ogg_comments.h"

#include <cstdint>
#include <cstring>

namespace tw {

namespace {

constexpr size_t kHeaderBytes = 27;
constexpr size_t kMaxPacket = 64 * 1024;
constexpr char kCommentHeader[] = "\x03vorbis";

// This reads four bytes little-endian. The caller must have checked that at + 4 fits in the
// string.
uint32_t little_endian(const std::string &s, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(s[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}

}  // namespace

std::string vorbis_comment_list(const std::string &packet) {
    // Parsing starts past the 7-byte packet prefix.
    size_t at = 7;
    auto read_length = [&](uint32_t &n) {
        if (packet.size() < at + 4) return false;
        n = little_endian(packet, at);
        at += 4;
        return true;
    };
    uint32_t vendor = 0, count = 0;
    // Writing the check as vendor > size - at avoids overflowing at + vendor; at never exceeds
    // size after read_length.
    if (packet.compare(0, 7, kCommentHeader, 7) != 0 || !read_length(vendor) || vendor > packet.size() - at) return {};
    at += vendor;
    if (!read_length(count)) return {};
    std::string list;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t n = 0;
        if (!read_length(n) || n > packet.size() - at) return {};
        std::string line = packet.substr(at, n);
        at += n;
        // The line is skipped, not the whole list.
        if (line.find('\0') != std::string::npos) continue;  // a NUL would end the list early
        list.append(line).push_back('\0');
    }
    // The extra NUL means a packet with no comments still answers a non-empty "\0", which stays
    // distinct from a parse failure.
    list.push_back('\0');
    return list;
}

void OggComments::feed(const char *data, size_t size, const Found &comments) {
    page_.append(data, size);
    fed_ += size;
    for (;;) {
        // Back in step at the next capture pattern.
        const size_t sync = page_.find("OggS");
        if (sync == std::string::npos) {
            // The last three bytes are kept, since "OggS" may be split across two feeds.
            page_.erase(0, page_.size() > 3 ? page_.size() - 3 : 0);
            return;
        }
        page_.erase(0, sync);
        if (page_.size() < kHeaderBytes) return;
        // Byte 26 holds the segment count, and that many lacing values follow the header.
        const size_t segments = static_cast<unsigned char>(page_[26]);
        if (page_.size() < kHeaderBytes + segments) return;
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i) body += static_cast<unsigned char>(page_[kHeaderBytes + i]);
        if (page_.size() < kHeaderBytes + segments + body) return;
        page(comments);
    }
}

// One whole page at the front of page_: its packets' segments, in order.
void OggComments::page(const Found &comments) {
    // page_ holds the unconsumed tail of everything fed, so this is the page's stream offset.
    const uint64_t page_start = fed_ - page_.size();
    const size_t segments = static_cast<unsigned char>(page_[26]);
    // Bit 0 of the header type marks a continued packet. Without it, any packet still in progress
    // was cut off and is abandoned.
    const bool continued = (static_cast<unsigned char>(page_[5]) & 1) != 0;
    if (!continued) in_packet_ = false;
    size_t at = kHeaderBytes + segments;
    for (size_t i = 0; i < segments; ++i) {
        const size_t length = static_cast<unsigned char>(page_[kHeaderBytes + i]);
        if (!in_packet_) {
            in_packet_ = true;
            // Whether to keep a packet is decided at its first segment, which must itself hold the
            // 7-byte prefix.
            keep_ = length >= 7 && page_.compare(at, 7, kCommentHeader, 7) == 0;
            packet_.clear();
        }
        if (keep_) {
            // Past 64 KB the packet stops being kept, and its remaining segments are skipped.
            if (packet_.size() + length > kMaxPacket)
                keep_ = false;
            else
                packet_.append(page_, at, length);
        }
        at += length;
        // A lacing value of 255 means the packet goes on, possibly onto the next page.
        if (length < 255) {  // the packet ends here
            if (keep_) {
                const std::string list = vorbis_comment_list(packet_);
                // page_start + at is the stream offset just past the packet's last byte.
                if (!list.empty()) comments(list, page_start + at);
            }
            in_packet_ = keep_ = false;
            packet_.clear();
        }
    }
    // Erasing the page lets feed() look for the next page.
    page_.erase(0, at);
}

}  // namespace tw
