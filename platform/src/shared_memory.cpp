#include "platform/shared_memory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "owned_object.h"
#include "platform/owned_fd.h"
#include "platform/process.h"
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

// Where shm_open keeps its objects on Linux.
constexpr char shm_directory[] = "/dev/shm";
// A process id has at most ten digits.
constexpr std::size_t longest_pid_text = 10;

// An object whose name goes with its last user, and this process's hold on it: a shared lock
// on a descriptor of its own, which lives until the process ends. A child made by fork shares
// the parent's lock, so the hold counts only for the process that took it.
struct Held_name {
    std::string ipc_name;
    Owned_fd hold;
    int holder = 0;

    bool taken_here() const { return holder == ::getpid(); }
};

struct Names_to_remove {
    std::mutex mutex;
    std::vector<std::string> ipc_names;
    std::vector<Held_name> held;
};

// Never destroyed: the exit handler that reads it runs after static destructors may have.
Names_to_remove& names_to_remove() {
    static auto* names = new Names_to_remove;
    return *names;
}

void remove_at_process_end() {
    static const bool handler_installed = [] {
        return std::atexit(remove_shm_objects_marked_for_process_end) == 0;
    }();
    (void)handler_installed;
}

bool is_our_object(const std::filesystem::path& file) {
    struct stat status {};
    return ::lstat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           status.st_uid == ::geteuid();
}

}  // namespace

bool Shm_object::remove_name_with_last_user(std::string_view name) {
    if (fd_ < 0) {
        return false;
    }
    auto& names = names_to_remove();
    const std::lock_guard lock(names.mutex);
    std::string ipc = ipc_name(name);
    if (std::ranges::any_of(names.held, [&](const Held_name& held) {
            return held.ipc_name == ipc && held.taken_here();
        })) {
        return true;
    }
    // Never waits: a lock it cannot share belongs to a process that is removing the name.
    Owned_fd hold(::fcntl(fd_, F_DUPFD_CLOEXEC, 0));
    if (!hold.valid() || ::flock(hold.get(), LOCK_SH | LOCK_NB) != 0) {
        return false;
    }
    remove_at_process_end();
    names.held.push_back({std::move(ipc), std::move(hold), ::getpid()});
    return true;
}

void remove_shm_object_at_process_end(std::string_view name) {
    remove_at_process_end();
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
    // Taking the lock alone tells that no other user holds it.
    for (const Held_name& held : names.held) {
        if (held.taken_here() && ::flock(held.hold.get(), LOCK_EX | LOCK_NB) == 0)
            ::shm_unlink(held.ipc_name.c_str());
    }
    names.held.clear();
}

std::optional<int> pid_in_name(std::string_view entry,
                               std::string_view head,
                               std::string_view tail) {
    if (entry.size() <= head.size() + tail.size() || !entry.starts_with(head) ||
        !entry.ends_with(tail)) {
        return std::nullopt;
    }
    const std::string_view digits =
        entry.substr(head.size(), entry.size() - head.size() - tail.size());
    int pid = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    // Our names write the id without leading zeros: "0042" names no process of ours.
    if (digits.size() > longest_pid_text || digits.front() == '0' || error != std::errc() ||
        end != digits.data() + digits.size() || pid <= 0) {
        return std::nullopt;
    }
    return pid;
}

int remove_shm_objects_of_ended_processes(std::string_view prefix, std::string_view suffix) {
    // Our names as shm_open sees them, with a process id of "0" for a pattern.
    const std::string pattern = ipc_name(std::string(prefix) + "0" + std::string(suffix)).substr(1);
    const std::string_view head = std::string_view(pattern).substr(0, prefix.size());
    const std::string_view tail = std::string_view(pattern).substr(prefix.size() + 1);
    int removed = 0;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(shm_directory, error)) {
        const std::string entry = item.path().filename().string();
        const std::optional<int> pid = pid_in_name(entry, head, tail);
        if (pid && *pid != ::getpid() && is_our_object(item.path()) && process_has_ended(*pid) &&
            ::shm_unlink(("/" + entry).c_str()) == 0) {
            ++removed;
        }
    }
    return removed;
}

}  // namespace platform
