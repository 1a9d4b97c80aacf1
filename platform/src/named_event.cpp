#include "platform/named_event.h"

#include <fcntl.h>
#include <semaphore.h>
#include <time.h>

#include <cerrno>
#include <string>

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
    sem_t* semaphore = ::sem_open(ipc.c_str(), O_CREAT, 0600, 0);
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
