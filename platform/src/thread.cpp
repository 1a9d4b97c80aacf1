#include "platform/thread.h"

#include <unistd.h>

namespace platform {

Thread_id current_thread_id() {
    return static_cast<Thread_id>(::gettid());
}

}  // namespace platform
