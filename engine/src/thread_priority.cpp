#include "thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tw {

bool raise_thread_priority(ThreadRole role) {
    // On Linux the nice level belongs to the thread.
    const int nice = role == ThreadRole::Output ? -11 : -5;
    return setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice) == 0;
}

}  // namespace tw
