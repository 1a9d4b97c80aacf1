#include "platform/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "owned_object.h"
#include "platform/runtime_dir.h"

namespace platform {

Shm_object::~Shm_object() {
    close();
}

int Shm_object::create_or_open(std::string_view name, bool open_existing, std::size_t size) {
    if (fd_ >= 0) {
        return EEXIST;
    }
    const std::string ipc = ipc_name(name);
    auto object = detail::open_owned_object(
        [&](int flags, mode_t mode) {
            return ::shm_open(ipc.c_str(), flags | O_RDWR | O_CLOEXEC, mode);
        },
        !open_existing);
    refusal_ = std::move(object.refusal);
    if (object.fd < 0) {
        return object.error;
    }
    if (!open_existing) {
        // posix_fallocate only ever grows the object, so an object that another process made
        // bigger keeps its size, also when both size it at the same time; and a full /dev/shm
        // is told here rather than by SIGBUS on first use.
        if (const int error = ::posix_fallocate(object.fd, 0, static_cast<off_t>(size));
            error != 0) {
            ::close(object.fd);
            return error;
        }
    }
    fd_ = object.fd;
    return 0;
}

void Shm_object::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void* Shm_object::map(std::uint64_t offset, std::size_t length) {
    struct stat status {};
    if (fd_ < 0 || length == 0 || ::fstat(fd_, &status) != 0) {
        return nullptr;
    }
    // A view beyond the object's end would fault on first touch; Windows refuses it.
    const auto object_size = static_cast<std::uint64_t>(status.st_size);
    if (offset > object_size || length > object_size - offset) {
        return nullptr;
    }
    void* view = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_,
                        static_cast<off_t>(offset));
    return view == MAP_FAILED ? nullptr : view;
}

void Shm_object::unmap(void* base, std::size_t length) {
    if (base != nullptr) {
        ::munmap(base, length);
    }
}

std::size_t allocation_granularity() {
    return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

int remove_shm_object(std::string_view name) {
    return ::shm_unlink(ipc_name(name).c_str()) == 0 ? 0 : errno;
}

namespace {

struct Names_to_remove {
    std::mutex mutex;
    std::vector<std::string> ipc_names;
};

// Never destroyed: the exit handler that reads it runs after static destructors may have.
Names_to_remove& names_to_remove() {
    static auto* names = new Names_to_remove;
    return *names;
}

}  // namespace

void remove_shm_object_at_process_end(std::string_view name) {
    static const bool handler_installed = [] {
        return std::atexit(remove_shm_objects_marked_for_process_end) == 0;
    }();
    (void)handler_installed;
    auto& names = names_to_remove();
    const std::lock_guard lock(names.mutex);
    names.ipc_names.push_back(ipc_name(name));
}

void remove_shm_objects_marked_for_process_end() {
    auto& names = names_to_remove();
    const std::lock_guard lock(names.mutex);
    for (const std::string& ipc : names.ipc_names)
        ::shm_unlink(ipc.c_str());
    names.ipc_names.clear();
}

}  // namespace platform
