/*
 * Feeds a plug-in drawer from the audio engine and controls the drawer's life. The data thread
 * loops on a timer, and each expiry runs Tick: it copies the feed under its mutex, reads spectrum
 * and waveform bytes into private rows, then, under the record's semaphore, writes them with rate,
 * channel count and heard time, sets Ready and posts a render command. The player starts and stops
 * the drawer through the driver calls, learns of its window and its end from messages to a hidden
 * window of its own, and pauses or resumes feeding as the mode and the drawer's state change.
 */
#include "BASSVISPlayer.h"

#include <pthread.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <system_error>
#include <utility>

#include "dynamic_bass.h"
#include "twwin_host.h"

namespace {

// The engine's error return, -1 as a DWORD, checked against every BASS_ChannelGetData result.
constexpr DWORD kFailed = static_cast<DWORD>(-1);
constexpr size_t kRow = vis_record::kRow;
constexpr const char *kCannotRun = "Cannot run Winamp visualization plug-ins";
constexpr const char *kNoPlugin = "Specified visualization plug-in does not exist";
constexpr const char *kMessageWindowClass = "TBASSVISPlayerMessages";

// The field at offset is read and written as an atomic 32-bit value, so offset must keep it 4-byte
// aligned.
std::atomic_ref<uint32_t> record_field(uint8_t *record, size_t offset) {
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t *>(record + offset));
}

// Amplification x magnitude, truncated and held to a byte: a loud bin reads 255, never wraps, and
// NaN reads 0.
uint8_t spectrum_byte(float magnitude, float amplification) {
    // Magnitude 0.3 at amplification 10 gives 3; magnitude 30 gives 300, held to 255.
    const float v = magnitude * amplification;
    // Written as !(v > 0) so NaN, which fails every comparison, reads 0 along with negatives.
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<uint8_t>(v);
}

// The signed high byte of the sample as 16 bits (x 32768, clamped); NaN reads 0.
uint8_t waveform_byte(float sample) {
    // Sample 0.5 gives 16384 and byte 64; sample -1.0 gives -32768, whose high byte -128 is stored
    // as 128.
    const float v = sample * 32768.0f;
    long s = 0;
    if (v >= 32767.0f)
        s = 32767;
    else if (v <= -32768.0f)
        s = -32768;
    else if (v == v)
        s = std::lrint(v);
    return static_cast<uint8_t>(s >> 8);
}

// Every message of this thread's layer queue; a WM_QUIT taken is posted again for the caller's loop.
void serve_layer_queue() {
    MSG msg;
    while (twPeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // Posted again so the caller's loop still sees the quit; nothing after it is served
            // here.
            twPostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        twTranslateMessage(&msg);
        twDispatchMessage(&msg);
    }
}

}  // namespace

// ---- TVisDataThread ----------------------------------------------------------

TVisDataThread::TVisDataThread(std::string share_name, std::unique_ptr<VisTimer> timer, VisErrorSink errors)
    : shared_(std::move(share_name)), timer_(timer ? std::move(timer) : MakeVisTimer()), errors_(std::move(errors)) {
    shared_.Size = vis_record::kSize;
    if (shared_.OpenMapping()) record_ = shared_.MapView();
    // Without the record or the timer no thread is started, so the destructor has nothing to join.
    ready_ = record_ && timer_;
    // paused_ starts true, so Execute sits in WaitForWake until the first ResumeFeeding.
    if (ready_) thread_ = std::thread([this] { Execute(); });
}

TVisDataThread::~TVisDataThread() {
    // The flag is stored before Wake so the woken loop sees it and returns; the join comes before
    // Cancel because only the data thread uses the timer.
    terminated_.store(true, std::memory_order_release);
    if (thread_.joinable()) {
        timer_->Wake();
        thread_.join();
    }
    if (timer_) timer_->Cancel();
    // A kept record stays mapped for a drawer that was abandoned and may still use it.
    if (keep_record_) {
        shared_.KeepForStuckReader();
    } else {
        shared_.UnmapView(record_);
        shared_.CloseMapping();
    }
}

