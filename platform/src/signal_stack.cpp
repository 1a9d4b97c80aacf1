#include "platform/signal_stack.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace platform {
namespace {

// Room for a crash handler that writes a record with a backtrace.
constexpr std::size_t least_stack_size = 64 * 1024;

bool has_alternate_stack(const stack_t& stack) {
    return (stack.ss_flags & SS_DISABLE) == 0;
}

}  // namespace

Alternate_signal_stack::Alternate_signal_stack() {
    if (::sigaltstack(nullptr, &previous_) != 0) {
        return;
    }
    if (has_alternate_stack(previous_)) {
        in_place_ = true;
        return;
    }
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t stack_size = std::max<std::size_t>(least_stack_size, SIGSTKSZ);
    mapping_size_ = page + (stack_size + page - 1) / page * page;
    void* mapping =
        ::mmap(nullptr, mapping_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        return;
    }
    mapping_ = mapping;
    // A handler that overflows the alternate stack in turn faults on the guard page rather
    // than writing over whatever lies below.
    ::mprotect(mapping_, page, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(mapping_) + page;
    stack.ss_size = mapping_size_ - page;
    in_place_ = ::sigaltstack(&stack, nullptr) == 0;
}

Alternate_signal_stack::~Alternate_signal_stack() {
    if (mapping_ == nullptr) {
        return;
    }
    if (in_place_) {
        ::sigaltstack(&previous_, nullptr);
    }
    ::munmap(mapping_, mapping_size_);
}

}  // namespace platform
