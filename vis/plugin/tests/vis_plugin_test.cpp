// vis_Quillmere loaded as the player loads it: dlopen, a host window on this
// thread, Init, frames rendered and read back from the window's surface, and
// Quit and dlclose leaving nothing behind. The plug-in's messages are served
// when this thread peeks.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "twwin_host.h"
#include "window_lists.h"
#include "vis_plugin.h"
#include "wa_ipc.h"

namespace {

// Colours as compared after the top byte is masked off: the left trace and the caps are red, the
// right trace and the bars aqua.
constexpr uint32_t kRed = 0xFF0000, kAqua = 0x00FFFF;
// Bytes in each spectrum or waveform row of the module, one per bin or sample.
constexpr int kBins = 576;

// Dispatches every message already queued for this thread without waiting, so the plug-in's posted
// messages are handled at known points of a test.
void pump() {
    MSG msg;
    while (twPeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) twDispatchMessage(&msg);
}

// Windows that are top level now but were not in `before`.
std::vector<HWND> new_since(const std::vector<HWND> &before) {
    std::vector<HWND> added;
    for (HWND w : top_level_windows())
        if (std::find(before.begin(), before.end(), w) == before.end()) added.push_back(w);
    return added;
}

// A copy of a window's surface as 32-bit pixels, row after row with no padding.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    // Masks off the top byte so only the RGB value is compared; e.g. 0xFFFF0000 reads as kRed.
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF; }
    bool lit(int x, int y) const { return at(x, y) != 0; }
};

// Returns an empty Picture, width and height 0, when the surface cannot be opened or read; the
// tests' ASSERT_GT checks catch that.
Picture read_picture(HWND hwnd) {
    Picture picture;
    TWSURFACEREADER reader = twOpenSurfaceReader(hwnd);
    if (!reader) return picture;
    TWIMAGE image{};
    if (twReadSurface(reader, &image) && image.pixels) {
        picture.width = image.width;
        picture.height = image.height;
        picture.pixels.resize(static_cast<size_t>(image.width) * image.height);
        // Copies row by row because the surface's stride may be larger than width * 4 bytes.
        for (int y = 0; y < image.height; ++y)
            std::memcpy(&picture.pixels[static_cast<size_t>(y) * image.width],
                        static_cast<const char *>(image.pixels) + static_cast<ptrdiff_t>(y) * image.stride,
                        static_cast<size_t>(image.width) * 4);
    }
    // The reader is closed on the read-failure path as well.
    twCloseSurfaceReader(reader);
    return picture;
}

// The lit columns within rows [from, to): their span, whether they are one run (bars apart by a column's gap
// count as one), and the highest lit row.
struct LitColumns {
    // first and last stay -1 and top stays INT_MAX when no column is lit.
    int first = -1, last = -1, top = INT_MAX;
    bool one_run = true;
    int centre() const { return (first + last) / 2; }
};

LitColumns lit_columns(const Picture &p, int from, int to) {
    LitColumns c;
    for (int x = 0; x < p.width; ++x) {
        int top = INT_MAX;
        // Stops at the first lit row, so top is the column's highest lit row within the range.
        for (int y = from; y < to && top == INT_MAX; ++y)
            if (p.lit(x, y)) top = y;
        if (top == INT_MAX) continue;
        // More than one unlit column between lit ones ends the single run; e.g. lit columns 10 and
        // 12 still count as one run, 10 and 13 do not.
        if (c.last >= 0 && x - c.last > 2) c.one_run = false;
        if (c.first < 0) c.first = x;
        c.last = x;
        c.top = std::min(c.top, top);
    }
    return c;
}

// The rows lit in `colour` across the whole width.
std::vector<int> full_rows(const Picture &p, uint32_t colour) {
    std::vector<int> rows;
    for (int y = 0; y < p.height; ++y) {
        int x = 0;
        while (x < p.width && p.at(x, y) == colour) ++x;
        if (x == p.width) rows.push_back(y);
    }
    return rows;
}

// Column x's topmost and lowest row within [from, to) lit in `colour`, or {-1, -1}.
std::pair<int, int> column_span(const Picture &p, int x, int from, int to, uint32_t colour) {
    int lo = -1, hi = -1;
    for (int y = from; y < to; ++y)
        if (p.at(x, y) == colour) {
            if (lo < 0) lo = y;
            hi = y;
        }
    return {lo, hi};
}

// A host window procedure that answers 0 to everything, so the plug-in's queries to the host find
// no embedding.
LRESULT quiet_host(HWND, UINT, WPARAM, LPARAM) { return 0; }