void TVisDataThread::SetChannel(uint32_t channel, uint32_t sample_rate, uint32_t channels) {
    std::lock_guard lock(feed_mutex_);
    feed_.channel = channel;
    feed_.sample_rate = sample_rate;
    feed_.channels = channels;
}

void TVisDataThread::SetModuleInfo(const TVisModuleInfo &info) {
    // DelayMs is taken as signed so a value that reads negative meets SetPeriod's floor of 10.
    const auto delay = static_cast<int32_t>(info.DelayMs);
    {
        std::lock_guard lock(feed_mutex_);
        feed_.latency_ms = info.LatencyMs;
        feed_.spectrum_nch = info.SpectrumNch;
        feed_.waveform_nch = info.WaveformNch;
        feed_.delay_ms = delay;
    }
    // Called outside the lock: the period lives in atomics only.
    SetPeriod(delay);
}

void TVisDataThread::SetPeriod(int32_t ms) {
    // -5 or 0 becomes 10; 25 stays 25.
    const uint32_t period = ms < static_cast<int32_t>(kMinPeriodMs) ? kMinPeriodMs : static_cast<uint32_t>(ms);
    const uint32_t previous = period_.exchange(period, std::memory_order_relaxed);
    // 0 means no period had been set, so the first arm reads Period() itself and no flag is
    // needed; 25 then 40 raises it, 40 then 40 does not.
    if (previous != period && previous != 0) period_changed_.store(true, std::memory_order_release);
}

void TVisDataThread::SetAmplification(uint16_t amplification) {
    std::lock_guard lock(feed_mutex_);
    feed_.amplification = amplification;
}

void TVisDataThread::ResumeFeeding() {
    skip_count_.store(0, std::memory_order_relaxed);
    // Ready is cleared so a frame left unread before the pause does not make the first ticks skip.
    if (record_) record_field(record_, vis_record::kReady).store(0, std::memory_order_release);
    // Unpaused before Wake, so the woken loop finds the flag already cleared.
    paused_.store(false, std::memory_order_release);
    if (timer_) timer_->Wake();
}

bool TVisDataThread::PostToDriver(WPARAM code, LPARAM lparam) const {
    return twPostThreadMessage(DrawerThreadId(), shared_.MessageId(), code, lparam) != 0;
}

void TVisDataThread::Report(int error) const {
    if (errors_) errors_(std::system_category().message(error), "Error");
}

bool TVisDataThread::Arm(uint32_t period) {
    // First expiry after 250 ms, then every period; a failure reports errno and the caller ends
    // the loop.
    if (timer_->Arm(kFirstExpiryMs, period)) return true;
    Report(errno);
    return false;
}

// Paused, the thread waits for a wake alone; the timer runs on, and its
// expirations meanwhile make one tick when feeding resumes.
void TVisDataThread::Execute() {
    pthread_setname_np(pthread_self(), "VisDataThread");
    bool armed = false;
    uint32_t period = 0;
    while (!terminated_.load(std::memory_order_acquire)) {
        if (paused_.load(std::memory_order_acquire)) {
            // Loops back to check the end flag and the pause flag again after every wake.
            timer_->WaitForWake();
            continue;
        }
        // Exchanged so one change re-arms exactly once.
        const bool period_changed = period_changed_.exchange(false, std::memory_order_acq_rel);
        if (!armed || period_changed) {
            if (armed) timer_->Cancel();
            // max turns a period never set (0) into 10.
            period = std::max(Period(), kMinPeriodMs);
            if (!Arm(period)) return;
            armed = true;
        }
        // Period 25 waits at most 1025 ms before treating the timer as stalled.
        switch (timer_->WaitFor(period + kWaitSlackMs)) {
        case VisTimer::Wait::Expired:
            // Pause or end may have come during the wait, so both are checked again before a tick.
            if (!paused_.load(std::memory_order_acquire) && !terminated_.load(std::memory_order_acquire)) Tick();
            break;
        case VisTimer::Wait::TimedOut:  // a stall (load, suspend) costs pictures for a while, never for good
            if (!Arm(period)) return;
            break;
        // A wake only sends the loop back to its checks.
        case VisTimer::Wait::Woken:
            break;
        case VisTimer::Wait::Failed:
            Report(errno);
            return;
        }
    }
}

