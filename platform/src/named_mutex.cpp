#include "platform/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <system_error>

#include "platform/debug_output.h"
#include "platform/runtime_dir.h"

namespace platform {

Named_mutex::Named_mutex(std::string_view name) {
    // The mutex is taken before logging starts, so a failure is told on the debugger output.
    try {
        const std::filesystem::path file = object_path(std::string(name) + ".lock");
        fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) {
            output_debug_string("[platform] cannot open the lock file " + file.string() + ": " +
                                std::system_category().message(errno));
        }
    } catch (const std::exception& error) {
        output_debug_string(std::string("[platform] ") + error.what());
    }
}

Named_mutex::~Named_mutex() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool Named_mutex::try_lock() {
    if (fd_ >= 0 && !owned_) {
        owned_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    return owned_;
}

}  // namespace platform
