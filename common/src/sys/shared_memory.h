#pragma once

// A named shared-memory block that another process (the game's component) opens by the same
// name. Used from one thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shared_memory.h"

namespace omra_zast::common {

class Shared_memory {
public:
    // Returned by create_or_open when a mapping is already held.
    static constexpr int error_already_exists = 183;

    Shared_memory();
    ~Shared_memory();
    Shared_memory(const Shared_memory&) = delete;
    Shared_memory& operator=(const Shared_memory&) = delete;

    // Creates the block (joining one that another process of this user created) or, with
    // open_existing, opens an existing one. Returns 0 or a system error code. A block of that
    // name that belongs to another user or is not private to us (mode 0600) is refused with
    // an ERROR line.
    int create_or_open(const std::u16string& name, bool open_existing, std::uint32_t size);

    // Maps `length` bytes from any `offset`; nullptr on failure.
    void* map(std::uint64_t offset, std::size_t length);
    // Unmaps a view by the address that map returned; an unknown address is ignored.
    void unmap(void* address);

    // The name goes when this process ends, as a Windows mapping's does with its last handle;
    // for blocks that only this process's lifetime gives meaning to.
    void remove_name_at_process_end();
    // The name goes when the last process that asked this of the block ends, a killed one
    // included, as a Windows section's name goes with the last process that has it.
    bool remove_name_with_last_user();

    // Blocks named prefix + process id + suffix outlive a process that was killed: those of
    // this user whose process has ended go, with a NOTICE line when there were any. For a
    // process that makes its own block of that kind, before it does.
    static void remove_blocks_of_ended_processes(std::u16string_view prefix,
                                                 std::u16string_view suffix);

    bool valid() const { return mapping_.valid(); }
    const std::u16string& name() const { return name_; }
    // The size asked of the last create_or_open; 0 while there is no mapping.
    std::uint32_t size() const { return size_; }
    // Unmaps every view and releases the mapping.
    void close();

private:
    struct View {
        void* address;  // what the caller was given
        void* base;     // where the view starts, on a granularity boundary
        std::size_t length;
    };

    std::u16string name_;
    platform::Shm_object mapping_;
    std::size_t granularity_;
    std::uint32_t size_ = 0;
    std::vector<View> views_;
};

}  // namespace omra_zast::common
