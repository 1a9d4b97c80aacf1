#include "platform/parent_at_start.h"

#include <unistd.h>

#include <optional>

namespace platform {
namespace {

struct Start_parent {
    std::optional<int> pid;
    std::unique_ptr<Process_watch> watch;
};

// Process-wide: there is one start per process.
Start_parent& start_parent() {
    static Start_parent parent;
    return parent;
}

// Orphans go to init or to a subreaper; init shows as 1, or as 0 when it lies outside this
// process's pid namespace.
bool adopted_by_init(int parent) {
    return parent <= 1;
}

}  // namespace

void note_parent_at_start() {
    start_parent().pid = static_cast<int>(::getppid());
}

void watch_parent_at_start() {
    auto& parent = start_parent();
    if (!parent.pid) {
        note_parent_at_start();
    }
    const int pid = *parent.pid;
    parent.watch = std::make_unique<Process_watch>(adopted_by_init(pid) ? -1 : pid);
    // While the parent lives its id cannot be reused, so an unchanged parent after the pidfd
    // was taken means the pidfd is the launcher's.
    if (static_cast<int>(::getppid()) != pid) {
        parent.watch = std::make_unique<Process_watch>(-1);
    }
}

Parent_watch parent_at_start() {
    auto& parent = start_parent();
    if (!parent.watch) {
        watch_parent_at_start();
    }
    return {*parent.pid, parent.watch->duplicate()};
}

}  // namespace platform
