#include "identity/guid_section.h"

#include <atomic>
#include <cstring>
#include <thread>

#include "logging/log.h"

namespace omra_zast::common {
namespace {

constexpr std::size_t state_offset = 16;

}  // namespace

Guid_section::Guid_section() {
    const int error = memory_.create_or_open(u".KWGuid", false, size);
    if (error == 0) {
        block_ = static_cast<std::uint8_t*>(memory_.map(0, size));
    }
    if (block_ == nullptr) {
        VLOG(error,
             "[machine_guid]shared section .KWGuid unavailable (error %d), computing in "
             "this process",
             error);
        block_ = process_block();
    }
}

std::uint8_t* Guid_section::process_block() {
    alignas(std::uint32_t) static std::uint8_t block[size] = {};
    return block;
}

Machine_guid Guid_section::get(const std::function<Machine_guid()>& compute) {
    std::atomic_ref<std::uint32_t> state(*reinterpret_cast<std::uint32_t*>(block_ + state_offset));
    Machine_guid guid;
    std::uint32_t expected = not_computed;
    if (state.compare_exchange_strong(expected, being_computed)) {
        guid = compute();
        std::memcpy(block_, guid.data(), guid.size());
        state.store(ready);
        return guid;
    }
    while (state.load() == being_computed) {
        std::this_thread::yield();
    }
    std::memcpy(guid.data(), block_, guid.size());
    return guid;
}

}  // namespace omra_zast::common