// What the embedding host saw; its window procedure and embed function are plain C calls.
struct EmbedLog {
    HWND maker = nullptr;  // a window of another thread that makes the frame, or null: this thread makes it
    HWND frame = nullptr;
    // Whether the embed request came in with me unset.
    bool me_was_null = false;
    // The rectangle the plug-in asked the frame to have.
    RECT asked{};
    // Every wParam of IPC_SETVISWND in order: the child window, then null when it is withdrawn.
    std::vector<HWND> announced;
    bool child_alive_when_withdrawn = false;
};
// Points at the running case's log; embed and embedding_host use it without a null check, so it
// must be set before Init.
EmbedLog *embed_log = nullptr;

// Private messages to the maker thread's window: make a frame (lParam a RECT *, result the HWND),
// and end.
constexpr UINT kMakeFrame = WM_USER + 1, kEnd = WM_USER + 2;

HWND make_frame(const RECT &r) {
    // An empty or inverted rectangle leaves position and size to the defaults.
    const bool sized = r.right > r.left && r.bottom > r.top;
    return twCreateWindowEx(0, "VisTestFrame", "", WS_OVERLAPPEDWINDOW, sized ? r.left : CW_USEDEFAULT,
                            sized ? r.top : CW_USEDEFAULT, sized ? r.right - r.left : CW_USEDEFAULT,
                            sized ? r.bottom - r.top : CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
}

HWND embed(embedWindowState *request) {
    embed_log->me_was_null = request->me == nullptr;
    embed_log->asked = request->r;
    // With a maker window, SendMessage blocks until the other thread has made the frame, so that
    // thread owns it; otherwise this thread makes and owns it.
    HWND frame = embed_log->maker ? reinterpret_cast<HWND>(twSendMessage(embed_log->maker, kMakeFrame, 0,
                                                                         reinterpret_cast<LPARAM>(&request->r)))
                                  : make_frame(request->r);
    // The frame goes back both through request->me and as the result.
    request->me = embed_log->frame = frame;
    return frame;
}

LRESULT embedding_host(HWND, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_USER) return 0;
    // Answers the embed-interface query with a pointer to embed, passed as the LRESULT.
    if (lParam == IPC_GET_EMBEDIF && wParam == 0) return reinterpret_cast<LRESULT>(&embed);
    if (lParam == IPC_SETVISWND) {
        // On the null announcement, records whether the first announced child still exists, which
        // tells whether the player was told before the window was destroyed.
        if (wParam == 0 && !embed_log->announced.empty())
            embed_log->child_alive_when_withdrawn = twIsWindow(embed_log->announced.front());
        embed_log->announced.push_back(reinterpret_cast<HWND>(wParam));
    }
    return 0;
}

// The frame keeps its first child at its own size, as the player's does.
LRESULT frame_procedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_SIZE) {
        // LOWORD and HIWORD of lParam carry the new client width and height.
        if (HWND child = twGetWindow(hwnd, GW_CHILD)) twMoveWindow(child, 0, 0, LOWORD(lParam), HIWORD(lParam), 1);
        return 0;
    }
    return twDefWindowProc(hwnd, msg, wParam, lParam);
}

LRESULT maker_procedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // One frame at a time, shared by every window of this class.
    static HWND made = nullptr;
    if (msg == kMakeFrame) return reinterpret_cast<LRESULT>(made = make_frame(*reinterpret_cast<RECT *>(lParam)));
    if (msg == kEnd) {
        // Destroys the made frame and the maker window on their own thread, then ends the message
        // loop.
        if (made) twDestroyWindow(made);
        made = nullptr;
        twDestroyWindow(hwnd);
        twPostQuitMessage(0);
        return 0;
    }
    return twDefWindowProc(hwnd, msg, wParam, lParam);
}

// A thread of its own that makes the frame when asked, and ends it and itself when destroyed.
struct MakerThread {
    // Hands the maker window from the new thread back to start.
    std::promise<HWND> made;
    std::thread thread;
    HWND window = nullptr;

    void start() {
        thread = std::thread([this] {
            HWND maker = twCreateWindowEx(0, "VisTestMaker", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
            // Set even when creation failed, so start never blocks forever; with a null maker the
            // message loop is skipped and the thread ends.
            made.set_value(maker);
            MSG msg;
            while (maker && twGetMessage(&msg, nullptr, 0, 0) > 0) twDispatchMessage(&msg);
        });
        // Blocks until the thread has made its window, so window is valid before any message is
        // posted to it.
        window = made.get_future().get();
    }

    ~MakerThread() {
        // Nothing to end when start was never called.
        if (!thread.joinable()) return;
        // kEnd makes the thread destroy the frame and its window and post the quit that ends
        // twGetMessage, so join returns.
        twPostMessage(window, kEnd, 0, 0);
        thread.join();
    }
};

void register_test_classes() {
    // The static initializer registers the three classes once per process, however many tests run.
    static const bool registered = [] {
        for (auto [name, procedure] : {std::pair{"VisTestHost", &quiet_host},
                                       {"VisTestFrame", &frame_procedure},
                                       {"VisTestMaker", &maker_procedure}}) {
            WNDCLASS wc{};
            wc.lpfnWndProc = procedure;
            wc.lpszClassName = name;
            twRegisterClass(&wc);
        }
        return true;
    }();
    (void)registered;
}

class VisPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        register_test_classes();
        // A top-level window of 275 x 116 as the plug-in's parent.
        host_ = twCreateWindowEx(0, "VisTestHost", "host", WS_OVERLAPPEDWINDOW, 0, 0, 275, 116, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_TRUE(host_);
        // Taken after the host exists, so new_since later finds only the plug-in's windows.
        before_ = top_level_windows();
    }

