/*
 * Builds a hex id from the first listed adapter's address and caches it per process under a mutex.
 * An empty result is not cached, so each later call reads the adapters again.
 */
#include "identity/machine_id.h"

#include <fmt/format.h>

#include <mutex>

#include "logging/log.h"

namespace omra_zast::common {

std::string format_machine_id(std::span<const std::uint8_t> address) {
    std::string id;
    for (const std::uint8_t byte : address) {
        // Each byte appends exactly two characters: 0x1f gives "1f" and 0x05 gives " 5".
        fmt::format_to(std::back_inserter(id), "{:2x}", byte);
    }
    return id;
}

std::string machine_id_from(const std::optional<std::vector<platform::Network_adapter>>& adapters) {
    if (!adapters) {
        return {};
    }
    if (adapters->empty()) {
        VLOG(error, "GetAdaptersInfo result is NULL!");
        return {};
    }
    return format_machine_id(adapters->front().address);
}

std::string machine_id() {
    static std::mutex mutex;
    static std::string cached;
    const std::lock_guard lock(mutex);
    if (cached.empty()) {
        cached = machine_id_from(platform::network_adapters());
    }
    return cached;
}

}  // namespace omra_zast::common
