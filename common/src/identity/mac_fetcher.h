#pragma once

// The adapter address that the machine GUID is derived from: the adapter that looks most like
// the machine's own wired card, so that plugging in a USB or virtual adapter does not change it.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/network_adapters.h"

namespace omra_zast::common {

using Mac_address = std::array<std::uint8_t, 6>;

// Given when no adapter has a non-zero address.
inline constexpr Mac_address fixed_mac_address{0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F};

class CMacFetcher {
public:
    explicit CMacFetcher(std::filesystem::path sys_class_net = "/sys/class/net");

    // Always yields an address.
    Mac_address fetch() const;

private:
    std::filesystem::path sys_class_net_;
};

// Lower is more preferred: 0 a wired card on the PCI bus, 1 a wireless card, 2 a wired card
// on another bus, 3 anything else.
int adapter_rank(const platform::Network_adapter& adapter);

// The first adapter with a non-zero address, replaced by a later Ethernet or PPP adapter of a
// strictly lower rank; the fixed address when none has one.
Mac_address preferred_adapter_address(
    const std::optional<std::vector<platform::Network_adapter>>& adapters);

}  // namespace omra_zast::common