    void TearDown() override {
        // Quits and closes the library before the host window goes, then dispatches what they left
        // queued.
        unload();
        twDestroyWindow(host_);
        pump();
    }

    winampVisModule *load(int index) {
        // The library stays open across load calls until unload; RTLD_LOCAL keeps its symbols out
        // of the global scope.
        if (!library_) library_ = dlopen(TONEWELL_VIS_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        if (!library_) {
            ADD_FAILURE() << dlerror();
            return nullptr;
        }
        auto get_header = reinterpret_cast<winampVisGetHeaderType>(dlsym(library_, "winampVisGetHeader"));
        // A missing symbol or header leaves header_ null, and load then returns null.
        header_ = get_header ? get_header() : nullptr;
        winampVisModule *module = header_ ? header_->getModule(index) : nullptr;
        if (!module) return nullptr;
        // Fills in what the player sets before Init: the parent window, the instance, and a 44.1
        // kHz stereo stream.
        module->hwndParent = host_;
        module->hDllInstance = library_;
        module->sRate = 44100;
        module->nCh = 2;
        return module;
    }

    // Loads module `index`, Inits it and finds its own top-level window.
    winampVisModule *start(int index) {
        winampVisModule *module = load(index);
        // Init returns 0 on success.
        if (!module || module->Init(module) != 0) {
            ADD_FAILURE() << "Init failed";
            return nullptr;
        }
        // Recorded before the window check, so stop still Quits a module whose window count was
        // wrong.
        running_ = module;
        const std::vector<HWND> added = new_since(before_);
        // Exactly one new top-level window is expected: the plug-in's own.
        if (added.size() != 1) {
            ADD_FAILURE() << added.size() << " new top-level windows";
            return nullptr;
        }
        window_ = added.front();
        return module;
    }

    void stop() {
        // Quit runs only for a module that Init started.
        if (running_) running_->Quit(running_);
        running_ = nullptr;
        window_ = nullptr;
    }

    void unload() {
        stop();
        if (library_) dlclose(library_);
        library_ = nullptr;
        header_ = nullptr;
    }

    Picture render(winampVisModule *module) {
        // Render returns 0 on success; the picture is read from window_, the plug-in's own window.
        EXPECT_EQ(module->Render(module), 0);
        return read_picture(window_);
    }

    void click() {
        // Posted rather than sent, then pumped, so the click reaches the plug-in through this
        // thread's queue.
        ASSERT_TRUE(twPostMessage(window_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10)));
        pump();
    }

    HWND host_ = nullptr;
    std::vector<HWND> before_;
    void *library_ = nullptr;
    winampVisHeader *header_ = nullptr;
    winampVisModule *running_ = nullptr;
    HWND window_ = nullptr;
};

void clear(winampVisModule *m) {
    // sizeof covers both channels' rows.
    std::memset(m->spectrumData, 0, sizeof m->spectrumData);
    std::memset(m->waveformData, 0, sizeof m->waveformData);
}

void set_waveform(winampVisModule *m, int left, int right) {
    // memset stores the level's byte pattern, so a negative level such as -127 fills the row with
    // 129.
    std::memset(m->waveformData[0], static_cast<unsigned char>(left), kBins);
    std::memset(m->waveformData[1], static_cast<unsigned char>(right), kBins);
}

TEST_F(VisPlugin, ModulesAreTheThreeLayoutsAndNoMore) {
    load(0);
    ASSERT_TRUE(header_);
    EXPECT_EQ(header_->version, VIS_HDRVER);
    struct Expected {
        const char *name;
        int spectrum, waveform;
    };
    // Each module's description and channel counts, in index order.
    const Expected expected[] = {{"Spectrum and scope", 2, 2}, {"Spectrum", 1, 0}, {"Oscilloscope", 0, 2}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const winampVisModule *m = header_->getModule(i);
        ASSERT_TRUE(m);
        EXPECT_STREQ(m->description, expected[i].name);
        EXPECT_EQ(m->spectrumNch, expected[i].spectrum);
        EXPECT_EQ(m->waveformNch, expected[i].waveform);
        EXPECT_EQ(m->delayMs, 25);
        EXPECT_EQ(m->latencyMs, 0);
        EXPECT_TRUE(m->Init && m->Render && m->Quit);
    }
    // An index past the three modules yields null.
    EXPECT_EQ(header_->getModule(3), nullptr);
}

