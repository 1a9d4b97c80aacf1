/*
 * Tests how the machine's address is picked: adapter_rank scores 0 for a wired PCI card, 1 for
 * wireless PCI, 2 for wired USB and 3 for anything else. preferred_adapter_address takes the first
 * adapter that has an address and replaces it only with a later ethernet or ppp adapter of
 * strictly lower rank. When no adapter has a usable address it answers fixed_mac_address, and an
 * address longer than six bytes is cut to its first six.
 */
#include <gtest/gtest.h>

#include <vector>

#include "identity/mac_fetcher.h"

namespace omra_zast::common {
namespace {

using platform::Adapter_type;
using platform::Network_adapter;

// The address ends in last, so the chosen address's final byte names the winning adapter in each
// case.
Network_adapter adapter(std::uint8_t last, Adapter_type type, const char* bus) {
    return {.name = "if" + std::to_string(last),
            .address = {0x02, 0, 0, 0, 0, last},
            .type = type,
            .device_bus = bus};
}

TEST(MacFetcherTest, RanksFollowHowMuchAnAdapterLooksLikeTheMachinesOwnCard) {
    EXPECT_EQ(adapter_rank(adapter(1, Adapter_type::ethernet, "pci")), 0);
    EXPECT_EQ(adapter_rank(adapter(1, Adapter_type::wireless, "pci")), 1);
    EXPECT_EQ(adapter_rank(adapter(1, Adapter_type::ethernet, "usb")), 2);
    // An empty bus ranks 3 even for ethernet, and ppp or other types rank 3 whatever their bus.
    EXPECT_EQ(adapter_rank(adapter(1, Adapter_type::ethernet, "")), 3);
    EXPECT_EQ(adapter_rank(adapter(1, Adapter_type::ppp, "")), 3);
    EXPECT_EQ(adapter_rank(adapter(1, Adapter_type::other, "pci")), 3);
}

TEST(MacFetcherTest, ChoosesTheFirstAdapterUnlessABetterEthernetOrPppOneFollows) {
    struct Case {
        const char* what;
        std::vector<Network_adapter> adapters;
        std::uint8_t chosen;
    };
    // An all-zero address counts as no address, so this adapter is passed over even though it
    // comes first.
    const Network_adapter zero{
        .name = "tun0", .address = {}, .type = Adapter_type::other, .device_bus = ""};
    for (const Case& c : {
             Case{"a virtual bridge gives way to the PCI card",
                  {adapter(1, Adapter_type::ethernet, ""),
                   adapter(2, Adapter_type::ethernet, "pci")},
                  2},
             Case{"a wireless card does not replace, whatever its rank",
                  {adapter(1, Adapter_type::ethernet, ""),
                   adapter(2, Adapter_type::wireless, "pci")},
                  1},
             Case{"an equal rank does not replace",
                  {adapter(1, Adapter_type::ethernet, "pci"),
                   adapter(2, Adapter_type::ethernet, "pci")},
                  1},
             Case{"the first is taken whatever its type",
                  {adapter(1, Adapter_type::wireless, "pci"),
                   adapter(2, Adapter_type::ethernet, "usb")},
                  1},
             Case{"a wired PCI card replaces a wireless one, a USB card does not",
                  {adapter(1, Adapter_type::wireless, "pci"),
                   adapter(2, Adapter_type::ethernet, "usb"),
                   adapter(3, Adapter_type::ethernet, "pci")},
                  3},
             Case{"an adapter without an address is not taken",
                  {zero, adapter(2, Adapter_type::other, "")},
                  2},
         }) {
        // Example from the fifth case: wireless PCI (rank 1) is taken first, USB ethernet (rank 2)
        // does not beat it, and PCI ethernet (rank 0) does, so the answer ends in 3.
        const Mac_address address = preferred_adapter_address(c.adapters);
        EXPECT_EQ(address, (Mac_address{0x02, 0, 0, 0, 0, c.chosen})) << c.what;
    }
}

TEST(MacFetcherTest, WithoutAnAdapterTheFixedAddressStandsIn) {
    // An empty list and a list that could not be read both fall back to the fixed address.
    EXPECT_EQ(preferred_adapter_address(std::vector<Network_adapter>()), fixed_mac_address);
    EXPECT_EQ(preferred_adapter_address(std::nullopt), fixed_mac_address);
    const Network_adapter zero{.name = "tun0",
                               .address = {0, 0, 0, 0, 0, 0},
                               .type = Adapter_type::other,
                               .device_bus = ""};
    EXPECT_EQ(preferred_adapter_address(std::vector{zero}), fixed_mac_address);
}

TEST(MacFetcherTest, ALongAddressGivesItsFirstSixBytes) {
    const Network_adapter infiniband{.name = "ib0",
                                     .address = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
                                     .type = Adapter_type::other,
                                     .device_bus = ""};
    // The first six of the ten bytes are kept and the rest dropped.
    EXPECT_EQ(preferred_adapter_address(std::vector{infiniband}), (Mac_address{1, 2, 3, 4, 5, 6}));
}

}  // namespace
}  // namespace omra_zast::common
