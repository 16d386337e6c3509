// Raised scheduling for the engine's time-critical threads, where the system
// allows it. Audio must keep flowing while other programs load the CPU, so
// the threads that move each block to the sound server (the mixer, and the
// sound server connection's own thread, which sends what the mixer wrote)
// ask for nice -11 and the feeders for nice -5. Without the right (an
// ordinary user without a nice limit) a thread runs as it is: everything
// works, only less surely under load.
//
// Not real-time: the sound server library's lock is priority-inheriting, so
// a real-time mixer sharing it with the connection's thread pays a kernel
// round trip on every contended lock (measured: 40 % more CPU while
// playing), and gains nothing while the server itself runs unprivileged.
#pragma once

namespace tw {

enum class ThreadRole {
    Output,  // renders each block or sends it to the sound server: nice -11
    Feeder,  // decodes ahead of the mixer: nice -5
};

// Applies to the calling thread; answers whether anything was raised.
bool raise_thread_priority(ThreadRole role);

}  // namespace tw
