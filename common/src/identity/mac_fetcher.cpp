/*
 * Picks one hardware address from the adapter list. adapter_rank scores each adapter, and
 * preferred_adapter_address keeps the first non-zero address, letting only a later Ethernet or PPP
 * adapter of strictly better rank displace it.
 */
#include "identity/mac_fetcher.h"

#include <algorithm>

namespace omra_zast::common {
namespace {

constexpr int unranked = 3;

bool is_zero(const Mac_address& address) {
    return std::ranges::all_of(address, [](std::uint8_t byte) { return byte == 0; });
}

Mac_address first_six_bytes(const std::vector<std::uint8_t>& address) {
    Mac_address bytes{};
    // Shorter addresses are zero-padded and longer ones are cut to six bytes; a 4-byte address
    // leaves the last two bytes zero.
    std::copy_n(address.begin(), std::min(address.size(), bytes.size()), bytes.begin());
    return bytes;
}

bool may_replace(const platform::Network_adapter& adapter) {
    return adapter.type == platform::Adapter_type::ethernet ||
           adapter.type == platform::Adapter_type::ppp;
}

}  // namespace

CMacFetcher::CMacFetcher(std::filesystem::path sys_class_net)
    : sys_class_net_(std::move(sys_class_net)) {}

Mac_address CMacFetcher::fetch() const {
    return preferred_adapter_address(platform::network_adapters(sys_class_net_));
}

int adapter_rank(const platform::Network_adapter& adapter) {
    // An adapter with no bus recorded ranks last, whatever its type.
    if (adapter.device_bus.empty()) {
        return unranked;
    }
    switch (adapter.type) {
        case platform::Adapter_type::ethernet:
            return adapter.device_bus == "pci" ? 0 : 2;
        case platform::Adapter_type::wireless:
            return 1;
        default:
            return unranked;
    }
}

Mac_address preferred_adapter_address(
    const std::optional<std::vector<platform::Network_adapter>>& adapters) {
    Mac_address taken{};
    int taken_rank = unranked;
    for (const auto& adapter : adapters.value_or(std::vector<platform::Network_adapter>())) {
        const int rank = adapter_rank(adapter);
        // While the held address is all zero, any adapter replaces it, even one whose own address
        // is zero. Example: a USB wired card (rank 2) then a PCI wired card (rank 0) yields the
        // PCI address, while a wireless card first (rank 1) is kept over a later USB wired card.
        if (is_zero(taken) || (may_replace(adapter) && rank < taken_rank)) {
            taken = first_six_bytes(adapter.address);
            taken_rank = rank;
        }
    }
    // Linux has no NetBIOS to ask next.
    return is_zero(taken) ? fixed_mac_address : taken;
}

}  // namespace omra_zast::common
