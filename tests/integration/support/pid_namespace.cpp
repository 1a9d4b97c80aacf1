#include "support/pid_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace velk_test {

namespace {

bool write_text(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    const bool written =
        fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0)
        close(fd);
    return written;
}

// Root makes the pid namespace directly. Anyone else makes it inside a user namespace in
// which they stay who they are, so that files and objects still belong to them.
bool unshare_pid_namespace() {
    if (unshare(CLONE_NEWPID) == 0)
        return true;
    const std::string uid = std::to_string(geteuid());
    const std::string gid = std::to_string(getegid());
    return unshare(CLONE_NEWUSER | CLONE_NEWPID) == 0 &&
           write_text("/proc/self/uid_map", uid + " " + uid + " 1") &&
           write_text("/proc/self/setgroups", "deny") &&
           write_text("/proc/self/gid_map", gid + " " + gid + " 1");
}

int decode_status(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int wait_for(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    return decode_status(status);
}

// The child that makes the namespace; its first child is the namespace's init.
[[noreturn]] void make_namespace(const std::function<int()>& init, int ready_fd) {
    if (!unshare_pid_namespace())
        _exit(0);
    const char ready = 1;
    if (write(ready_fd, &ready, 1) != 1)
        _exit(0);
    const pid_t first = fork();
    if (first == 0)
        _exit(init());
    _exit(first < 0 ? 127 : wait_for(first));
}

}  // namespace

std::optional<int> run_as_namespace_init(const std::function<int()>& init) {
    int ready[2];
    if (pipe(ready) != 0)
        return std::nullopt;
    const pid_t maker = fork();
    if (maker == 0) {
        close(ready[0]);
        make_namespace(init, ready[1]);
    }
    close(ready[1]);
    char made = 0;
    const bool namespace_made = maker > 0 && read(ready[0], &made, 1) == 1;
    close(ready[0]);
    if (maker < 0)
        return std::nullopt;
    const int status = wait_for(maker);
    return namespace_made ? std::optional<int>(status) : std::nullopt;
}

}  // namespace velk_test
