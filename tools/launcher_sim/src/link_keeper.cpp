/*
 * Forks a child process that holds the inherited pipe connection until the helper exits or 60 s
 * pass, and then ends. The parent's destructor reaps that child, so it blocks until the child is
 * done.
 */
#include "link_keeper.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/process.h"

namespace launcher_sim {
namespace {

// A helper that never ends must not leave a keeper behind for ever.
constexpr std::chrono::seconds longest_hold{60};

// Polls every 50 ms. The child closes only its copy of the listening socket and keeps the
// connection. _exit skips the destructors of the objects copied from the parent.
[[noreturn]] void hold_until_helper_ends(int listening_fd, int helper_pid) {
    ::close(listening_fd);
    const platform::Process_watch helper(helper_pid);
    const auto deadline = std::chrono::steady_clock::now() + longest_hold;
    while (!helper.has_exited() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::_exit(0);
}

}  // namespace

Link_keeper::Link_keeper(int listening_fd, int helper_pid) {
    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("cannot fork the link keeper");
    if (pid_ == 0)
        hold_until_helper_ends(listening_fd, helper_pid);
}

Link_keeper::~Link_keeper() {
    ::waitpid(pid_, nullptr, 0);
}

}  // namespace launcher_sim