bool TVisDataThread::LockRecord() {
    sem_t *mutex = shared_.Mutex();
    // Without a mutex the tick writes unlocked; otherwise it waits up to 5 for it and skips the
    // tick on failure.
    return !mutex || LockRecordMutex(mutex, 5);
}

// Rows of bins 1 to 576. Two rows from a stereo channel are its own two
// channels; any other channel count gives the mixed spectrum, twice.
bool TVisDataThread::ReadSpectrum(const Feed &feed, int rows, uint8_t *out) {
    const bool individual = rows == 2 && feed.channels == 2;
    // FFT2048 yields 1024 magnitudes; with FFT_INDIVIDUAL on a stereo channel the two channels
    // come interleaved, filling all 2048 floats of fft_.
    const DWORD got = bass::BASS_ChannelGetData(
        feed.channel, fft_.data(), individual ? BASS_DATA_FFT2048 | BASS_DATA_FFT_INDIVIDUAL : BASS_DATA_FFT2048);
    if (got == kFailed) return false;
    // Bins past what the engine returned read 0 through value().
    const size_t values = std::min<size_t>(got / sizeof(float), fft_.size());
    const auto value = [&](size_t i) { return i < values ? fft_[i] : 0.0f; };
    const float amplification = feed.amplification;
    if (individual) {
        // Bin 0 is left out: row k takes bin k + 1, so k 0 reads interleaved indices 2 (left) and
        // 3 (right).
        for (size_t k = 0; k < kRow; ++k) {
            out[k] = spectrum_byte(value(2 * (k + 1)), amplification);
            out[kRow + k] = spectrum_byte(value(2 * (k + 1) + 1), amplification);
        }
        return true;
    }
    for (size_t k = 0; k < kRow; ++k) out[k] = spectrum_byte(value(k + 1), amplification);
    // A second row asked of a non-stereo channel repeats the mixed row.
    if (rows == 2) std::memcpy(out + kRow, out, kRow);
    return true;
}

// Rows of 576 frames as floats, whatever the channel's own format: channel
// 0, then channel 1 (a mono channel's row again). What the engine did not
// answer, and every row of a channel of more than 8, is silence.
bool TVisDataThread::ReadWaveform(const Feed &feed, int rows, uint8_t *out) {
    // Cleared first, so frames the engine did not return, and every row when there are more than 8
    // channels, stay at 0.
    std::memset(out, 0, rows * kRow);
    const uint32_t channels = feed.channels;
    if (channels > 8) return true;
    const DWORD got = bass::BASS_ChannelGetData(feed.channel, samples_.data(),
                                                static_cast<DWORD>(kRow * channels * sizeof(float)) | BASS_DATA_FLOAT);
    if (got == kFailed) return false;
    // Whole frames only: 4600 bytes of stereo give 575 frames.
    const size_t frames = std::min<size_t>(got / (channels * sizeof(float)), kRow);
    for (size_t k = 0; k < frames; ++k) {
        const float *frame = samples_.data() + k * channels;
        out[k] = waveform_byte(frame[0]);
        if (rows == 2) out[kRow + k] = channels >= 2 ? waveform_byte(frame[1]) : out[k];
    }
    return true;
}

