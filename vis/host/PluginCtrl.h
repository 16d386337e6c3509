// The player's mode as the visualization host tells it to a plug-in.
#pragma once

#include <cstdint>

enum class TPlayerMode : uint8_t {
    plmStandby = 0,  // after creation
    plmReady = 1,    // never set
    plmStopped = 2,  // the fed channel ended or is being replaced
    plmPlaying = 3,  // a channel was handed over; frames flow only now
    plmPaused = 4,   // never set
};
