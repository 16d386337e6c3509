// The first playable address of a .pls or .m3u playlist (not HLS): an
// http:// or https:// entry; entries of any other scheme (file://, ...) are
// skipped, so a playlist from the network leads only to the network.
#pragma once

#include <string>
#include <string_view>

namespace tw {

inline constexpr size_t kMaxPlaylistBytes = 64 * 1024;

// Whether a response is a playlist, by its content type or its address.
bool looks_like_playlist(std::string_view content_type, std::string_view url);

// Empty when the text holds no http(s) entry, is HLS, or is too long.
std::string first_playlist_entry(std::string_view text);

}  // namespace tw
