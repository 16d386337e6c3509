// Internet streams against real servers on 127.0.0.1 (tests/tools/radio-
// servers.sh): an Icecast station fed by ezstream whose title changes every
// 3 s, playlists, proxies, and a scripted server's faulty and hostile
// answers. Every case is bounded in time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bass.h"
#include "support.h"

namespace {

using Clock = std::chrono::steady_clock;

// Filled once per suite from the server script's KEY=value lines; reading a missing key through
// operator[] inserts and yields an empty string, so a port that never started turns into a URL
// with no port and into the empty-value check in SetUp.
std::map<std::string, std::string> servers;
std::string servers_dir;

// Collects everything the command writes to its standard output; its exit status is ignored, and a
// popen that fails gives an empty string.
std::string run(const std::string &command) {
    std::string out;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, p)) out += buffer;
        pclose(p);
    }
    return out;
}

// What the servers said, for a failure's message.
std::string server_logs() {
    // The stderr redirect puts tail's own complaints, such as a log file that does not exist yet,
    // into the failure message instead of losing them.
    return run("tail -n 20 " + servers_dir + "/log/error.log " + servers_dir + "/log/ezstream-*.log 2>&1");
}

// The port comes from the suite's server map by its key name, e.g. url("HOSTILE_PORT",
// "/icy.mp3").
std::string url(const char *port_name, const std::string &path) {
    return "http://127.0.0.1:" + servers[port_name] + path;
}

// The lines of a tag list.
std::vector<std::string> lines(const char *list) {
    // A tag list is a run of NUL-terminated strings closed by an empty one; each step skips a
    // string and its NUL, and a null list gives no lines.
    std::vector<std::string> out;
    for (; list && *list; list += std::strlen(list) + 1) out.emplace_back(list);
    return out;
}

// Matches a whole line exactly, not a prefix.
bool has_line(const char *list, const std::string &line) {
    for (const std::string &l : lines(list))
        if (l == line) return true;
    return false;
}

// Polls every 20 ms; done() is evaluated at least once and once more after the last sleep, so a
// condition that becomes true right at the deadline still counts.
template <class F>
bool wait_for(F done, double seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// What the download callback was given.
struct Downloads {
    std::mutex mutex;
    std::vector<std::string> statuses;
    size_t bytes = 0;
    bool ended = false;
    static void proc(const void *buffer, DWORD length, void *user) {
        auto *d = static_cast<Downloads *>(user);
        std::lock_guard lock(d->mutex);
        if (buffer && length == 0)
            d->statuses.emplace_back(static_cast<const char *>(buffer));
        else if (buffer)
            d->bytes += length;
        else
            d->ended = true;
    }
};

class Net : public ::testing::Test {
protected:
    // The servers run once for the whole suite; only the first '=' splits a line, so a value may
    // itself contain '=', and lines without one are skipped.
    static void SetUpTestSuite() {
        servers_dir = std::string(TONEWELL_BUILD_DIR) + "/tests/radio";
        std::istringstream lines(
            run(std::string(TONEWELL_SOURCE_DIR) + "/tests/tools/radio-servers.sh start " + servers_dir));
        for (std::string line; std::getline(lines, line);)
            if (const size_t equals = line.find('='); equals != std::string::npos)
                servers[line.substr(0, equals)] = line.substr(equals + 1);
    }
    static void TearDownTestSuite() {
        run(std::string(TONEWELL_SOURCE_DIR) + "/tests/tools/radio-servers.sh stop " + servers_dir);
    }
    // Each test gets a fresh engine: the no-sound device on a test-driven clock when a subclass
    // asked for one, otherwise a normal session. The network settings are then set again so that
    // changes made by one test never carry into the next.
    void SetUp() override {
        ASSERT_FALSE(servers["ICECAST_PORT"].empty()) << "the radio servers did not start";
        if (manual_clock_)
            clock_ = std::make_unique<ManualClockSession>();
        else
            session_ = std::make_unique<EngineSession>(0);
        ASSERT_TRUE(clock_ ? clock_->ok() : session_->ok());
        BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 5000);
        BASS_SetConfig(BASS_CONFIG_NET_BUFFER, 2000);  // 75 % of it in at once
        BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 75);
        BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 0);
        BASS_SetConfig(BASS_CONFIG_NET_PROXY, 0);
    }
    // Must be set before Net::SetUp runs, as NetOnManualClock does.
    bool manual_clock_ = false;  // the no-sound device on a clock the test moves
    std::unique_ptr<EngineSession> session_;
    std::unique_ptr<ManualClockSession> clock_;
};

