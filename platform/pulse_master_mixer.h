// The master volume of the sound server's default sink (libpulse), for
// TMasterVolumeController. It keeps its own connection on its own thread
// (a threaded main loop), follows the default sink when the user switches
// outputs, reconnects when the server comes back, and never waits for the
// server: reads answer from what the server last told, sets are sent
// without waiting. Sets made before the sink is first known (the start-up
// volume) are applied as soon as it is; sets while the server is gone have
// no effect.
#pragma once

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "master_mixer.h"

class PulseMasterMixer final : public MasterMixer {
public:
    // `server`: a server address, or empty for the default one.
    explicit PulseMasterMixer(const std::string &server = {});
    ~PulseMasterMixer() override;

    bool volume(uint32_t &left, uint32_t &right) override;
    void set_volume(uint32_t left, uint32_t right) override;
    void set_mute(bool mute) override;
    void watch(std::function<void()> changed) override;

    // 0..65535 onto 0..PA_VOLUME_NORM and back; one round trip gives the
    // same level. Above PA_VOLUME_NORM reads as 65535.
    static pa_volume_t to_server(uint32_t level);
    static uint32_t from_server(pa_volume_t volume);

private:
    void connect();
    void retry_later();
    void forget_sink();
    void ask_default_sink();
    void sink_known(const pa_sink_info &sink);
    void send_volume(uint32_t left, uint32_t right);
    void send_mute(bool mute);

    static void on_state(pa_context *context, void *self);
    static void on_event(pa_context *context, pa_subscription_event_type_t type, uint32_t index, void *self);
    static void on_server_info(pa_context *context, const pa_server_info *info, void *self);
    static void on_sink_info(pa_context *context, const pa_sink_info *info, int eol, void *self);
    static void on_set_done(pa_context *context, int success, void *self);
    static void on_retry(pa_mainloop_api *api, pa_time_event *event, const struct timeval *when, void *self);

    const std::string server_;
    pa_threaded_mainloop *loop_ = nullptr;
    // Everything below is owned by the main loop's thread; other threads
    // touch it only holding the main loop's lock.
    pa_context *context_ = nullptr;
    pa_time_event *retry_ = nullptr;
    std::string default_sink_;
    uint32_t sink_index_ = PA_INVALID_INDEX;
    pa_channel_map map_{};
    pa_cvolume current_{};  // the sink's volume as last told or set
    bool known_ = false;
    bool ever_known_ = false;
    int sets_in_flight_ = 0;  // volume sets sent and not yet answered
    std::optional<std::pair<uint32_t, uint32_t>> pending_volume_;
    std::optional<bool> pending_mute_;
    std::function<void()> changed_;
};
