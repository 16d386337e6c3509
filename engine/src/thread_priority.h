// Raised scheduling for the engine's time-critical threads, where the system
// allows it. Audio must keep flowing while other programs load the CPU, so
// the mixer asks for a low real-time priority and the feeders for a better
// nice level. Without the right (an ordinary user without an rtprio or nice
// limit) the thread runs as it is: everything works, only less surely under load.
#pragma once

namespace tw {

enum class ThreadRole {
    Mixer,   // renders and writes each block: real-time if allowed, else nice -11
    Feeder,  // decodes ahead of the mixer: nice -5
};

// Applies to the calling thread; answers whether anything was raised.
bool raise_thread_priority(ThreadRole role);

}  // namespace tw