class NetOnManualClock : public Net {
protected:
    void SetUp() override {
        manual_clock_ = true;
        Net::SetUp();
    }
};

// The titles the META sync saw, as the tags said them.
struct Titles {
    // Each META sync adds the current META text; the set drops repeats, so count() is the number
    // of distinct titles seen.
    std::mutex mutex;
    std::set<std::string> seen;
    static void sync(HSYNC, DWORD channel, DWORD, void *user) {
        auto *t = static_cast<Titles *>(user);
        if (const char *meta = BASS_ChannelGetTags(channel, BASS_TAG_META)) {
            std::lock_guard lock(t->mutex);
            t->seen.insert(meta);
        }
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return seen.size();
    }
};

}  // namespace

TEST_F(Net, IcecastStationPlaysWithItsNameAndTitles) {
    // A 5 s buffer instead of the fixture's 2 s, which the file-position checks below depend on.
    BASS_SetConfig(BASS_CONFIG_NET_BUFFER, 5000);
    Downloads downloads;
    // BASS_STREAM_STATUS makes the download callback receive the server's status text; exactly one
    // such line is expected by the time the call returns.
    const HSTREAM stream = BASS_StreamCreateURL(url("ICECAST_PORT", "/radio.mp3").c_str(), 0, BASS_STREAM_STATUS,
                                                Downloads::proc, &downloads);
    ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
    {
        std::lock_guard lock(downloads.mutex);
        EXPECT_EQ(downloads.statuses, std::vector<std::string>{"HTTP/1.0 200 OK"});
    }
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(stream, &info));
    EXPECT_EQ(info.ctype, static_cast<DWORD>(BASS_CTYPE_STREAM_MP3));
    const char *icy = BASS_ChannelGetTags(stream, BASS_TAG_ICY);
    EXPECT_TRUE(has_line(icy, "icy-name:Tonewell Test Radio"));
    EXPECT_TRUE(has_line(icy, "icy-br:128"));
    EXPECT_TRUE(has_line(BASS_ChannelGetTags(stream, BASS_TAG_HTTP), "HTTP/1.0 200 OK"));
    // A live stream's end is the buffer: 5 s at 128 kbit/s, 75 % of it in before the call returned.
    EXPECT_EQ(BASS_StreamGetFilePosition(stream, BASS_FILEPOS_END), 80000u);
    // 128 kbit/s is 16000 bytes/s, so the 5 s buffer is 80000 bytes, and 75 % of it, 60000 bytes,
    // must be downloaded beyond the decoder's read position.
    EXPECT_GE(BASS_StreamGetFilePosition(stream, BASS_FILEPOS_DOWNLOAD) -
                  BASS_StreamGetFilePosition(stream, BASS_FILEPOS_CURRENT),
              60000u);

    Titles titles;
    ASSERT_NE(BASS_ChannelSetSync(stream, BASS_SYNC_META, 0, Titles::sync, &titles), 0u);
    ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));
    // The failure message shows the channel state, the download progress, whether the download
    // ended (read under its lock by a lambda called on the spot) and the servers' logs.
    EXPECT_TRUE(wait_for([&] { return titles.count() >= 2; }, 15))
        << "songs of 3 s each; active " << BASS_ChannelIsActive(stream) << ", downloaded "
        << BASS_StreamGetFilePosition(stream, BASS_FILEPOS_DOWNLOAD) << ", ended " << [&] {
               std::lock_guard lock(downloads.mutex);
               return downloads.ended;
           }() << "\n"
        << server_logs();
    for (const std::string &title : titles.seen)
        EXPECT_EQ(title.rfind("StreamTitle='Tonewell - Song ", 0), 0u) << title;
    // The low word of the level is the left channel's peak on a 0 to 32768 scale.
    EXPECT_TRUE(wait_for([&] { return (BASS_ChannelGetLevel(stream) & 0xFFFF) > 1000; }, 3)) << "the tones are heard";
    EXPECT_EQ(BASS_ChannelIsActive(stream), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
    const auto freeing = Clock::now();
    EXPECT_TRUE(BASS_StreamFree(stream));
    EXPECT_LT(Clock::now() - freeing, std::chrono::milliseconds(500))
        << "freeing a downloading stream waits for nothing";
}

