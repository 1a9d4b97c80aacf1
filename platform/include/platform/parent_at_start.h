#pragma once

#include <memory>

#include "platform/process.h"

namespace platform {

// The parent of this process as it was at start-up: the launcher that started it.
//
// main() notes its id before anything else runs, so that a launcher that ends while the
// helper starts up is still the process watched. A launcher already gone at that first look
// has left this process to a reaper (the parent is then init, pid 1, or a process outside
// its pid namespace, 0); one that goes between the look and the watch leaves the parent
// changed. Either way the watch reports the launcher as exited instead of watching the
// reaper for ever.

// Notes the parent's id. Opens nothing, so it may run before the standard descriptors are
// safe.
void note_parent_at_start();

// Takes the watch of the parent noted at start; once the standard descriptors are safe, so
// that the watch's descriptor cannot take one of them.
void watch_parent_at_start();

struct Parent_watch {
    int pid;
    std::unique_ptr<Process_watch> watch;
};

// The parent noted at start, with a watch of its own for the caller. In a process whose main
// noted none, the parent is noted and watched now.
Parent_watch parent_at_start();

}  // namespace platform