// The spectrum alone (module 1), each frame on a fresh Init so nothing is left from the one before.
TEST_F(VisPlugin, SpectrumDrawsEachLoudBinAsOneBarOnALogFrequencyAxis) {
    struct Frame {
        const char *name;
        int everywhere;  // every bin's byte
        int loud_bin;    // one bin at 255, or -1
    };
    // Each entry is twice the one before plus one, so bin + 1 runs 18, 36, 72, 144, 288.
    const int octave_bins[] = {17, 35, 71, 143, 287};  // bin k + 1 doubling
    std::vector<Frame> frames = {{"silence", 0, -1},
                                 {"noise floor", 1, -1},
                                 {"lowest bin", 0, 0},
                                 {"highest bin", 0, kBins - 1},
                                 {"loud bin among quiet ones", 3, 200}};
    for (int bin : octave_bins) frames.push_back({"octave", 0, bin});
    std::vector<int> octave_centres;
    for (const Frame &frame : frames) {
        SCOPED_TRACE(std::string(frame.name) + " " + std::to_string(frame.loud_bin));
        winampVisModule *m = start(1);
        ASSERT_TRUE(m);
        clear(m);
        // Every byte of both spectrum rows takes `everywhere`, then one bin of the first row is
        // raised to 255.
        std::memset(m->spectrumData, frame.everywhere, sizeof m->spectrumData);
        if (frame.loud_bin >= 0) m->spectrumData[0][frame.loud_bin] = 255;
        const Picture p = render(m);
        ASSERT_GT(p.width, 0);
        ASSERT_GT(p.height, 0);
        const LitColumns bars = lit_columns(p, 0, p.height);
        if (frame.loud_bin < 0) {
            EXPECT_EQ(bars.first, -1) << "something drawn at x " << bars.first;
        } else {
            // The ceiling follows the loudest bin: its bar fills the height, and it is the only bar.
            EXPECT_TRUE(bars.one_run);
            // top 0 means the bar reaches the window's first row.
            EXPECT_EQ(bars.top, 0);
            if (frame.loud_bin == 0) {
                EXPECT_EQ(bars.first, 0);
            }
            if (frame.loud_bin == kBins - 1) {
                // The highest bin's bar must end within 8 columns of the right edge.
                EXPECT_GE(bars.last, p.width - 8);
            }
            if (std::string(frame.name) == "octave") octave_centres.push_back(bars.centre());
        }
        stop();
    }
    // Equal steps for each doubling of frequency; a linear axis would double them.
    ASSERT_EQ(octave_centres.size(), std::size(octave_bins));
    // Mean spacing of adjacent octave centres; e.g. centres 20, 50, 80, 110, 140 give 120 / 4 =
    // 30, and each step must then lie within 30 ± 7.5.
    const double mean = double(octave_centres.back() - octave_centres.front()) / (octave_centres.size() - 1);
    // Each octave must span more than ten columns on average, so a squeezed axis fails.
    EXPECT_GT(mean, 10);
    for (size_t i = 1; i < octave_centres.size(); ++i)
        EXPECT_NEAR(octave_centres[i] - octave_centres[i - 1], mean, mean / 4) << "octave " << i;
}

