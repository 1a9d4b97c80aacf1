#pragma once

#include <cstdint>
#include <functional>

namespace platform {

using Thread_id = std::int32_t;  // the kernel's thread id (gettid), as written in logs

Thread_id current_thread_id();

// Runs `work` on a thread of its own, pinned to the first processor the process may use at
// the lowest priority (nice 19), and waits for it: heavy work that must not compete with the
// rest of the machine. The caller's own priority and processor mask stay as they are: lowering
// them in place would need a privilege to undo. Pinning and priority are best effort; the work
// runs either way. Exceptions of `work` reach the caller.
void run_pinned_at_lowest_priority(const std::function<void()>& work);

}  // namespace platform
