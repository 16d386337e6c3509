// The visualization plug-in host: the half that knows the audio.
//
// TVisDataThread reads spectrum and waveform data of the channel being heard
// at the pace the plug-in module asks for, writes them into the shared frame
// record and tells the drawer thread (VIS_CMD_RENDER). TBASSVISPlayer starts
// and stops a plug-in through the driver (VisDrive.h), hears the driver's
// reports on a hidden layer window of its own and tells its owner.
//
// Threads and who owns what:
// - The GUI thread (the thread that creates the player) runs every player
//   operation, the message window and both events, and pumps its layer
//   queue (the program's bridge, or a test's loop).
// - The data thread runs the loop and Tick, and alone uses the timer (but
//   Wake), the engine, the FFT, sample and row buffers and the skip count.
//   What the GUI thread hands it goes through: the feed (channel, rate,
//   channel count, module values, amplification) under one small mutex, so
//   a tick sees one whole channel; the period, its change flag, the drawer
//   thread id and the pause and end flags as atomics. Pausing is a flag the
//   loop looks at between ticks; no thread is ever suspended, since one
//   stopped anywhere could leave the engine's channel lock held.
// - The shared record: PlayerMode is stored by SetMode (atomic), Ready is
//   set by the data thread (release) and cleared by the drawer thread and
//   ResumeFeeding (atomic); the other fields and the rows are written by the
//   data thread and copied by the drawer thread, each holding the record's
//   mutex (the writer waits at most 5 ms for it, else skips the tick).
#pragma once

#include <semaphore.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "PluginCtrl.h"
#include "VisDrive.h"
#include "VisTimer.h"
#include "fisSharedMemory.h"
#include "vis_records.h"

class TVisDataThread {
public:
    static constexpr uint32_t kMinPeriodMs = 10;
    static constexpr uint32_t kFirstExpiryMs = 250;
    // A wait ends this much after the period at the latest; then the timer is armed anew.
    static constexpr uint32_t kWaitSlackMs = 1000;
    static constexpr uint32_t kMaxSkips = 10;  // the tenth tick in a row over an unread frame writes

    // Opens the record share_name (vis_record::kSize bytes) and maps it. timer null: the monotonic
    // timerfd. Ready when the record, its mutex, the view and the timer are there; the thread then
    // waits, paused, for the first ResumeFeeding. errors gets a timer failure ("Error").
    TVisDataThread(std::string share_name, std::unique_ptr<VisTimer> timer, VisErrorSink errors);
    // Ends and joins the thread, then unmaps and closes the record unless KeepRecord was called.
    ~TVisDataThread();
    TVisDataThread(const TVisDataThread &) = delete;
    TVisDataThread &operator=(const TVisDataThread &) = delete;

    bool IsReady() const { return ready_; }
    UINT MessageId() const { return shared_.MessageId(); }
    uint8_t *Record() const { return record_; }
    sem_t *RecordMutex() const { return shared_.Mutex(); }
    // The record and its mutex stay mapped and open for the process's life (their names go): a
    // drawer thread that was abandoned may still use them.
    void KeepRecord() { keep_record_ = true; }

    // The following are the GUI thread's.
    void SetChannel(uint32_t channel, uint32_t sample_rate, uint32_t channels);
    // LatencyMs, the row counts and DelayMs, then SetPeriod(DelayMs read as signed).
    void SetModuleInfo(const TVisModuleInfo &info);
    // Below 10 (negative too): 10. A change after the first period re-arms the timer.
    void SetPeriod(int32_t ms);
    uint32_t Period() const { return period_.load(std::memory_order_relaxed); }
    void SetAmplification(uint16_t amplification);
    void SetDrawerThreadId(uint32_t thread_id) { drawer_thread_.store(thread_id, std::memory_order_relaxed); }
    uint32_t DrawerThreadId() const { return drawer_thread_.load(std::memory_order_relaxed); }
    // Skip count and Ready back to 0, then ticks go on (the first resume arms the timer).
    void ResumeFeeding();
    // No tick starts until ResumeFeeding; one running finishes.
    void PauseFeeding() { paused_.store(true, std::memory_order_release); }
    bool IsPaused() const { return paused_.load(std::memory_order_acquire); }
    // Posts code to the drawer thread with the registered message.
    bool PostToDriver(WPARAM code, LPARAM lparam) const;

    // One frame, on the data thread (tests and benchmarks call it on theirs while the thread is
    // paused): true when it wrote one and posted VIS_CMD_RENDER.
    bool Tick();

private:
    struct Feed {
        uint32_t channel = 0;
        uint32_t sample_rate = 0;
        uint32_t channels = 0;
        uint32_t latency_ms = 0;
        int32_t delay_ms = 0;
        uint32_t spectrum_nch = 0;
        uint32_t waveform_nch = 0;
        uint16_t amplification = 10;
    };