// Bars drop quickly and leave their caps above them, which sink slowly; the ceiling sinks back after a loud
// moment, so a quiet bin grows again; and everything goes dark in silence.
TEST_F(VisPlugin, BarsCapsAndCeilingFallBackOverTime) {
    const int loud = 100, quiet = 300;
    winampVisModule *m = start(1);
    ASSERT_TRUE(m);
    clear(m);
    m->spectrumData[0][quiet] = 40;
    Picture p = render(m);
    // Where the quiet bin's bar stands when it is the only bar, measured on a fresh module.
    const int quiet_x = lit_columns(p, 0, p.height).centre();
    stop();

    m = start(1);
    ASSERT_TRUE(m);
    clear(m);
    m->spectrumData[0][loud] = 255;
    m->spectrumData[0][quiet] = 40;
    p = render(m);
    const int h = p.height;
    int loud_x = 0;
    while (loud_x < p.width && !p.lit(loud_x, 0)) ++loud_x;
    ASSERT_LT(loud_x, p.width);
    auto bar_top = [&](int x) {
        const int top = column_span(p, x, 0, h, kAqua).first;
        // A column with no aqua counts as a bar of height zero, its top at h.
        return top < 0 ? h : top;
    };
    auto cap_row = [&](int x) { return column_span(p, x, 0, h, kRed).first; };
    // 17 dB under the loudest: on a dB scale half the height, on a linear one a sixth.
    const int quiet_top_after_loud = bar_top(quiet_x);
    EXPECT_GT(quiet_top_after_loud, h / 4);
    EXPECT_LT(quiet_top_after_loud, h - h / 3);

    // Silence from here: each frame the cap row must move down and the bar top stay at least two
    // rows below it.
    clear(m);
    int last_cap = 0;
    for (int frame = 1; frame <= 3; ++frame) {
        p = render(m);
        const int cap = cap_row(loud_x), bar = bar_top(loud_x);
        EXPECT_GT(cap, last_cap) << "frame " << frame << ": the cap sinks";
        EXPECT_GT(bar, cap + 1) << "frame " << frame << ": the bar falls faster than its cap";
        last_cap = cap;
    }

    // Two hundred quiet frames give the ceiling time to come down to the quiet bin's level.
    for (int frame = 0; frame < 200; ++frame) {
        clear(m);
        m->spectrumData[0][quiet] = 40;
        p = render(m);
    }
    // The quiet bar must now stand more than a quarter of the height higher than just after the
    // loud frame.
    EXPECT_LT(bar_top(quiet_x), quiet_top_after_loud - h / 4) << "the ceiling came down to the quiet music";

    clear(m);
    // After two hundred silent frames no column may be lit at all.
    for (int frame = 0; frame < 200; ++frame) p = render(m);
    EXPECT_EQ(lit_columns(p, 0, h).first, -1) << "bars or caps left in silence";
}

// The traces of the oscilloscope alone (module 2) and under the spectrum (module 0): left red above right aqua,
// +127 on the top row of its area, -127 on the bottom row, the two areas touching, a square wave joined up.
TEST_F(VisPlugin, ScopeTracesSpanTheirWholeAreas) {
    for (int index : {2, 0}) {
        SCOPED_TRACE(index);
        struct Rows {
            int red = -1, aqua = -1;
        };
        // A fresh module for each level, so each measurement starts with nothing drawn.
        auto rows_for = [&](int sample) {
            Rows rows;
            winampVisModule *m = start(index);
            if (!m) return rows;
            clear(m);
            // A constant waveform draws a flat trace, so full_rows finds the one row each colour
            // fills across the width.
            set_waveform(m, sample, sample);
            const Picture p = render(m);
            const std::vector<int> red = full_rows(p, kRed), aqua = full_rows(p, kAqua);
            EXPECT_EQ(red.size(), 1u) << "sample " << sample;
            EXPECT_EQ(aqua.size(), 1u) << "sample " << sample;
            if (red.size() == 1) rows.red = red[0];
            if (aqua.size() == 1) rows.aqua = aqua[0];
            stop();
            return rows;
        };
        // The rows of the highest, lowest and zero sample on each trace.
        const Rows up = rows_for(127), down = rows_for(-127), middle = rows_for(0);
        ASSERT_GE(up.red, 0);
        ASSERT_GE(down.aqua, 0);
        winampVisModule *m = start(index);
        ASSERT_TRUE(m);
        clear(m);
        const int h = render(m).height;
        if (index == 2)
            EXPECT_EQ(up.red, 0);
        else
            EXPECT_GE(up.red, h / 3) << "the traces sit under the spectrum";
        // The right trace's area starts on the row just below the left one's lowest.
        EXPECT_EQ(down.red + 1, up.aqua);
        EXPECT_EQ(down.aqua, h - 1);
        // Both traces span the same number of rows, give or take one.
        EXPECT_NEAR(down.red - up.red, down.aqua - up.aqua, 1);
        EXPECT_NEAR(middle.red, (up.red + down.red) / 2.0, 1);
        EXPECT_NEAR(middle.aqua, (up.aqua + down.aqua) / 2.0, 1);

        clear(m);
        // A square wave switching sign every 40 samples: k 0 to 39 at +127, 40 to 79 at -127, and
        // so on.
        for (int k = 0; k < kBins; ++k) m->waveformData[0][k] = static_cast<unsigned char>(k / 40 % 2 ? -127 : 127);
        const Picture p = render(m);
        int reached_top = 0, reached_bottom = 0;
        std::pair<int, int> previous{-1, -1};
        for (int x = 0; x < p.width; ++x) {
            // Searches only the left trace's rows, from its top row to its bottom row inclusive.
            const auto span = column_span(p, x, up.red, down.red + 1, kRed);
            ASSERT_GE(span.first, 0) << "column " << x << " empty";
            reached_top += span.first == up.red;
            reached_bottom += span.second == down.red;
            if (x > 0) {
                // Adjacent columns' red spans must overlap or touch, so each sign change is joined
                // by a vertical run.
                EXPECT_TRUE(span.first <= previous.second + 1 && span.second >= previous.first - 1)
                    << "gap between columns " << x - 1 << " and " << x;
            }
            previous = span;
        }
        // Both extremes must be reached in more than a quarter of the columns.
        EXPECT_GT(reached_top, p.width / 4);
        EXPECT_GT(reached_bottom, p.width / 4);
        stop();
    }
}

