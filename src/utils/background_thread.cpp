#include "utils/background_thread.hpp"

#if defined(__linux__)
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace rts {

namespace {

// Nice 10: about a tenth of the processor share of a thread at the default priority when both want
// to run, and all of it when the other waits.
constexpr int BACKGROUND_NICE = 10;

}  // namespace

void mark_this_thread_as_background(const char* name) {
#if defined(__linux__)
    pthread_setname_np(pthread_self(), name);
    // On Linux a nice value belongs to the thread; a refusal (a container's limits) leaves it as it was.
    const auto thread_id = static_cast<id_t>(::syscall(SYS_gettid));
    (void)::setpriority(PRIO_PROCESS, thread_id, BACKGROUND_NICE);
#else
    (void)name;
#endif
}

}  // namespace rts
