/*
 * Creates or opens a lock file under the runtime directory and holds an exclusive flock on it as a
 * cross-process mutex. The constructor only opens the file and stores any failure, which try_lock
 * rethrows on each call, so constructing does not throw for these. try_lock takes the lock without
 * blocking and remembers success, and closing the descriptor in the destructor releases it.
 */
#include "platform/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "owned_object.h"
#include "platform/runtime_dir.h"

namespace platform {
namespace {

Named_mutex_error lock_file_error(const std::filesystem::path& file, const std::string& why) {
    return Named_mutex_error("lock file " + file.string() + ": " + why);
}

}  // namespace

Named_mutex::Named_mutex(std::string_view name) {
    try {
        const std::filesystem::path file = object_path(std::string(name) + ".lock");
        const auto lock_file = detail::open_owned_object(
            [&](int flags, mode_t mode) {
                // O_NOFOLLOW makes the open fail if the path is a symbolic link.
                return ::open(file.c_str(), flags | O_RDWR | O_CLOEXEC | O_NOFOLLOW, mode);
            },
            true);
        fd_ = lock_file.fd;
        if (fd_ < 0) {
            // An ownership refusal, when given, takes precedence over the errno text.
            const std::string why = lock_file.refusal.empty()
                                        ? std::system_category().message(lock_file.error)
                                        : lock_file.refusal;
            failure_ = std::make_exception_ptr(lock_file_error(file, why));
        }
    } catch (const std::exception& error) {
        failure_ = std::make_exception_ptr(Named_mutex_error(error.what()));
    }
}

Named_mutex::~Named_mutex() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool Named_mutex::try_lock() {
    if (failure_) {
        std::rethrow_exception(failure_);
    }
    // Repeat calls return true without another flock.
    if (owned_) {
        return true;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        owned_ = true;
    } else if (errno != EWOULDBLOCK) {
        throw Named_mutex_error("lock file: " + std::system_category().message(errno));
    }
    return owned_;
}

}  // namespace platform
