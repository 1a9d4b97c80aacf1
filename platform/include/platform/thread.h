#pragma once

#include <cstdint>

namespace platform {

using Thread_id = std::int32_t;  // the kernel's thread id (gettid), as written in logs

Thread_id current_thread_id();

}  // namespace platform
