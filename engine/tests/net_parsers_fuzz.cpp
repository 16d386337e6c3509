// The parsers that read what servers send (ICY metadata blocks between the
// audio, playlists, Ogg comment headers) fed mutated inputs for a while: a loop harness over a
// seed corpus, run under AddressSanitizer by scripts/test.sh.
//
//   engine_net_parsers_fuzz [SECONDS]   (default 5, or TONEWELL_FUZZ_SECONDS)
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "icy_reader.h"
#include "ogg_comments.h"
#include "playlist.h"

namespace {

// A literal with its NULs, whole.
template <size_t N>
std::string bytes(const char (&text)[N]) {
    return std::string(text, N - 1);
}

const std::vector<std::string> kSeeds = {
    bytes("\x02StreamTitle='A;B';StreamUrl='x';\0\0"),
    bytes("\x01StreamTitle='Caf\xe9';\0"),
    std::string("\xff") + std::string(4080, 'x'),
    "[playlist]\nNumberOfEntries=2\nFile1=http://127.0.0.1:8000/a.mp3\nFile2=https://h/b\n",
    "#EXTM3U\n#EXTINF:-1,Station\nhttp://example.org:8000/stream\n",
    "#EXTM3U\n#EXT-X-TARGETDURATION:10\nhttp://h/seg.ts\n",
    "File1=file:///etc/passwd\r\nFile2=ftp://h/x\r\nFile3=http://ok/\r\n",
    // An Ogg page holding a Vorbis comment header: TITLE=Song X.
    bytes("OggS\0\0\0\0\0\0\0\0\0\0\1\0\0\0\1\0\0\0\0\0\0\0\1\x1f"
          "\x03vorbis\0\0\0\0\1\0\0\0\x0c\0\0\0TITLE=Song X"),
};

std::string mutate(std::string s, std::mt19937 &random) {
    std::uniform_int_distribution<int> byte(0, 255);
    const int steps = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < steps; ++i) {
        const size_t at = s.empty() ? 0 : random() % (s.size() + 1);
        switch (random() % 5) {
        case 0:
            if (!s.empty() && at < s.size()) s[at] = static_cast<char>(byte(random));
            break;
        case 1:
            s.insert(at, 1, static_cast<char>(byte(random)));
            break;
        case 2:
            if (at < s.size()) s.erase(at, random() % (s.size() - at + 1));
            break;
        case 3:
            s.insert(at, kSeeds[random() % kSeeds.size()]);
            break;
        default:
            s.append(s.substr(0, random() % (s.size() + 1)));
            break;
        }
    }
    if (s.size() > 200000) s.resize(200000);
    return s;
}

}  // namespace

int main(int argc, char **argv) {
    const char *env = std::getenv("TONEWELL_FUZZ_SECONDS");
    const double seconds = argc > 1 ? std::atof(argv[1]) : env ? std::atof(env) : 5;
    // The Ogg seed is a real comment header.
    std::string found;
    tw::OggComments().feed(kSeeds.back().data(), kSeeds.back().size(),
                           [&](const std::string &list, uint64_t) { found = list; });
    if (found != std::string("TITLE=Song X\0\0", 14)) {
        std::puts("the Ogg seed holds no comment header");
        return 1;
    }
    std::mt19937 random(12345);
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    long runs = 0;
    while (std::chrono::steady_clock::now() < until) {
        for (int batch = 0; batch < 100; ++batch, ++runs) {
            const std::string input = mutate(kSeeds[random() % kSeeds.size()], random);
            // ICY: any interval, any chunking; blocks are never longer than the protocol allows.
            tw::IcyReader reader(random() % 64);
            size_t audio = 0;
            for (size_t at = 0; at < input.size();) {
                const size_t n = 1 + random() % 300;
                const std::string chunk = input.substr(at, n);
                reader.feed(
                    chunk.data(), chunk.size(), [&](const char *, size_t size) { audio += size; },
                    [](const std::string &block) {
                        if (block.size() > 255 * 16) std::abort();
                    });
                at += n;
            }
            if (audio > input.size()) std::abort();
            // Ogg comments: whatever the pages say, lists stay well formed.
            tw::OggComments ogg;
            for (size_t at = 0; at < input.size();) {
                const size_t n = 1 + random() % 500;
                const std::string chunk = input.substr(at, n);
                ogg.feed(chunk.data(), chunk.size(), [&](const std::string &list, uint64_t end) {
                    if (list.empty() || list.back() != '\0' || end > input.size()) std::abort();
                });
                at += n;
            }
            // Playlists: an entry is always http(s) and never longer than the text.
            const std::string entry = tw::first_playlist_entry(input);
            if (!entry.empty()) {
                std::string lower = entry.substr(0, 8);
                for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0) std::abort();
                if (entry.size() > input.size()) std::abort();
            }
            tw::looks_like_playlist(input.substr(0, 64), input);
        }
    }
    std::printf("%ld inputs\n", runs);
    return 0;
}