TEST_F(Net, OggStationAndPlaylists) {
    BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1);
    // A ctype of 0 marks a URL that must be refused with the given error.
    struct Case {
        std::string url;
        DWORD ctype;  // 0: fails with `error`
        int error;
    } cases[] = {
        {url("ICECAST_PORT", "/radio.ogg"), BASS_CTYPE_STREAM_OGG, 0},
        {url("HOSTILE_PORT", "/station.pls"), BASS_CTYPE_STREAM_MP3, 0},
        {url("HOSTILE_PORT", "/station.m3u"), BASS_CTYPE_STREAM_OGG, 0},
        {url("HOSTILE_PORT", "/passwd.pls"), 0, BASS_ERROR_FILEFORM},  // file:// is never followed
        {url("HOSTILE_PORT", "/hls.m3u8"), 0, BASS_ERROR_FILEFORM},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        // A decoding channel, so the audio is pulled by BASS_ChannelGetData with no playback
        // involved.
        const HSTREAM stream = BASS_StreamCreateURL(c.url.c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
        if (!c.ctype) {
            EXPECT_EQ(stream, 0u);
            EXPECT_EQ(BASS_ErrorGetCode(), c.error);
            continue;
        }
        ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
        BASS_CHANNELINFO info{};
        BASS_ChannelGetInfo(stream, &info);
        EXPECT_EQ(info.ctype, c.ctype);
        std::vector<float> second(44100 * 2);
        // 44100 stereo frames are 88200 floats or 352800 bytes; the whole second must come back,
        // so each station has to deliver at least one second of audio.
        EXPECT_EQ(BASS_ChannelGetData(stream, second.data(), second.size() * 4 | BASS_DATA_FLOAT), second.size() * 4);
        BASS_StreamFree(stream);
    }
    // Playlists not followed: a playlist is no audio.
    BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 0);
    // With playlists not followed, the playlist text itself is handed to the decoders and refused.
    EXPECT_EQ(BASS_StreamCreateURL(url("HOSTILE_PORT", "/station.pls").c_str(), 0, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
}

// An Ogg station starts a logical stream with its own comments for each
// song: the OGG tags follow, told by the META sync. (The scripted server
// chains the songs: icecast 2.4.4 now and then drops an Ogg listener.)
TEST_F(Net, OggStationCommentsFollowTheSongs) {
    const HSTREAM stream = BASS_StreamCreateURL(url("HOSTILE_PORT", "/chain.ogg").c_str(), 0, 0, nullptr, nullptr);
    ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
    struct Songs {
        std::mutex mutex;
        std::set<std::string> titles;
    } songs;
    // The lambda captures nothing, so it converts to a plain callback; at each META sync it
    // rereads the OGG tags and keeps their title= lines, and two distinct ones prove the tags
    // followed a song change.
    BASS_ChannelSetSync(
        stream, BASS_SYNC_META, 0,
        [](HSYNC, DWORD channel, DWORD, void *user) {
            auto *s = static_cast<Songs *>(user);
            for (const std::string &line : lines(BASS_ChannelGetTags(channel, BASS_TAG_OGG)))
                if (line.rfind("title=", 0) == 0) {  // as the encoder wrote it
                    std::lock_guard lock(s->mutex);
                    s->titles.insert(line);
                }
        },
        &songs);
    // The first song's comments are there as soon as the stream is created, before anything plays.
    EXPECT_TRUE(has_line(BASS_ChannelGetTags(stream, BASS_TAG_OGG), "artist=Tonewell"));
    ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));
    EXPECT_TRUE(wait_for(
        [&] {
            std::lock_guard lock(songs.mutex);
            return songs.titles.size() >= 2;
        },
        15));
    BASS_StreamFree(stream);
}

