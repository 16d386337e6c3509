/*
 * Decides whether an HTTP response is a playlist, and pulls the first network address out of .pls
 * or .m3u text. looks_like_playlist compares the media type, with parameters dropped and case
 * ignored, against a fixed list, then falls back to the path's extension. first_playlist_entry
 * walks the text line by line and returns the first http(s) address that has no control
 * characters.
 */
#include "playlist.h"

#include <algorithm>
#include <cctype>

namespace tw {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    // Passing unsigned char keeps tolower defined for bytes above 127.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool is_network_address(std::string_view entry) {
    const std::string l = lower(entry.substr(0, 8));
    return (l.rfind("http://", 0) == 0 && entry.size() > 7) || (l.rfind("https://", 0) == 0 && entry.size() > 8);
}

bool has_control_characters(std::string_view entry) {
    return std::any_of(entry.begin(), entry.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

}  // namespace

bool looks_like_playlist(std::string_view content_type, std::string_view url) {
    // For example, "Audio/X-MpegURL ; charset=x" becomes "audio/x-mpegurl ", and the trailing
    // space is trimmed below.
    const std::string type = lower(content_type.substr(0, content_type.find(';')));
    static constexpr std::string_view kTypes[] = {"audio/x-scpls",
                                                  "audio/scpls",
                                                  "audio/x-mpegurl",
                                                  "audio/mpegurl",
                                                  "application/x-mpegurl",
                                                  "application/pls+xml",
                                                  "application/vnd.apple.mpegurl"};
    for (std::string_view t : kTypes)
        if (trimmed(type) == t) return true;
    std::string path = lower(url.substr(0, url.find_first_of("?#")));
    for (std::string_view ext : {".pls", ".m3u", ".m3u8"})
        if (path.size() >= ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0) return true;
    return false;
}

std::string first_playlist_entry(std::string_view text) {
    if (text.size() > kMaxPlaylistBytes) return {};
    // "#EXT-X-" anywhere in the text marks HLS.
    if (text.find("#EXT-X-") != std::string_view::npos) return {};  // HLS: segments, not a station
    size_t start = 0;
    while (start < text.size()) {
        // Splitting at either \r or \n leaves empty lines within CRLF, and those are skipped.
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = trimmed(text.substr(start, end - start));
        start = end + 1;
        // .pls: "FileN=address"; .m3u: the address itself, "#" lines are comments.
        if (line.empty() || line.front() == '#' || line.front() == '[') continue;
        // A key such as "File1=", in any case, takes the text after the first '='. A line that is
        // already an address is left whole, so an .m3u URL with '=' in its query is not cut.
        if (const size_t equals = line.find('=');
            equals != std::string_view::npos && lower(line.substr(0, 4)) == "file" && !is_network_address(line))
            line = trimmed(line.substr(equals + 1));
        // Lines of any other scheme fall through and the search goes on.
        if (is_network_address(line) && !has_control_characters(line)) return std::string(line);
    }
    return {};
}

}  // namespace tw
