#pragma once

// Which threads of this process could run a crash handler after overflowing their stack: a
// signal handler installed with SA_ONSTACK runs on the thread's alternate stack when it has
// one. Each thread but the caller is sent SIGURG (ignored by default, so a stray one harms
// nothing) and tells from its handler where it runs.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace platform::testing {

// ThreadSanitizer holds a signal back and runs its handler later, at a point of its own choosing,
// on the thread's ordinary stack: where a handler runs says nothing about the thread there.
inline constexpr char signals_under_thread_sanitizer[] =
    "ThreadSanitizer runs signal handlers late, on the thread's ordinary stack";

namespace signal_stack_probe_detail {

inline std::atomic<int> answered{0};
inline std::atomic<int> on_alternate_stack{0};

inline void answer(int) {
    stack_t stack{};
    ::sigaltstack(nullptr, &stack);
    if ((stack.ss_flags & SS_ONSTACK) != 0)
        ++on_alternate_stack;
    ++answered;
}

}  // namespace signal_stack_probe_detail

struct Signal_stack_census {
    int threads = 0;             // the caller's threads, the caller aside
    int on_alternate_stack = 0;  // of them, those whose handler ran on an alternate stack
};

inline Signal_stack_census census_of_signal_stacks() {
    namespace detail = signal_stack_probe_detail;
    detail::answered = 0;
    detail::on_alternate_stack = 0;
    struct sigaction action {};
    action.sa_handler = detail::answer;
    action.sa_flags = SA_ONSTACK | SA_RESTART;
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    ::sigaction(SIGURG, &action, &previous);

    Signal_stack_census census;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        const pid_t thread = std::stoi(task.path().filename().string());
        if (thread != ::gettid() && ::tgkill(::getpid(), thread, SIGURG) == 0)
            ++census.threads;
    }
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (detail::answered < census.threads && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::sigaction(SIGURG, &previous, nullptr);
    census.on_alternate_stack = detail::on_alternate_stack;
    return census;
}

// A thread just started may not have taken its stack yet: the census is taken again until
// every thread answers from an alternate stack, or for a few seconds.
inline Signal_stack_census settled_census_of_signal_stacks() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    Signal_stack_census census = census_of_signal_stacks();
    while (census.on_alternate_stack != census.threads &&
           std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        census = census_of_signal_stacks();
    }
    return census;
}

}  // namespace platform::testing