// The middle of the tallest bar in rows from..to (its columns reach highest); -1 when nothing is lit there.
int tallest_bar(const Picture &p, int from, int to) {
    // best_top starts at to, so a column lit nowhere in range never wins.
    int best_top = to, first = -1, last = -1;
    for (int x = 0; x < p.width; ++x) {
        int top = from;
        while (top < to && !p.lit(x, top)) ++top;
        // A higher top starts a new run; an equal top extends it only while columns stay adjacent,
        // so the first run at the best height is kept.
        if (top < best_top) best_top = top, first = last = x;
        else if (top == best_top && top < to && last == x - 1) last = x;
    }
    return first < 0 ? -1 : (first + last) / 2;
}

// A sine on the host's spectrum axis: `bin` is the host's bin (21.5 Hz at 44.1 kHz), peak `amplitude` in bytes.
void set_sine(unsigned char *row, int bin, double amplitude) {
    // One cycle per 2048 / (bin + 1) samples, rounded and stored as a signed byte; e.g. bin 143
    // gives about 40.5 cycles over the row's 576 samples.
    for (int n = 0; n < kBins; ++n)
        row[n] = static_cast<unsigned char>(
            static_cast<signed char>(std::lrint(amplitude * std::sin(2 * M_PI * (bin + 1) * n / 2048.0))));
}

// Module 0 makes its spectrum from the waveform rows: a tone at -20 dBFS, which the host's bytes leave at 0,
// stands where the byte spectrum of module 1 puts its bin; silence and a constant row draw nothing.
TEST_F(VisPlugin, TheWaveformsOwnSpectrumShowsQuietTonesOnTheSameAxis) {
    for (int bin : {35, 143, 400}) {
        SCOPED_TRACE(bin);
        winampVisModule *m = start(1);
        ASSERT_TRUE(m);
        clear(m);
        // Where module 1 puts this bin from the bytes, the reference for module 0's bar.
        m->spectrumData[0][bin] = 255;
        Picture p = render(m);
        const int from_bytes = lit_columns(p, 0, p.height).centre();
        stop();

        m = start(0);
        ASSERT_TRUE(m);
        clear(m);
        set_sine(m->waveformData[0], bin, 12.7);
        p = render(m);
        // Only the upper half is searched, where module 0 puts its spectrum in this layout.
        ASSERT_GE(lit_columns(p, 0, p.height / 2).first, 0) << "no bar for the quiet tone";
        EXPECT_EQ(lit_columns(p, 0, p.height / 2).top, 0) << "the ceiling follows the loudest bar";
        EXPECT_NEAR(tallest_bar(p, 0, p.height / 2), from_bytes, 5);
        stop();
    }
    // Constant rows of 0, 100 and -1 (stored as 255); none of them has a tone.
    for (int level : {0, -1, 100}) {
        SCOPED_TRACE(level);
        winampVisModule *m = start(0);
        ASSERT_TRUE(m);
        clear(m);
        set_waveform(m, level, level);
        const Picture p = render(m);
        EXPECT_EQ(lit_columns(p, 0, p.height / 2).first, -1) << "a bar without a tone";
        stop();
    }
}

// Module 0's picture cycles: both (spectrum over the traces), the spectrum alone, the traces alone, both.
// A loud tone on the left gives the bar; the right row is silent, so its trace is one aqua row.
TEST_F(VisPlugin, LeftClickCyclesSpectrumAndScopeThenSpectrumThenScope) {
    winampVisModule *m = start(0);
    ASSERT_TRUE(m);
    clear(m);
    // A full-scale tone on bin 100 of the left row only; the right row stays zero.
    set_sine(m->waveformData[0], 100, 127);
    enum Layout { kBoth, kSpectrum, kScope };
    // Four renders with a click after each, so the last check sees the layout after three clicks
    // wrap back.
    for (Layout expected : {kBoth, kSpectrum, kScope, kBoth}) {
        SCOPED_TRACE(expected);
        const Picture p = render(m);
        const int h = p.height;
        const std::vector<int> aqua = full_rows(p, kAqua);
        switch (expected) {
        case kBoth: {
            const int bar = tallest_bar(p, 0, h / 2);
            ASSERT_GE(bar, 0);
            EXPECT_TRUE(p.lit(bar, h / 2 - 1)) << "the bar stands on the spectrum's bottom";
            ASSERT_EQ(aqua.size(), 1u);
            // In both, the flat right trace sits at its area's middle, below three quarters of the
            // height.
            EXPECT_GT(aqua.front(), h * 3 / 4 - 2) << "the right trace in the lowest quarter";
            break;
        }
        case kSpectrum: {
            const int bar = tallest_bar(p, 0, h);
            ASSERT_GE(bar, 0);
            EXPECT_TRUE(p.lit(bar, h - 1)) << "the bar stands on the window's bottom";
            EXPECT_TRUE(p.lit(bar, 0)) << "and reaches its top";
            EXPECT_TRUE(aqua.empty()) << "no trace";
            break;
        }
        case kScope:
            ASSERT_EQ(aqua.size(), 1u);
            EXPECT_GT(aqua.front(), h / 2) << "the right trace in the lower half";
            EXPECT_GE(column_span(p, 0, 0, h / 2, kRed).first, 0) << "the left trace in the upper half";
            for (int y = 0; y < h / 2; ++y)
                for (int x = 0; x < p.width; ++x) ASSERT_NE(p.at(x, y), kAqua) << "a bar at " << x << ", " << y;
            break;
        }
        click();
    }
}