    void Execute();
    bool Arm(uint32_t period);
    bool ReadSpectrum(const Feed &feed, int rows, uint8_t *out);
    bool ReadWaveform(const Feed &feed, int rows, uint8_t *out);
    bool LockRecord();
    void Report(int error) const;

    TfisSharedMemory shared_;
    uint8_t *record_ = nullptr;
    std::unique_ptr<VisTimer> timer_;
    const VisErrorSink errors_;
    bool ready_ = false;
    bool keep_record_ = false;

    mutable std::mutex feed_mutex_;
    Feed feed_;  // guarded by feed_mutex_
    std::atomic<uint32_t> period_{0};
    std::atomic<bool> period_changed_{false};
    std::atomic<uint32_t> drawer_thread_{0};
    std::atomic<bool> paused_{true};
    std::atomic<bool> terminated_{false};
    std::atomic<uint32_t> skip_count_{0};  // the data thread counts; ResumeFeeding clears

    // The data thread's: what one tick reads and the rows it builds before taking the record.
    std::array<float, 2048> fft_{};         // 1024 magnitudes, or 1024 of each of two channels
    std::array<float, 576 * 8> samples_{};  // 576 frames of up to 8 channels
    std::array<uint8_t, 4 * vis_record::kRow> rows_{};

    std::thread thread_;
};

// The driver's operations as the player calls them; tests put fakes here.
struct VisDriverCalls {
    std::function<bool(const VisDrawerStart &)> start = StartVisDrawer;
    std::function<bool()> stop = StopVisDrawer;
    std::function<void()> stop_no_wait = StopVisDrawerNoWait;
    std::function<uint32_t()> thread_id = VisDrawerThreadId;
    std::function<bool()> abandoned = VisDrawerAbandoned;
};

struct TBASSVISPlayerSetup {
    std::string share_name = TfisSharedMemory::DefaultShareName();
    std::unique_ptr<VisTimer> timer;  // null: the monotonic timerfd
    VisErrorSink errors;              // the host's message boxes; null shows none
    VisDriverCalls driver;
};

class TBASSVISPlayer {
public:
    using TNotifyModeChangeEvent =
        std::function<void(TBASSVISPlayer &sender, TPlayerMode old_mode, TPlayerMode new_mode)>;
    using TNotifyVisEvent = std::function<void(TBASSVISPlayer &sender, const TVisDriveThreadInfo &attributes)>;

    static constexpr int kStopWaitMs = 2000;

    // host_window: the plug-ins' parent (the main window's layer window). Creates the message
    // window on the calling thread, which becomes the player's GUI thread.
    explicit TBASSVISPlayer(HWND host_window, TBASSVISPlayerSetup setup = {});
    // Stops a drawer this player started as StopPlugin does; a drawer that had to be abandoned
    // keeps the record mapped.
    ~TBASSVISPlayer();
    TBASSVISPlayer(const TBASSVISPlayer &) = delete;
    TBASSVISPlayer &operator=(const TBASSVISPlayer &) = delete;

    // True when the driver started a drawer for the module; the message boxes say why not
    // otherwise (the driver shows its own reasons).
    bool RunPlugin(const std::string &path, uint16_t module_index, const TChannelAttrb &attributes);
    // Stops the drawer and waits at most 2 s for it to end, serving this thread's layer queue.
    void StopPlugin();
    // Asks the drawer to end; waits, as long, only for its closed report or its end.
    void StopPluginNoWait();
    void SetStream(uint32_t channel, uint32_t sample_rate, uint32_t channels);
    void StopStream();
    void SetMode(TPlayerMode mode);
    // The message window's handling of the driver's reports (the registered message).
    void DriverMessage(WPARAM code, LPARAM lparam);

    TPlayerMode PlayerMode() const { return mode_; }
    bool Running() const { return running_; }
    HWND VisHandle() const { return vis_handle_; }
    const TVisDriveThreadInfo &VisWindowAttr() const { return vis_window_attr_; }
    HWND MessageWindow() const { return message_window_; }
    UINT MessageId() const { return data_->MessageId(); }
    TVisDataThread &DataThread() { return *data_; }

    TNotifyModeChangeEvent OnModeChange;
    TNotifyVisEvent OnVisWindowShow;

private:
    void Closed();
    void ServeQueue();
    void Error(const char *text) const;

    const HWND host_window_;
    const VisErrorSink errors_;
    const VisDriverCalls driver_;
    HWND message_window_ = nullptr;
    std::unique_ptr<TVisDataThread> data_;
    TPlayerMode mode_ = TPlayerMode::plmStandby;
    bool running_ = false;
    bool drawer_started_ = false;  // a drawer of ours may run: its reports count
    bool record_lent_ = false;     // a drawer was handed the record
    HWND vis_handle_ = nullptr;
    TVisDriveThreadInfo vis_window_attr_;
};
