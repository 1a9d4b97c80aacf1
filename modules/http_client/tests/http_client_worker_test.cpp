// The client's worker thread can report its own crash: a stack overflow there still finds a
// stack for the crash handler.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "http_client/http_client.h"

namespace {

using namespace std::chrono_literals;
using omra_zast::http_util::get_http_client;

std::atomic<int> answered{0};
std::atomic<int> on_alternate_stack{0};

void probe(int) {
    stack_t stack{};
    ::sigaltstack(nullptr, &stack);
    if ((stack.ss_flags & SS_ONSTACK) != 0)
        ++on_alternate_stack;
    ++answered;
}

std::vector<pid_t> other_threads() {
    std::vector<pid_t> threads;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        const pid_t thread = std::stoi(task.path().filename().string());
        if (thread != ::gettid())
            threads.push_back(thread);
    }
    return threads;
}

TEST(Http_client_worker, handles_signals_on_a_stack_of_its_own) {
    ASSERT_TRUE(get_http_client().init());
    struct sigaction action {};
    action.sa_handler = probe;
    action.sa_flags = SA_ONSTACK | SA_RESTART;
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGURG, &action, &previous), 0);

    const std::vector<pid_t> threads = other_threads();
    ASSERT_FALSE(threads.empty()) << "no worker";
    for (const pid_t thread : threads)
        ASSERT_EQ(::tgkill(::getpid(), thread, SIGURG), 0);
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (answered < static_cast<int>(threads.size()) &&
           std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(1ms);
    ::sigaction(SIGURG, &previous, nullptr);

    EXPECT_EQ(answered, static_cast<int>(threads.size()));
    EXPECT_EQ(on_alternate_stack, answered);
}

}  // namespace
