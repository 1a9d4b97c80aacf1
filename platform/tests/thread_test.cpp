/*
 * Tests the thread helpers: current_thread_id must be the kernel thread id, and
 * run_pinned_at_lowest_priority must run its work on another thread pinned to one processor at
 * nice 19, rethrow its exceptions, and leave the caller's affinity and priority unchanged.
 */
#include "platform/thread.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace platform {
namespace {

TEST(Thread, IdsAreTheKernelsThreadIds) {
    EXPECT_EQ(current_thread_id(), ::getpid());  // the main thread's id is the process id
    Thread_id other = 0;
    std::thread([&] { other = current_thread_id(); }).join();
    EXPECT_NE(other, current_thread_id());
    EXPECT_GT(other, 0);
}

cpu_set_t own_processors() {
    cpu_set_t processors;
    CPU_ZERO(&processors);
    EXPECT_EQ(sched_getaffinity(0, sizeof processors, &processors), 0);
    return processors;
}

int own_priority() {
    // With PRIO_PROCESS and a thread id, getpriority on Linux reads that one thread's nice value,
    // not the whole process's.
    return getpriority(PRIO_PROCESS, static_cast<id_t>(current_thread_id()));
}

int first_processor(const cpu_set_t& processors) {
    // Lowest processor in the set, or -1 when it is empty; the worker's single processor must be
    // the caller's first one.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &processors)) {
            return cpu;
        }
    }
    return -1;
}

TEST(Thread, LowestPriorityWorkRunsPinnedAndNiceOnAThreadOfItsOwnLeavingTheCallerAsItWas) {
    const cpu_set_t caller_processors = own_processors();
    const int caller_priority = own_priority();
    Thread_id worker = 0;
    cpu_set_t worker_processors;
    int worker_priority = 0;

    run_pinned_at_lowest_priority([&] {
        worker = current_thread_id();
        worker_processors = own_processors();
        worker_priority = own_priority();
    });

    EXPECT_NE(worker, 0);
    EXPECT_NE(worker, current_thread_id());
    EXPECT_EQ(CPU_COUNT(&worker_processors), 1);
    EXPECT_TRUE(CPU_ISSET(first_processor(caller_processors), &worker_processors));
    // 19 is the highest nice value, the lowest priority.
    EXPECT_EQ(worker_priority, 19);

    const cpu_set_t after = own_processors();
    EXPECT_TRUE(CPU_EQUAL(&after, &caller_processors));
    EXPECT_EQ(own_priority(), caller_priority);
}

TEST(Thread, AnExceptionOfLowestPriorityWorkReachesTheCaller) {
    EXPECT_THROW(run_pinned_at_lowest_priority([] { throw std::runtime_error("work failed"); }),
                 std::runtime_error);
}

}  // namespace
}  // namespace platform