bool TVisDataThread::Tick() {
    Feed feed;
    {
        std::lock_guard lock(feed_mutex_);
        // One copy under the lock, so the whole tick uses a single consistent channel and module
        // setup.
        feed = feed_;
    }
    // A channel count of 0 means no stream was set.
    if (!record_ || feed.channels == 0) return false;
    if (bass::BASS_ChannelIsActive(feed.channel) != BASS_ACTIVE_PLAYING) return false;
    const DWORD buffered = bass::BASS_ChannelGetData(feed.channel, nullptr, BASS_DATA_AVAILABLE);
    // Needs channels x 2048 bytes buffered, e.g. 4096 for stereo; the 64-bit product cannot
    // overflow.
    if (buffered == kFailed || buffered < uint64_t{feed.channels} * 2048) return false;

    std::atomic_ref<uint32_t> ready = record_field(record_, vis_record::kReady);
    // Ready still 1 means the drawer has not taken the last frame; nine such ticks in a row return
    // here and the tenth overwrites it.
    if (ready.load(std::memory_order_acquire) == 1) {
        const uint32_t skipped = skip_count_.load(std::memory_order_relaxed) + 1;
        skip_count_.store(skipped, std::memory_order_relaxed);
        if (skipped < kMaxSkips) return false;
    }
    // Reached by a tick that writes, so the count restarts after every frame written.
    skip_count_.store(0, std::memory_order_relaxed);

    const int spectrum_rows = static_cast<int>(std::min<uint32_t>(feed.spectrum_nch, 2));
    const int waveform_rows = static_cast<int>(std::min<uint32_t>(feed.waveform_nch, 2));
    if (spectrum_rows > 0 && !ReadSpectrum(feed, spectrum_rows, rows_.data())) return false;
    // Waveform rows follow the spectrum rows, at kRow when there is one spectrum row and 2 x kRow
    // when there are two.
    if (waveform_rows > 0 && !ReadWaveform(feed, waveform_rows, rows_.data() + spectrum_rows * kRow)) return false;

    uint32_t heard_ms = 0;
    if (const QWORD position = bass::BASS_ChannelGetPosition(feed.channel); position != static_cast<QWORD>(-1)) {
        const double seconds = bass::BASS_ChannelBytes2Seconds(feed.channel, position);
        // Zero, negative or failed positions leave 0; anything past the 32-bit range is held to
        // its maximum.
        if (seconds > 0) heard_ms = static_cast<uint32_t>(std::min(seconds * 1000.0, 4294967295.0));
    }

    // If the mutex is not had in time the rows built are dropped and the frame is not written.
    if (!LockRecord()) return false;
    record_field(record_, vis_record::kSampleRate).store(feed.sample_rate, std::memory_order_relaxed);
    record_field(record_, vis_record::kChannels).store(std::min<uint32_t>(feed.channels, 2), std::memory_order_relaxed);
    record_field(record_, vis_record::kOutputTimeMs).store(heard_ms, std::memory_order_relaxed);
    std::memcpy(record_ + vis_record::kData, rows_.data(), (spectrum_rows + waveform_rows) * kRow);
    // Release after the fields and rows, so a reader that acquires Ready == 1 sees the whole
    // frame.
    ready.store(1, std::memory_order_release);
    // Gives back the mutex taken by LockRecord.
    if (sem_t *mutex = shared_.Mutex()) sem_post(mutex);
    PostToDriver(VIS_CMD_RENDER, 0);
    return true;
}

// ---- TBASSVISPlayer ----------------------------------------------------------

namespace {

// The message window's procedure: the driver's reports reach the player that made the window.
LRESULT message_window_procedure(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_CREATE) {
        const auto *create = reinterpret_cast<const CREATESTRUCT *>(lparam);
        // lpCreateParams is the player passed as the last argument of twCreateWindowEx in the
        // constructor.
        twSetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<intptr_t>(create->lpCreateParams));
        return 0;
    }
    if (msg == WM_CLOSE || msg == WM_SYSCOMMAND) return 0;  // only its player ends it
    // Registered on the first message and kept for the process.
    static const UINT message_id = twRegisterWindowMessage(kVisMessageName);
    if (msg == message_id) {
        // The destructor zeroes the user data, so reports arriving after it reach no player.
        if (auto *player = reinterpret_cast<TBASSVISPlayer *>(twGetWindowLongPtr(hwnd, GWLP_USERDATA)))
            player->DriverMessage(wparam, lparam);
        return 0;
    }
    return twDefWindowProc(hwnd, msg, wparam, lparam);
}

}  // namespace

