/*
 * Answers questions about processes through /proc and pidfds. parent_process_id parses
 * /proc/<pid>/stat. Process_watch holds a pidfd, which polls readable once the process has exited.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "platform/shared_memory.h"

namespace platform {

int current_process_id() {
    return ::getpid();
}

void terminate_current_process(int exit_code) {
    // _exit skips atexit handlers, so the shared-memory objects marked for removal at exit are
    // removed here instead.
    remove_shm_objects_marked_for_process_end();
    _exit(exit_code);
}

std::optional<int> parent_process_id(int pid) {
    std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
    // A process that does not exist gives an empty text, which has no ')' and so yields nullopt.
    const std::string stat(std::istreambuf_iterator<char>(stat_file), {});
    // "pid (comm) state ppid ...": comm is the program's own choice and may hold spaces and
    // parentheses, so the fields start after the last ')'.
    const auto comm_end = stat.rfind(')');
    if (comm_end == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(stat.substr(comm_end + 1));
    char state = 0;
    int parent = 0;
    if (!(fields >> state >> parent)) {
        return std::nullopt;
    }
    return parent;
}

bool process_has_ended(int pid) {
    // A pid of zero or below is never reported as ended.
    if (pid <= 0) {
        return false;
    }
    const Process_watch watch(pid);
    // When pidfd_open fails, only ESRCH (no such process) counts as ended.
    return watch.valid() ? watch.has_exited() : errno == ESRCH;
}

Process_watch::Process_watch(int pid) {
    if (pid > 0) {
        fd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    }
}

Process_watch::~Process_watch() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool Process_watch::has_exited() const {
    if (fd_ < 0) {
        // A watch without a pidfd reports that its process has exited.
        return true;
    }
    pollfd watch{fd_, POLLIN, 0};
    // A timeout of 0 makes poll return at once without waiting.
    return ::poll(&watch, 1, 0) > 0;
}

std::unique_ptr<Process_watch> Process_watch::duplicate() const {
    std::unique_ptr<Process_watch> copy(new Process_watch);
    if (fd_ >= 0) {
        // If the duplicate fails, the copy holds -1 and so reports an exit.
        copy->fd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    }
    return copy;
}

}  // namespace platform
