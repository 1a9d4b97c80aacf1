#pragma once

// Keeps the launcher's end of the pipe open in a process of its own until the helper has
// ended. Killing the launcher then leaves the pipe whole, so only the helper's watch of its
// parent can notice that the launcher is gone.

namespace launcher_sim {

class Link_keeper {
public:
    // Forks the keeper; it inherits the connection and drops the listening socket.
    Link_keeper(int listening_fd, int helper_pid);
    // Reaps the keeper, which ends with the helper.
    ~Link_keeper();
    Link_keeper(const Link_keeper&) = delete;
    Link_keeper& operator=(const Link_keeper&) = delete;

private:
    int pid_ = -1;
};

}  // namespace launcher_sim