TEST_F(VisPlugin, EmbedsInThePlayersFrameAndLeavesTheFrameToItsThread) {
    for (bool frame_of_another_thread : {false, true}) {
        SCOPED_TRACE(frame_of_another_thread ? "frame of another thread" : "frame of this thread");
        // embed and embedding_host report into this case's log.
        EmbedLog log;
        embed_log = &log;
        MakerThread maker;
        if (frame_of_another_thread) {
            maker.start();
            log.maker = maker.window;
            ASSERT_TRUE(log.maker);
        }
        const std::vector<HWND> before = top_level_windows();
        // The host's procedure is swapped before load, so Init's queries reach embedding_host.
        twSetWindowLongPtr(host_, GWLP_WNDPROC, reinterpret_cast<intptr_t>(&embedding_host));
        winampVisModule *m = load(0);
        ASSERT_TRUE(m);
        ASSERT_EQ(m->Init(m), 0);
        running_ = m;

        EXPECT_TRUE(log.me_was_null);
        EXPECT_TRUE(log.asked.right > log.asked.left && log.asked.bottom > log.asked.top);
        ASSERT_TRUE(log.frame);
        ASSERT_EQ(log.announced.size(), 1u);
        HWND child = log.announced.front();
        EXPECT_NE(child, log.frame);
        EXPECT_EQ(twGetParent(child), log.frame);
        EXPECT_TRUE(twGetWindowLongPtr(child, GWL_STYLE) & WS_CHILD);
        EXPECT_TRUE(twIsWindowVisible(child)) << "the frame was shown";
        // Only the frame is new at top level; the plug-in's window is a child of it.
        EXPECT_EQ(new_since(before), std::vector<HWND>{log.frame}) << "a window of its own besides the frame";
        RECT frame_client{}, child_client{};
        twGetClientRect(log.frame, &frame_client);
        twGetClientRect(child, &child_client);
        EXPECT_EQ(child_client.right, frame_client.right);
        EXPECT_EQ(child_client.bottom, frame_client.bottom);

        clear(m);
        EXPECT_EQ(m->Render(m), 0);
        const Picture p = read_picture(child);
        EXPECT_EQ(p.width, frame_client.right);
        EXPECT_EQ(p.height, frame_client.bottom);

        stop();
        ASSERT_EQ(log.announced.size(), 2u);
        EXPECT_EQ(log.announced.back(), nullptr);
        EXPECT_TRUE(log.child_alive_when_withdrawn) << "the window was gone before the player was told";
        EXPECT_FALSE(twIsWindow(child));
        // The frame survives Quit only when another thread made it; one made on this thread is
        // expected gone.
        EXPECT_EQ(twIsWindow(log.frame) != 0, frame_of_another_thread);

        unload();
        // Restores the quiet procedure and clears the pointer before the next case, since log goes
        // out of scope at the loop's end.
        twSetWindowLongPtr(host_, GWLP_WNDPROC, reinterpret_cast<intptr_t>(&quiet_host));
        pump();
        embed_log = nullptr;
    }
}

