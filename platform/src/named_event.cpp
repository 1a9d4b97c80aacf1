#include "platform/named_event.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <string>

#include "owned_object.h"
#include "platform/runtime_dir.h"

namespace platform {
namespace {

timespec monotonic_deadline(std::uint32_t timeout_ms) {
    timespec deadline{};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeout_ms / 1000;
    deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1'000'000;
    if (deadline.tv_nsec >= 1'000'000'000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1'000'000'000;
    }
    return deadline;
}

// Where the C library keeps a named semaphore: "/dev/shm/sem." and the name after its '/'.
std::string semaphore_file(const std::string& ipc) {
    return "/dev/shm/sem." + ipc.substr(1);
}

// A semaphore that exists already is ours only when its file is a file of this user with
// mode 0600; since /dev/shm is sticky, nobody else can put another in its place afterwards.
sem_t* open_owned_semaphore(const std::string& ipc) {
    sem_t* semaphore = ::sem_open(ipc.c_str(), O_CREAT | O_EXCL, 0600, 0);
    if (semaphore != SEM_FAILED || errno != EEXIST) {
        return semaphore;
    }
    struct stat status {};
    if (::lstat(semaphore_file(ipc).c_str(), &status) != 0 || detail::ownership_refusal(status)) {
        return SEM_FAILED;
    }
    return ::sem_open(ipc.c_str(), 0);
}

}  // namespace

struct Named_event::Impl {
    std::string name;
    sem_t* semaphore;
};

bool set_existing_named_event(std::string_view name) {
    sem_t* semaphore = ::sem_open(ipc_name(name).c_str(), 0);
    if (semaphore == SEM_FAILED) {
        return false;
    }
    const bool set = ::sem_post(semaphore) == 0;
    ::sem_close(semaphore);
    return set;
}

Named_event::Named_event(std::string_view name) : impl_(nullptr) {
    std::string ipc = ipc_name(name);
    sem_t* semaphore = open_owned_semaphore(ipc);
    if (semaphore != SEM_FAILED) {
        impl_ = new Impl{std::move(ipc), semaphore};
    }
}

Named_event::~Named_event() {
    if (impl_ != nullptr) {
        ::sem_close(impl_->semaphore);
        ::sem_unlink(impl_->name.c_str());
        delete impl_;
    }
}

bool Named_event::valid() const {
    return impl_ != nullptr;
}

bool Named_event::wait(std::uint32_t timeout_ms) {
    if (impl_ == nullptr) {
        return false;
    }
    const timespec deadline = monotonic_deadline(timeout_ms);
    int result;
    while ((result = ::sem_clockwait(impl_->semaphore, CLOCK_MONOTONIC, &deadline)) != 0 &&
           errno == EINTR) {
    }
    if (result != 0) {
        return false;
    }
    // Sets that arrived together wake the waiter once, as an auto-reset event does.
    while (::sem_trywait(impl_->semaphore) == 0) {
    }
    return true;
}

}  // namespace platform
