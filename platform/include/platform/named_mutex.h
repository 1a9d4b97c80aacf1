#pragma once

#include <string>
#include <string_view>

namespace platform {

// A named mutex between processes: flock on "<runtime dir>/<name>.lock". The kernel
// releases it when the holder ends, as Windows releases an abandoned mutex.
class Named_mutex {
public:
    explicit Named_mutex(std::string_view name);
    ~Named_mutex();
    Named_mutex(const Named_mutex&) = delete;
    Named_mutex& operator=(const Named_mutex&) = delete;

    // Takes the lock without waiting. True when this object holds it now.
    bool try_lock();
    bool valid() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    bool owned_ = false;
};

}  // namespace platform
