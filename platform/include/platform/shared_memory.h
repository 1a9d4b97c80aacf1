#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Named shared memory in POSIX shm. Views are mapped read-write. Another local user could
// create an object under our name first, to read what we put there or to shrink it under us;
// so an object is created exclusively with mode 0600, and one that exists is used only when it
// belongs to this user and has mode 0600.
class Shm_object {
public:
    Shm_object() = default;
    ~Shm_object();
    Shm_object(const Shm_object&) = delete;
    Shm_object& operator=(const Shm_object&) = delete;

    // Creates the object (or opens one that another process of this user created) and sizes
    // it to at least `size` bytes; with open_existing, only opens. Returns 0 or an errno
    // value; EACCES with a refusal when an existing object was not ours to use.
    int create_or_open(std::string_view name, bool open_existing, std::size_t size);
    bool valid() const { return fd_ >= 0; }
    // Why the last create_or_open refused an existing object; empty when it did not.
    const std::string& refusal() const { return refusal_; }
    void close();

    // Maps `length` bytes from `offset`, which must be a multiple of allocation_granularity().
    // Returns nullptr on failure.
    void* map(std::uint64_t offset, std::size_t length);
    static void unmap(void* base, std::size_t length);

    // The name goes when the last process that asked this of the object ends, as a Windows
    // section's does with the last process that has it: each such process holds a shared lock
    // on the object until it ends (a killed one too), and the one that ends finding no other
    // lock removes the name. At a normal exit and by terminate_current_process. False when
    // the object is not open, or the name is going already.
    bool remove_name_with_last_user(std::string_view name);

private:
    int fd_ = -1;
    std::string refusal_;
};

// The page size.
std::size_t allocation_granularity();

// Removes the object's name, as a Windows mapping loses it with its last handle: processes
// that have it mapped keep their views. Returns 0 or an errno value.
int remove_shm_object(std::string_view name);

// Windows drops a mapping's name with the process that held it; POSIX keeps the name until
// someone removes it. Names given here are removed when the process ends: at a normal exit,
// and by terminate_current_process, which skips the exit handlers.
void remove_shm_object_at_process_end(std::string_view name);
void remove_shm_objects_marked_for_process_end();

// Names that hold a process id, prefix + pid + suffix, outlive a process that was killed. Removes
// this user's objects of our namespace so named whose process has ended; the objects stay with
// whoever still has them mapped. Returns how many names went.
int remove_shm_objects_of_ended_processes(std::string_view prefix, std::string_view suffix);

// The process id in a shared-memory file name `entry` made of head + decimal digits + tail, as
// the names above are; nothing for any other name (anyone may make files in the folder).
std::optional<int> pid_in_name(std::string_view entry,
                               std::string_view head,
                               std::string_view tail);

}  // namespace platform
