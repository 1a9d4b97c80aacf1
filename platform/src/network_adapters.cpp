/*
 * Lists network adapters from the getifaddrs entries of the AF_PACKET family, turning each into a
 * Link_address with its name, hardware address and hardware type. describe_adapter then reads the
 * adapter's folder under the given sysfs root. It corrects the type, drops loopback links and
 * links whose address the kernel assigned at random, tells wireless from Ethernet and PPP, and
 * finds the bus of the underlying device. Only a failed getifaddrs gives nullopt; when no entry
 * qualifies, the result is an empty vector.
 */
#include "platform/network_adapters.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if_arp.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include "sysfs_attribute.h"

namespace platform {
namespace {

struct Free_interfaces {
    void operator()(ifaddrs* list) const { ::freeifaddrs(list); }
};

// Only Ethernet framing needs a look at the folder; PPP maps straight to its type, and every other
// hardware type maps to other.
Adapter_type adapter_type(const Link_address& link, const std::filesystem::path& folder) {
    switch (link.hardware_type) {
        case ARPHRD_ETHER: {
            std::error_code ignored;
            // Wireless adapters speak Ethernet framing to the kernel; their radio shows here.
            const bool wireless = std::filesystem::exists(folder / "wireless", ignored) ||
                                  std::filesystem::exists(folder / "phy80211", ignored);
            return wireless ? Adapter_type::wireless : Adapter_type::ethernet;
        }
        case ARPHRD_PPP:
            return Adapter_type::ppp;
        default:
            return Adapter_type::other;
    }
}

// Gives the last part of the device's subsystem link, so a link ending in bus/pci gives "pci"; it
// is empty when the link cannot be read.
std::string bus_of(const std::filesystem::path& device) {
    std::error_code error;
    const auto subsystem = std::filesystem::read_symlink(device / "subsystem", error);
    return error ? std::string() : subsystem.filename().string();
}

std::string device_bus(const std::filesystem::path& folder) {
    const std::filesystem::path device = folder / "device";
    std::string bus = bus_of(device);
    // A virtio device hangs under a parent device, and that parent's bus is the one reported.
    if (bus == "virtio") {
        bus = bus_of(device / "..");
    }
    return bus;
}

Link_address link_of(const ifaddrs& entry) {
    // This cast is valid only for AF_PACKET entries, which the caller filters for first.
    const auto& packet = *reinterpret_cast<const sockaddr_ll*>(entry.ifa_addr);
    // The reported length is capped at the size of the sll_addr array, so a larger sll_halen
    // cannot read past it.
    const std::size_t length = std::min<std::size_t>(packet.sll_halen, sizeof packet.sll_addr);
    return {.name = entry.ifa_name,
            .address = {packet.sll_addr, packet.sll_addr + length},
            .hardware_type = packet.sll_hatype};
}

}  // namespace

std::optional<Network_adapter> describe_adapter(const Link_address& link,
                                                const std::filesystem::path& sys_class_net) {
    const std::filesystem::path folder = sys_class_net / link.name;
    Link_address described = link;
    // An interface removed since the listing keeps the type that the packet family gave.
    if (const auto type = detail::read_sysfs_attribute(folder / "type")) {
        // A value that fails to parse leaves the hardware type that the packet entry gave.
        std::from_chars(type->data(), type->data() + type->size(), described.hardware_type);
    }
    // An address the kernel drew at random (traffic-shaping and dummy links) changes at every
    // boot and names no hardware; Windows lists no such adapter.
    constexpr const char* random_address = "1";
    // A missing addr_assign_type yields no value, which compares unequal to "1", so the adapter is
    // kept.
    if (described.hardware_type == ARPHRD_LOOPBACK ||
        detail::read_sysfs_attribute(folder / "addr_assign_type") == random_address) {
        return std::nullopt;
    }
    // The name and address come from the listing, while the type comes from the corrected copy.
    return Network_adapter{.name = link.name,
                           .address = link.address,
                           .type = adapter_type(described, folder),
                           .device_bus = device_bus(folder)};
}

std::optional<std::vector<Network_adapter>> network_adapters(
    const std::filesystem::path& sys_class_net) {
    ifaddrs* raw = nullptr;
    if (::getifaddrs(&raw) != 0) {
        return std::nullopt;
    }
    const std::unique_ptr<ifaddrs, Free_interfaces> list(raw);
    std::vector<Network_adapter> adapters;
    for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
        // Entries with no address, or with an IP family, carry no link-layer data and are passed
        // over.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET) {
            continue;
        }
        if (auto adapter = describe_adapter(link_of(*entry), sys_class_net)) {
            adapters.push_back(std::move(*adapter));
        }
    }
    return adapters;
}

}  // namespace platform
