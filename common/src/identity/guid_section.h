#pragma once

// The shared section ".KWGuid": the machine GUID, a state word and the process computing it,
// shared by the helper's processes, so that one caller of one process derives the GUID and
// every other caller reads it. The name goes with the last process that has the section.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "identity/machine_guid.h"
#include "sys/shared_memory.h"

namespace omra_zast::common {

class Guid_section {
public:
    static constexpr std::uint32_t not_computed = 0;
    static constexpr std::uint32_t being_computed = 255;
    static constexpr std::uint32_t ready = 1;
    // The GUID, the state word, and the id of the process that set "being computed".
    static constexpr std::size_t size = 24;
    // How long a caller waits for a computing process that is still there before it derives
    // the GUID itself: that process may be stuck, or its id taken by another.
    static constexpr std::chrono::milliseconds default_longest_wait{10'000};

    // Joins the section, or makes it. When shared memory refuses (an object of that name that
    // is not ours, no /dev/shm), a block of this process stands in: the GUID is still derived
    // once per process.
    explicit Guid_section(std::chrono::milliseconds longest_wait = default_longest_wait);
    Guid_section(const Guid_section&) = delete;
    Guid_section& operator=(const Guid_section&) = delete;

    // The GUID, computed by the first caller of all. The others wait for it, sleeping; one of
    // them takes the work over when the computing process has ended without finishing it.
    Machine_guid get(const std::function<Machine_guid()>& compute);

    bool is_shared() const { return block_ != process_block(); }

private:
    static std::uint8_t* process_block();

    Machine_guid publish(const Machine_guid& guid);
    Machine_guid stored() const;

    Shared_memory memory_;
    std::uint8_t* block_ = nullptr;
    std::chrono::milliseconds longest_wait_;
};

}  // namespace omra_zast::common
