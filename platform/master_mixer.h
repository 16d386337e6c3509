// The system's master volume as the volume slider's controller sees it.
#pragma once

#include <cstdint>
#include <functional>

// Two levels on the 0..65535 scale and a mute switch. Calls never wait for
// the sound server.
class MasterMixer {
public:
    virtual ~MasterMixer() = default;
    // False (and nothing written) while there is no volume control.
    virtual bool volume(uint32_t &left, uint32_t &right) = 0;
    virtual void set_volume(uint32_t left, uint32_t right) = 0;
    virtual void set_mute(bool mute) = 0;
    // `changed` runs, on any thread, when someone else changed the volume.
    virtual void watch(std::function<void()> changed) = 0;
};