TBASSVISPlayer::TBASSVISPlayer(HWND host_window, TBASSVISPlayerSetup setup)
    : host_window_(host_window), errors_(std::move(setup.errors)), driver_(std::move(setup.driver)) {
    WNDCLASS window_class{};
    window_class.lpfnWndProc = message_window_procedure;
    window_class.lpszClassName = kMessageWindowClass;
    twRegisterClass(&window_class);  // once a process: later players find it there
    // this becomes the creation parameter that WM_CREATE stores in the window.
    message_window_ = twCreateWindowEx(TW_WS_EX_HOST, kMessageWindowClass, "", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                       nullptr, nullptr, this);
    data_ = std::make_unique<TVisDataThread>(std::move(setup.share_name), std::move(setup.timer), errors_);
    if (data_->IsReady()) data_->SetAmplification(10);
}

TBASSVISPlayer::~TBASSVISPlayer() {
    // The owner is going too: it hears nothing more.
    OnModeChange = nullptr;
    // Cleared before StopPlugin, whose Closed would otherwise call the owner's handler.
    OnVisWindowShow = nullptr;
    StopPlugin();
    // A drawer that was handed the record and then abandoned may still write to it, so the mapping
    // outlives the data thread.
    if (record_lent_ && driver_.abandoned()) data_->KeepRecord();
    data_.reset();
    if (message_window_) {
        // Cleared before destruction so messages dispatched meanwhile find no player.
        twSetWindowLongPtr(message_window_, GWLP_USERDATA, 0);
        twDestroyHostWindow(message_window_);
    }
}

void TBASSVISPlayer::Error(const char *text) const {
    if (errors_) errors_(text, "Error");
}

bool TBASSVISPlayer::RunPlugin(const std::string &path, uint16_t module_index, const TChannelAttrb &attributes) {
    if (!data_->IsReady() || !message_window_ || driver_.abandoned()) {
        Error(kCannotRun);
        return false;
    }
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0) {
        Error(kNoPlugin);
        return false;
    }
    // A drawer still counted as started, a plug-in window still alive, or a lent record with a
    // driver thread still present is stopped first.
    if (drawer_started_ || (vis_handle_ && twIsWindow(vis_handle_)) || (record_lent_ && driver_.thread_id() != 0))
        StopPlugin();
    // Stopping may have left the driver abandoned.
    if (driver_.abandoned()) {
        Error(kCannotRun);
        return false;
    }
    VisDrawerStart start;
    start.path = path;
    start.host_window = host_window_;
    start.message_window = message_window_;
    start.message_id = data_->MessageId();
    start.record = data_->Record();
    start.record_mutex = data_->RecordMutex();
    start.module_index = module_index;
    start.attributes = attributes;
    // The drawer starts in the player's current mode.
    start.mode = mode_;
    // The driver may serve this thread's queue while it starts: its first reports must count.
    drawer_started_ = true;
    drawer_started_ = driver_.start(start);
    // Once the record has been handed to a drawer it stays lent for this player's life.
    record_lent_ = record_lent_ || drawer_started_;
    return drawer_started_;
}

void TBASSVISPlayer::ServeQueue() { serve_layer_queue(); }

void TBASSVISPlayer::StopPlugin() {
    if (!data_->IsReady()) return;
    running_ = false;
    data_->PauseFeeding();
    // A drawer told to end without waiting may still be ending: it is ours to wait for too.
    // (The driver joins a drawer that already ended at once.)
    const bool ours = std::exchange(drawer_started_, false) || record_lent_;
    // A drawer the driver could not end keeps the record mapped after the data thread goes.
    if (ours && !driver_.stop()) data_->KeepRecord();
    // The closed report, when the drawer sent one, waits in the queue; without one the window is gone all the same.
    ServeQueue();
    // Closes locally when no closed report cleared the handle.
    if (vis_handle_) Closed();
}