// Without embedding, the plug-in's own visible top-level window; after Quit and dlclose, neither it nor its class
// is left, whether Quit ends the window or its user closed it first, and a second cycle works the same.
TEST_F(VisPlugin, EachLoadToUnloadCycleLeavesNoWindowNorClass) {
    for (bool closed_by_user : {false, true}) {
        SCOPED_TRACE(closed_by_user ? "closed by its user" : "ended by Quit");
        winampVisModule *m = start(0);
        ASSERT_TRUE(m);
        HWND window = window_;
        EXPECT_TRUE(twIsWindowVisible(window));
        EXPECT_FALSE(twGetWindowLongPtr(window, GWL_STYLE) & WS_CHILD);
        // The class name is kept so it can be checked as unregistered after unload.
        char class_name[64] = {};
        ASSERT_GT(twGetClassName(window, class_name, sizeof class_name), 0);
        clear(m);
        const Picture p = render(m);
        EXPECT_GT(p.width, 0);
        EXPECT_GT(p.height, 0);
        if (closed_by_user) {
            ASSERT_TRUE(twPostMessage(window, WM_CLOSE, 0, 0));
            pump();
            EXPECT_FALSE(twIsWindow(window));
            // With the window closed, Render must report failure with a non-zero result.
            EXPECT_NE(m->Render(m), 0) << "rendering on without a window";
        }
        // Kept because unload clears library_; the class is looked up with the same handle that
        // load gave the module as its instance.
        void *instance = library_;
        unload();
        pump();
        EXPECT_FALSE(twIsWindow(window));
        // The top-level list must match the one taken in SetUp exactly.
        EXPECT_EQ(top_level_windows(), before_);
        // Unregistering fails with TW_ERROR_NO_CLASS only when the plug-in has already removed its
        // class.
        EXPECT_FALSE(twUnregisterClass(class_name, instance));
        EXPECT_EQ(twGetLastError(), static_cast<uint32_t>(TW_ERROR_NO_CLASS));
    }
}

struct DynamicSection {
    std::set<std::string> needed, exported;
    std::string runpath;
};

// Returns an empty result for a short file, a file that is not ELF, or a 32-bit ELF; only 64-bit
// layouts are read.
DynamicSection read_dynamic_section(const std::string &path) {
    DynamicSection d;
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < sizeof(Elf64_Ehdr)) return d;
    Elf64_Ehdr eh;
    std::memcpy(&eh, file.data(), sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return d;
    auto section = [&](size_t i) {
        Elf64_Shdr sh;
        // Section headers start at e_shoff and lie e_shentsize bytes apart.
        std::memcpy(&sh, file.data() + eh.e_shoff + i * eh.e_shentsize, sizeof sh);
        return sh;
    };
    for (size_t i = 0; i < eh.e_shnum; ++i) {
        const Elf64_Shdr sh = section(i);
        // sh_link names the string table that dynamic entries' and symbols' names index into.
        const char *strings = file.data() + section(sh.sh_link).sh_offset;
        if (sh.sh_type == SHT_DYNAMIC) {
            for (size_t off = 0; off + sizeof(Elf64_Dyn) <= sh.sh_size; off += sizeof(Elf64_Dyn)) {
                Elf64_Dyn dyn;
                std::memcpy(&dyn, file.data() + sh.sh_offset + off, sizeof dyn);
                // DT_NULL ends the dynamic array even if the section is longer.
                if (dyn.d_tag == DT_NULL) break;
                if (dyn.d_tag == DT_NEEDED) d.needed.insert(strings + dyn.d_un.d_val);
                // The last RUNPATH or RPATH entry seen wins.
                if (dyn.d_tag == DT_RUNPATH || dyn.d_tag == DT_RPATH) d.runpath = strings + dyn.d_un.d_val;
            }
        } else if (sh.sh_type == SHT_DYNSYM) {
            for (size_t off = 0; off + sizeof(Elf64_Sym) <= sh.sh_size; off += sizeof(Elf64_Sym)) {
                Elf64_Sym sym;
                std::memcpy(&sym, file.data() + sh.sh_offset + off, sizeof sym);
                const int bind = ELF64_ST_BIND(sym.st_info);
                // Only defined global or weak symbols with default visibility count as exported.
                if (sym.st_shndx != SHN_UNDEF && (bind == STB_GLOBAL || bind == STB_WEAK) &&
                    ELF64_ST_VISIBILITY(sym.st_other) == STV_DEFAULT)
                    d.exported.insert(strings + sym.st_name);
            }
        }
    }
    return d;
}

TEST(VisPluginFile, NeedsOnlyTheLayerAndTheCLibraryAndExportsOnlyItsHeader) {
    const DynamicSection d = read_dynamic_section(TONEWELL_VIS_PLUGIN);
    std::set<std::string> needed = d.needed;
    // With a sanitizer runtime, its lib…san.so dependencies are dropped before the comparison.
    if (TONEWELL_SANITIZER_RUNTIME)
        std::erase_if(needed, [](const std::string &n) { return n.starts_with("lib") && n.find("san.so") != n.npos; });
    EXPECT_EQ(needed, (std::set<std::string>{"libtwwin.so", "libc.so.6"}));
    EXPECT_EQ(d.exported, std::set<std::string>{"winampVisGetHeader"});
    // The stored runpath is the literal $ORIGIN/.., which the dynamic loader resolves against the
    // plug-in's own directory.
    EXPECT_EQ(d.runpath, "$ORIGIN/..");
}

}  // namespace
