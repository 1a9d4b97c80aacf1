#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Adapter types as the IP helper reports them.
enum class Adapter_type : unsigned {
    other = 1,
    ethernet = 6,
    ppp = 23,
    wireless = 71,
};

// One network adapter, as the IP helper's adapter list gives it. The loopback is not listed,
// nor a link whose address the kernel drew at random, which would change at every boot.
struct Network_adapter {
    std::string name;
    std::vector<std::uint8_t> address;  // the hardware address, in its own length
    Adapter_type type = Adapter_type::other;
    // The bus that enumerated the adapter's device ("pci", "usb"...); empty for an adapter
    // with no device of its own (bridges, tunnels, virtual pairs). A virtio adapter counts as
    // on the bus of the virtio device's parent, as a guest sees its adapter as a PCI card.
    std::string device_bus;
};

// What the kernel's packet family tells of one link.
struct Link_address {
    std::string name;
    std::vector<std::uint8_t> address;
    unsigned short hardware_type = 0;  // ARPHRD_*
};

// The adapters in the kernel's interface order, described from `sys_class_net` (normally
// /sys/class/net); nothing when the system cannot list its interfaces.
std::optional<std::vector<Network_adapter>> network_adapters(
    const std::filesystem::path& sys_class_net = "/sys/class/net");

// Describes one link from its folder under `sys_class_net`; nothing for a link not listed.
std::optional<Network_adapter> describe_adapter(const Link_address& link,
                                                const std::filesystem::path& sys_class_net);

}  // namespace platform
