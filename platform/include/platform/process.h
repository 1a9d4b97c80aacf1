#pragma once

#include <memory>
#include <optional>

namespace platform {

int current_process_id();

// Ends the process at once with the exit code: no destructor of a static object runs and no
// stream is flushed.
[[noreturn]] void terminate_current_process(int exit_code);

// The parent's process id, read from /proc/<pid>/stat; nothing when it cannot be read.
std::optional<int> parent_process_id(int pid);

// Whether the process has ended, a process that has not been waited for yet included. A
// process this one cannot tell about (no pidfd) counts as running, so that callers that clean
// up after ended processes never take a live one's things.
bool process_has_ended(int pid);

// Watches a process through a pidfd taken at construction, so a reused pid cannot fool it.
class Process_watch {
public:
    explicit Process_watch(int pid);
    ~Process_watch();
    Process_watch(const Process_watch&) = delete;
    Process_watch& operator=(const Process_watch&) = delete;

    bool valid() const { return fd_ >= 0; }
    // Polls without waiting. A watch that could not be taken reports the process as gone.
    bool has_exited() const;
    // Readable once the process has ended, for a wait; -1 when the watch could not be taken.
    int fd() const { return fd_; }
    // Another watch of the same process, which lives on when this one goes.
    std::unique_ptr<Process_watch> duplicate() const;

private:
    Process_watch() = default;

    int fd_ = -1;
};

}  // namespace platform
