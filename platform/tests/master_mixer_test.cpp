// The master volume's connection under many threads at once: sets from two
// threads, reads from a third, changes made with pactl, and the mixer
// destroyed while the server still reports them. Runs under ThreadSanitizer;
// on a private sound server of its own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "pulse_master_mixer.h"

namespace {

std::string run(const std::string &command) {
    std::string out;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, p)) out += buffer;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

class PrivateServer {
public:
    PrivateServer() {
        char pattern[] = "/tmp/tonewell-mixer-XXXXXX";
        dir_ = mkdtemp(pattern);
        address_ = run(script() + " start " + dir_);
    }
    ~PrivateServer() { run(script() + " stop " + dir_); }
    const std::string &address() const { return address_; }
    std::string pactl(const std::string &arguments) const {
        return run("pactl --server=" + address_ + " " + arguments + " 2>/dev/null");
    }

private:
    static std::string script() { return std::string(TONEWELL_SOURCE_DIR) + "/tests/tools/pulse-server.sh"; }
    std::string dir_, address_;
};

template <class F>
bool wait_for(F done, int ms = 5000) {
    for (int waited = 0; !done(); waited += 10) {
        if (waited > ms) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace

TEST(PulseMasterMixer, ManyThreadsAtOnce) {
    PrivateServer server;
    ASSERT_FALSE(server.address().empty()) << "the private sound server did not start";
    std::atomic<int> changes{0};
    {
        PulseMasterMixer mixer(server.address());
        mixer.watch([&] { ++changes; });  // on the mixer's thread
        uint32_t left = 0, right = 0;
        ASSERT_TRUE(wait_for([&] { return mixer.volume(left, right); }));

        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        for (uint32_t seed : {1u, 2u})
            threads.emplace_back([&, seed] {
                for (uint32_t i = 0; i < 500; ++i) mixer.set_volume((i * 131 * seed) % 65536, (i * 71) % 65536);
            });
        threads.emplace_back([&] {
            uint32_t l, r;
            while (!stop) mixer.volume(l, r);
        });
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i) server.pactl("set-sink-volume tonewell_null " + std::to_string(10 + i) + "%");
        });
        threads[0].join();
        threads[1].join();
        threads[3].join();
        stop = true;
        threads[2].join();

        // The last word is ours.
        mixer.set_volume(32767, 65535);
        EXPECT_TRUE(wait_for(
            [&] { return server.pactl("get-sink-volume tonewell_null").find("32767 /  50%") != std::string::npos; }));
        EXPECT_TRUE(mixer.volume(left, right));
        EXPECT_EQ(left, 32767u);
        EXPECT_EQ(right, 65535u);
        // Gone while the server still tells of changes.
        server.pactl("set-sink-volume tonewell_null 30%");
    }
}
