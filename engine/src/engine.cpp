/*
 * Holds the process-wide singletons and the channel life cycle. init() opens an output (the sound
 * server, or a null output that may run on a manual clock), wraps it in a Mixer and publishes it
 * under mixer_mutex_. free() empties the handle table first, then drops the mixer outside every
 * lock. Lookups reject effect objects, and freeing a channel removes its handle, detaches it from
 * the mixer, runs its fired syncs and frees the handles it owns.
 */
#include "engine.h"

#include "config.h"
#include "error.h"

namespace tw {

Config &config() {
    static Config instance;
    return instance;
}

Engine &Engine::get() {
    static Engine instance;
    return instance;
}

bool Engine::initialized() const {
    std::lock_guard lock(mixer_mutex_);
    return mixer_ != nullptr;
}

int Engine::init(int device, DWORD freq, DWORD flags) {
    if (initialized()) return BASS_ERROR_ALREADY;
    // Only -1, 0 and 1 pass; -1 is stored as 1, and every device but 0 opens the sound server.
    if (device < -1 || device > 1) return BASS_ERROR_DEVICE;
    // 0 selects 44100; any other rate must lie in 8000..192000.
    if (freq == 0) freq = 44100;
    if (freq < 8000 || freq > 192000) return BASS_ERROR_FORMAT;
    std::shared_ptr<ManualClock> clock;
    std::unique_ptr<Output> output;
    if (device != 0)
        output = open_pulse_output(freq);
    else if (manual_clock_wanted_)
        output = open_null_output(freq, clock);
    else
        output = open_null_output(freq);
    if (!output) return BASS_ERROR_DRIVER;
    auto mixer = std::make_unique<Mixer>(std::move(output));
    // A manual clock starts with the buffer filled, so the first block a
    // channel plays in is the same on every run.
    if (clock) clock->settle();
    {
        std::lock_guard lock(clock_mutex_);
        manual_clock_ = clock;
    }
    // The mixer is published last, so initialized() turns true only once the clock is in place.
    std::lock_guard lock(mixer_mutex_);
    mixer_ = std::move(mixer);
    device_ = device == -1 ? 1 : device;
    init_flags_ = flags;
    return BASS_OK;
}

void Engine::free() {
    // Channels are released as their handles go; effect objects are only taken out of the table.
    for (auto &object : handles_.remove_all())
        if (object->kind() != ObjectKind::Effect) static_cast<Channel &>(*object).release();
    std::unique_ptr<Mixer> mixer;
    {
        std::lock_guard lock(mixer_mutex_);
        mixer = std::move(mixer_);
    }
    {
        std::lock_guard lock(clock_mutex_);
        manual_clock_.reset();
    }
    mixer.reset();  // joins the engine's threads, outside every lock
    device_ = -1;
}

std::shared_ptr<Channel> Engine::channel(DWORD handle) {
    auto object = handles_.find(handle);
    if (!object || object->kind() == ObjectKind::Effect) return nullptr;
    return std::static_pointer_cast<Channel>(object);
}

DWORD Engine::add_channel(std::shared_ptr<Channel> channel) {
    DWORD handle = handles_.insert(channel);
    if (!handle) return fail<DWORD>(BASS_ERROR_MEM, 0);
    return handle;
}

bool Engine::free_channel(DWORD handle, ObjectKind kind) {
    auto object = handles_.find(handle);
    if (!object || object->kind() != kind) return false;
    // remove() answers null when another thread freed the handle after find(), so only one caller
    // releases the channel.
    auto channel = std::static_pointer_cast<Channel>(handles_.remove(handle));
    if (!channel) return false;
    channel->release();
    std::shared_ptr<ChannelFeeder> feeder;
    // The feeder taken from the mixer is kept alive past the mixer lock and destroyed afterwards.
    on_mixer([&](Mixer &m) { feeder = m.deactivate(channel.get()); });
    feeder.reset();  // its thread ends, outside the engine's locks
    channel->run_fired_syncs();
    // Its effects, and the source channel of an add-on stream that frees it.
    for (DWORD owned : channel->take_owned_handles()) {
        auto object = handles_.find(owned);
        if (object && object->kind() != ObjectKind::Effect)
            free_channel(owned, object->kind());
        else
            handles_.remove(owned);
    }
    return true;
}

}  // namespace tw
