#include "thread_priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tw {

namespace {

// Low among real-time threads: sound servers run theirs higher.
constexpr int kMixerRealtimePriority = 3;

bool set_nice(int nice) {
    // On Linux the nice level belongs to the thread.
    return setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice) == 0;
}

}  // namespace

bool raise_thread_priority(ThreadRole role) {
    if (role == ThreadRole::Mixer) {
        sched_param param{};
        param.sched_priority = kMixerRealtimePriority;
        // SCHED_RESET_ON_FORK: a program the mixer's callbacks start does not inherit it.
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0) return true;
        return set_nice(-11);
    }
    return set_nice(-5);
}

}  // namespace tw