// The proxy text is read at each connection, so it may change in place.
TEST_F(Net, ProxyTextIsReadAtEachConnection) {
    // Rereads the whole proxy log each time it is called.
    auto proxy_log = [] {
        std::ifstream log(servers["PROXY_LOG"]);
        return std::string(std::istreambuf_iterator<char>(log), {});
    };
    // The engine is given a pointer to this array, so rewriting it with snprintf changes the proxy
    // for the next connection without another BASS_SetConfig; the setting is cleared at the end
    // while the array is still in scope.
    char proxy[100] = "";
    std::snprintf(proxy, sizeof proxy, "127.0.0.1:%s", servers["PROXY_PORT"].c_str());
    ASSERT_TRUE(BASS_SetConfig(BASS_CONFIG_NET_PROXY, reinterpret_cast<DWORD_PTR>(proxy)));
    const std::string path = "/noicy.mp3";
    const size_t before = proxy_log().size();
    HSTREAM stream = BASS_StreamCreateURL(url("HOSTILE_PORT", path).c_str(), 0, 0, nullptr, nullptr);
    EXPECT_NE(stream, 0u) << BASS_ErrorGetCode();
    BASS_StreamFree(stream);
    // Searching from the earlier size looks only at log lines written since this request.
    EXPECT_TRUE(wait_for([&] { return proxy_log().find(path, before) != std::string::npos; }, 5))
        << "the request went through the proxy";

    std::snprintf(proxy, sizeof proxy, "127.0.0.1:%s", servers["AUTH_PROXY_PORT"].c_str());
    EXPECT_EQ(BASS_StreamCreateURL(url("HOSTILE_PORT", path).c_str(), 0, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN) << "no password, no way through";
    // Credentials go before the host as user:password@host:port.
    std::snprintf(proxy, sizeof proxy, "tone:well@127.0.0.1:%s", servers["AUTH_PROXY_PORT"].c_str());
    stream = BASS_StreamCreateURL(url("HOSTILE_PORT", path).c_str(), 0, 0, nullptr, nullptr);
    EXPECT_NE(stream, 0u) << BASS_ErrorGetCode();
    BASS_StreamFree(stream);

    BASS_SetConfig(BASS_CONFIG_NET_PROXY, 0);
    const size_t direct = proxy_log().size();
    stream = BASS_StreamCreateURL(url("HOSTILE_PORT", path).c_str(), 0, 0, nullptr, nullptr);
    EXPECT_NE(stream, 0u);
    BASS_StreamFree(stream);
    // An unchanged log size shows that the proxy saw nothing once the setting was cleared.
    EXPECT_EQ(proxy_log().size(), direct) << "a direct connection";
}

// Faulty and hostile servers: a clear error or the valid part played,
// nothing hangs.
TEST_F(Net, FaultyAndHostileServersGetNowhere) {
    // A 1 s timeout keeps the silent server's case well inside the 4 s bound checked for every
    // case.
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 1000);
    BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1);
    struct Case {
        std::string url;
        int error;  // BASS_OK: a stream
    } cases[] = {
        {"http://127.0.0.1:1/radio.mp3", BASS_ERROR_FILEOPEN},
        {"ftp://127.0.0.1/radio.mp3", BASS_ERROR_ILLPARAM},
        {"file:///etc/passwd", BASS_ERROR_ILLPARAM},
        {url("HOSTILE_PORT", "/nothing-here.mp3"), BASS_ERROR_FILEOPEN},
        {url("HOSTILE_PORT", "/bigheader.mp3"), BASS_ERROR_FILEFORM},
        {url("HOSTILE_PORT", "/loop"), BASS_ERROR_FILEOPEN},
        {url("HOSTILE_PORT", "/tofile"), BASS_ERROR_FILEOPEN},
        {url("HOSTILE_PORT", "/silent"), BASS_ERROR_TIMEOUT},
        {url("HOSTILE_PORT", "/bigmeta.mp3"), BASS_OK},
        {url("HOSTILE_PORT", "/icy.mp3"), BASS_OK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        const auto start = Clock::now();
        const HSTREAM stream = BASS_StreamCreateURL(c.url.c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
        if (c.error != BASS_OK) {
            EXPECT_EQ(stream, 0u);
            EXPECT_EQ(BASS_ErrorGetCode(), c.error);
            continue;
        }
        ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
        std::vector<float> second(44100 * 2);
        // Only some audio is required here, not a full second.
        EXPECT_GT(BASS_ChannelGetData(stream, second.data(), second.size() * 4 | BASS_DATA_FLOAT), 0u);
        const char *meta = BASS_ChannelGetTags(stream, BASS_TAG_META);
        ASSERT_NE(meta, nullptr);
        // 4080 bytes is the most an ICY metadata block can announce: 255 times 16 bytes.
        EXPECT_LE(std::strlen(meta), 255u * 16);
        BASS_StreamFree(stream);
    }
    // A Shoutcast answer is all ICY; metadata comes byte for byte (Latin-1 here).
    const HSTREAM icy = BASS_StreamCreateURL(url("HOSTILE_PORT", "/icy.mp3").c_str(), 0, 0, nullptr, nullptr);
    ASSERT_NE(icy, 0u);
    EXPECT_TRUE(has_line(BASS_ChannelGetTags(icy, BASS_TAG_ICY), "ICY 200 OK"));
    EXPECT_TRUE(has_line(BASS_ChannelGetTags(icy, BASS_TAG_ICY), "icy-name:Hostile FM"));
    // A Shoutcast-style answer fills only the ICY tags; the HTTP tags stay null.
    EXPECT_EQ(BASS_ChannelGetTags(icy, BASS_TAG_HTTP), nullptr);
    EXPECT_STREQ(BASS_ChannelGetTags(icy, BASS_TAG_META), "StreamTitle='Caf\xe9 del Mar';");
    BASS_StreamFree(icy);
    // Garbage for audio: refused, or decoded into whatever it holds; never a hang.
    const HSTREAM garbage =
        BASS_StreamCreateURL(url("HOSTILE_PORT", "/garbage.mp3").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
    if (garbage) {
        std::vector<float> some(44100 * 2);
        // Reads until the decoder reports an error or the end, (DWORD)-1; the loop has no time
        // bound of its own.
        while (BASS_ChannelGetData(garbage, some.data(), some.size() * 4 | BASS_DATA_FLOAT) != DWORD(-1)) {
        }
        BASS_StreamFree(garbage);
    }
}

// A server that stalls: the channel shows STALLED once its audio runs out
// and plays on when data comes again. One that drops: the stream ends.
TEST_F(NetOnManualClock, StallsShowAndDropsEnd) {
    ManualClockSession &clock = *clock_;
    // No prebuffering, so playback starts with whatever data has arrived.
    BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 0);
    const HSTREAM stall = BASS_StreamCreateURL(url("HOSTILE_PORT", "/stall.mp3").c_str(), 0, 0, nullptr, nullptr);
    ASSERT_NE(stall, 0u) << BASS_ErrorGetCode();
    ASSERT_TRUE(BASS_ChannelPlay(stall, FALSE));
    // 64 KB and 16 KB come at once (5 s of audio), then nothing for 3 s.
    bool stalled = false;
    // At most 100 steps of 0.1 s, 10 s of test clock, for a stall that should come after about 5 s
    // of audio.
    for (int i = 0; i < 100 && !stalled; ++i) {
        clock.advance_seconds(0.1);
        stalled = BASS_ChannelIsActive(stall) == BASS_ACTIVE_STALLED;
    }
    EXPECT_TRUE(stalled);
    // Each poll moves the test clock on by 50 ms while wait_for sleeps 20 ms of real time, so the
    // 3 s gap passes in the test clock well within 8 real seconds.
    EXPECT_TRUE(wait_for(
        [&] {
            clock.advance_seconds(0.05);
            return BASS_ChannelIsActive(stall) == BASS_ACTIVE_PLAYING;
        },
        8));
    BASS_StreamFree(stall);

    // Atomic because the END sync runs outside the test thread's polling.
    std::atomic<int> ends{0};
    const HSTREAM drop = BASS_StreamCreateURL(url("HOSTILE_PORT", "/drop.mp3").c_str(), 0, 0, nullptr, nullptr);
    ASSERT_NE(drop, 0u);
    BASS_ChannelSetSync(
        drop, BASS_SYNC_END, 0, [](HSYNC, DWORD, DWORD, void *u) { ++*static_cast<std::atomic<int> *>(u); }, &ends);
    ASSERT_TRUE(BASS_ChannelPlay(drop, FALSE));
    // Each poll moves the test clock 0.2 s until the END sync has fired at least once.
    EXPECT_TRUE(wait_for(
        [&] {
            clock.advance_seconds(0.2);
            return ends > 0;
        },
        10));
    // After the server dropped and the stream ended, the channel is stopped, not stalled.
    EXPECT_EQ(BASS_ChannelIsActive(drop), static_cast<DWORD>(BASS_ACTIVE_STOPPED));
    BASS_StreamFree(drop);
}
