#pragma once

// The shared section ".KWGuid": the machine GUID and a state word, shared by every process of
// the helper until the next boot, so that one caller of one process derives the GUID and
// every other caller reads it.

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
    static constexpr std::size_t size = 20;

    // Joins the section, or makes it. When shared memory refuses (an object of that name that
    // is not ours, no /dev/shm), a block of this process stands in: the GUID is still derived
    // once per process.
    Guid_section();
    Guid_section(const Guid_section&) = delete;
    Guid_section& operator=(const Guid_section&) = delete;

    // The GUID, computed by the first caller of all; the others yield the processor until it
    // is ready.
    Machine_guid get(const std::function<Machine_guid()>& compute);

    bool is_shared() const { return block_ != process_block(); }

private:
    static std::uint8_t* process_block();

    Shared_memory memory_;
    std::uint8_t* block_ = nullptr;
};

}  // namespace omra_zast::common
