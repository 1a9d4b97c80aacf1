/*
 * Tests the machine id text: format_machine_id turns each address byte into two lowercase hex
 * characters, with a blank in front when the value has one digit, and formats every byte however
 * long the address. machine_id_from takes the first listed adapter rather than the preferred one,
 * answers empty without adapters, and machine_id must give the same text on repeated calls in one
 * process.
 */
#include <gtest/gtest.h>

#include <vector>

#include "identity/machine_id.h"

namespace omra_zast::common {
namespace {

TEST(MachineIdTest, EachByteIsTwoCharactersWithABlankBeforeASingleDigit) {
    struct Case {
        std::vector<std::uint8_t> address;
        const char* id;
    };
    for (const Case& c : {
             // Example: 0x0C becomes " c" and 0x1A becomes "1a"; the eight-byte case gives sixteen
             // characters, and an empty address gives empty text.
             Case{{0x00, 0x1A, 0x2B, 0x0C, 0x4D, 0x5E}, " 01a2b c4d5e"},
             Case{{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, " 0 0 0 0 0 0"},
             Case{{0xF0, 0x0F, 0x10, 0xFF, 0x09, 0xAB}, "f0 f10ff 9ab"},
             Case{{0x02, 0x42, 0xac, 0x11, 0x00, 0x02, 0x00, 0x01}, " 242ac11 0 2 0 1"},
             Case{{}, ""},
         }) {
        EXPECT_EQ(format_machine_id(c.address), c.id);
    }
}

TEST(MachineIdTest, TheFirstAdapterListedGivesTheId) {
    const std::vector<platform::Network_adapter> adapters{
        {.name = "veth0",
         .address = {0x0a, 0, 0, 0, 0, 1},
         .type = platform::Adapter_type::ethernet,
         .device_bus = ""},
        {.name = "enp3s0",
         .address = {0x3c, 0x7c, 0x3f, 0x01, 0x02, 0x03},
         .type = platform::Adapter_type::ethernet,
         .device_bus = "pci"},
    };
    // veth0 is listed first and wins over the PCI card, giving " a 0 0 0 0 1".
    EXPECT_EQ(machine_id_from(adapters), " a 0 0 0 0 1");
}

TEST(MachineIdTest, NoAdapterGivesAnEmptyId) {
    EXPECT_EQ(machine_id_from(std::vector<platform::Network_adapter>()), "");
    EXPECT_EQ(machine_id_from(std::nullopt), "");
}

TEST(MachineIdTest, TheProcessKeepsTheIdItFound) {
    const std::string first = machine_id();
    if (first.empty()) {
        GTEST_SKIP() << "this machine lists no network adapter";
    }
    EXPECT_EQ(machine_id(), first);
    // Two characters per byte always give an even length.
    EXPECT_EQ(first.size() % 2, 0u);
}

}  // namespace
}  // namespace omra_zast::common
