/*
 * Runs work on a separate thread pinned to one processor at the lowest scheduling priority, and
 * rethrows in the caller any exception the work threw. The worker holds an Alternate_signal_stack
 * for as long as it runs.
 */
#include "platform/thread.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <exception>
#include <thread>

#include "platform/signal_stack.h"

namespace platform {

namespace {

constexpr int lowest_priority = 19;

void pin_to_first_allowed_processor() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // If the allowed set cannot be read, the thread stays unpinned.
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        return;
    }
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            cpu_set_t first;
            CPU_ZERO(&first);
            CPU_SET(cpu, &first);
            // A failed sched_setaffinity is not reported; the work still runs, just unpinned.
            sched_setaffinity(0, sizeof first, &first);
            return;
        }
    }
}

void lower_own_priority() {
    // On Linux a thread id given with PRIO_PROCESS sets the nice value of that thread alone.
    setpriority(PRIO_PROCESS, static_cast<id_t>(current_thread_id()), lowest_priority);
}

}  // namespace

Thread_id current_thread_id() {
    return static_cast<Thread_id>(::gettid());
}

void run_pinned_at_lowest_priority(const std::function<void()>& work) {
    std::exception_ptr failure;
    std::thread worker([&] {
        const Alternate_signal_stack signal_stack;
        pin_to_first_allowed_processor();
        lower_own_priority();
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    worker.join();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace platform