void TBASSVISPlayer::StopPluginNoWait() {
    if (!data_->IsReady()) return;
    running_ = false;
    data_->PauseFeeding();
    // Only a drawer this player started is waited for.
    if (!std::exchange(drawer_started_, false)) return;
    driver_.stop_no_wait();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopWaitMs);
    ServeQueue();
    // Serves the queue until the closed report clears vis_handle_, the driver thread id reads 0,
    // or 2000 ms pass.
    while (vis_handle_ && driver_.thread_id() != 0 && std::chrono::steady_clock::now() < give_up) {
        twWaitMessage(20);
        ServeQueue();
    }
    if (vis_handle_) Closed();
}

void TBASSVISPlayer::SetStream(uint32_t channel, uint32_t sample_rate, uint32_t channels) {
    // The channel is set before the mode, so ticks resumed by SetMode read the new stream.
    data_->SetChannel(channel, sample_rate, channels);
    SetMode(TPlayerMode::plmPlaying);
}

void TBASSVISPlayer::StopStream() {
    if (mode_ == TPlayerMode::plmPlaying) SetMode(TPlayerMode::plmStopped);
}

void TBASSVISPlayer::SetMode(TPlayerMode mode) {
    const TPlayerMode old_mode = std::exchange(mode_, mode);
    // Any mode but playing pauses feeding, whether or not a plug-in runs.
    if (mode != TPlayerMode::plmPlaying) data_->PauseFeeding();
    // The record mode and the command go out only while a drawer's window is known.
    if (running_ && data_->Record()) {
        record_field(data_->Record(), vis_record::kPlayerMode)
            .store(static_cast<uint32_t>(mode), std::memory_order_release);
        data_->PostToDriver(VIS_CMD_MODE, 4);
        if (mode == TPlayerMode::plmPlaying && data_->IsPaused()) data_->ResumeFeeding();
    }
    // Told with old and new mode, even when they are the same.
    if (OnModeChange) OnModeChange(*this, old_mode, mode);
}

void TBASSVISPlayer::DriverMessage(WPARAM code, LPARAM lparam) {
    switch (code) {
    case VIS_EVT_MODULE_INFO:
        // Counted only while a drawer of ours may run; lparam points to the module's values.
        if (drawer_started_ && lparam) data_->SetModuleInfo(*reinterpret_cast<const TVisModuleInfo *>(lparam));
        break;
    case VIS_EVT_WINDOW: {
        if (!drawer_started_ || !lparam) break;  // a failed start, or a report of a drawer being stopped
        const auto &info = *reinterpret_cast<const TVisDriveThreadInfo *>(lparam);
        // The thread id is stored before the mode command below, so PostToDriver reaches this
        // drawer.
        data_->SetDrawerThreadId(info.ThreadId);
        vis_handle_ = info.VisHandle;
        vis_window_attr_ = info;
        if (OnVisWindowShow) OnVisWindowShow(*this, vis_window_attr_);
        running_ = true;
        // The mode may have changed while the plug-in started: it hears it before any frame.
        record_field(data_->Record(), vis_record::kPlayerMode)
            .store(static_cast<uint32_t>(mode_), std::memory_order_release);
        data_->PostToDriver(VIS_CMD_MODE, 4);
        // Feeding starts only now that a window exists and the stream plays.
        if (mode_ == TPlayerMode::plmPlaying && data_->IsPaused()) data_->ResumeFeeding();
        break;
    }
    case VIS_EVT_CLOSED:
        Closed();
        break;
    default:
        break;
    }
}

void TBASSVISPlayer::Closed() {
    running_ = false;
    data_->PauseFeeding();
    vis_handle_ = nullptr;
    // The handles are cleared in the attributes passed on, so the owner sees the window gone.
    if (OnVisWindowShow) {
        vis_window_attr_.VisHandle = nullptr;
        vis_window_attr_.ChildHandle = nullptr;
        OnVisWindowShow(*this, vis_window_attr_);
    }
}
