#pragma once

// A stack of its own for the calling thread's signal handlers. A thread that overflows its
// stack has none left for a handler, so without one a crash handler (installed with
// SA_ONSTACK) cannot run there and the crash leaves no record. Make one first thing in each
// thread the process starts, and keep it for as long as the thread runs.

#include <csignal>
#include <cstddef>

namespace platform {

class Alternate_signal_stack {
public:
    // A thread that has an alternate stack already (its creator's, a sanitizer's) keeps it.
    Alternate_signal_stack();
    // Gives the thread back what it had.
    ~Alternate_signal_stack();
    Alternate_signal_stack(const Alternate_signal_stack&) = delete;
    Alternate_signal_stack& operator=(const Alternate_signal_stack&) = delete;

    // Whether the thread's handlers now have a stack of their own, this one or an earlier one.
    bool in_place() const { return in_place_; }

private:
    void* mapping_ = nullptr;  // a guard page, then the stack
    std::size_t mapping_size_ = 0;
    stack_t previous_{};
    bool in_place_ = false;
};

}  // namespace platform
