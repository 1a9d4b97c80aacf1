#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

// The lock could not be taken for a reason other than another holder.
class Named_mutex_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A named mutex between processes: flock on "<runtime dir>/<name>.lock". The kernel
// releases it when the holder ends, as Windows releases an abandoned mutex. The lock file is
// created exclusively with mode 0600; one that exists is used only when it is a regular file
// of this user with mode 0600, since a lock file of someone else's could hold the helper off.
class Named_mutex {
public:
    // Never throws: a lock file that cannot be opened or is refused is told by try_lock.
    explicit Named_mutex(std::string_view name);
    ~Named_mutex();
    Named_mutex(const Named_mutex&) = delete;
    Named_mutex& operator=(const Named_mutex&) = delete;

    // Takes the lock without waiting. True when this object holds it now, false when another
    // holder has it. Any other failure (no runtime directory, a lock file that cannot be
    // opened or is refused, a failing flock) throws Named_mutex_error, since it says nothing
    // about whether another copy runs.
    bool try_lock();
    bool valid() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    bool owned_ = false;
    std::exception_ptr failure_;
};

}  // namespace platform
