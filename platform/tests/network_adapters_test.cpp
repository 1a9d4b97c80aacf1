/*
 * Tests describe_adapter, which classifies one link from its folder under a class/net tree, and
 * network_adapters, which lists the running system's links. Fake_sys builds a temporary tree in
 * the sysfs layout. Each test then controls the type file, the device and subsystem links, the
 * wireless folder and addr_assign_type, and hands the fake class/net path to describe_adapter. The
 * link helper gives every link the same hardware address, so results can be compared with it.
 */
#include "platform/network_adapters.h"

#include <gtest/gtest.h>
#include <net/if_arp.h>

#include <fstream>

#include "test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// A fake /sys tree: class/net/<name> folders whose device links point into devices/.
class Fake_sys {
public:
    // Every interface folder lives under this path, which is what describe_adapter is handed.
    fs::path net() const { return dir_.path() / "class" / "net"; }

    // Writes the ARPHRD number as text with a trailing newline, the way the kernel's type file
    // reads.
    void add_link(const std::string& name, int type) {
        fs::create_directories(net() / name);
        std::ofstream(net() / name / "type") << type << "\n";
    }
    // Makes devices/<device_path> and points its subsystem link at bus/<bus>, so the bus can be
    // read from where the link points.
    void set_bus(const std::string& device_path, const std::string& bus) {
        const fs::path device = dir_.path() / "devices" / device_path;
        fs::create_directories(device);
        fs::create_directories(dir_.path() / "bus" / bus);
        fs::create_directory_symlink(dir_.path() / "bus" / bus, device / "subsystem");
    }
    // add_link must run first, because the device link is made inside the interface folder and the
    // symlink call does not create parents.
    void add_device(const std::string& name,
                    const std::string& device_path,
                    const std::string& bus) {
        set_bus(device_path, bus);
        fs::create_directory_symlink(dir_.path() / "devices" / device_path,
                                     net() / name / "device");
    }
    // Both ethernet and wireless links have ARPHRD_ETHER; the wireless subfolder is what sets them
    // apart.
    void add_radio(const std::string& name) { fs::create_directories(net() / name / "wireless"); }

private:
    testing::Temp_dir dir_;
};

// hardware_type 0 means the result rests on the type file unless a test sets it.
Link_address link(const std::string& name) {
    return {.name = name, .address = {0x00, 0x1a, 0x2b, 0x0c, 0x4d, 0x5e}, .hardware_type = 0};
}

TEST(NetworkAdaptersTest, TypeAndBusComeFromTheInterfaceFolder) {
    Fake_sys sys;
    sys.add_link("enp3s0", ARPHRD_ETHER);
    sys.add_device("enp3s0", "pci0000:00/0000:00:03.0", "pci");
    sys.add_link("wlan0", ARPHRD_ETHER);
    sys.add_device("wlan0", "pci0000:00/usb1/1-1", "usb");
    sys.add_radio("wlan0");
    // ppp0 and tun0 get no device link, so their expected bus is empty.
    sys.add_link("ppp0", ARPHRD_PPP);
    sys.add_link("tun0", ARPHRD_NONE);
    struct Case {
        const char* name;
        Adapter_type type;
        const char* bus;
    };
    for (const Case& c :
         {Case{"enp3s0", Adapter_type::ethernet, "pci"},
          Case{"wlan0", Adapter_type::wireless, "usb"}, Case{"ppp0", Adapter_type::ppp, ""},
          Case{"tun0", Adapter_type::other, ""}}) {
        const auto adapter = describe_adapter(link(c.name), sys.net());
        ASSERT_TRUE(adapter) << c.name;
        EXPECT_EQ(adapter->type, c.type) << c.name;
        EXPECT_EQ(adapter->device_bus, c.bus) << c.name;
        EXPECT_EQ(adapter->address, link(c.name).address) << c.name;
    }
}

TEST(NetworkAdaptersTest, AVirtioAdapterIsOnItsParentsBus) {
    Fake_sys sys;
    sys.add_link("ens3", ARPHRD_ETHER);
    // The virtio device sits inside a PCI device folder; its own bus is virtio, but the expected
    // bus is the parent's pci.
    sys.add_device("ens3", "pci0000:00/0000:00:03.0/virtio0", "virtio");
    sys.set_bus("pci0000:00/0000:00:03.0", "pci");
    EXPECT_EQ(describe_adapter(link("ens3"), sys.net())->device_bus, "pci");
}

TEST(NetworkAdaptersTest, TheLoopbackIsNotAnAdapter) {
    Fake_sys sys;
    sys.add_link("lo", ARPHRD_LOOPBACK);
    EXPECT_FALSE(describe_adapter(link("lo"), sys.net()));
}

TEST(NetworkAdaptersTest, ALinkWithARandomAddressIsNotAnAdapter) {
    Fake_sys sys;
    sys.add_link("ifb0", ARPHRD_ETHER);
    // addr_assign_type 1 on ifb0 gets it refused, while 0 on eth0 is accepted.
    std::ofstream(sys.net() / "ifb0" / "addr_assign_type") << "1\n";
    sys.add_link("eth0", ARPHRD_ETHER);
    std::ofstream(sys.net() / "eth0" / "addr_assign_type") << "0\n";
    EXPECT_FALSE(describe_adapter(link("ifb0"), sys.net()));
    EXPECT_TRUE(describe_adapter(link("eth0"), sys.net()));
}

TEST(NetworkAdaptersTest, AnInterfaceGoneSinceTheListingKeepsItsPacketType) {
    Fake_sys sys;
    // No folder exists for eth9, so only hardware_type decides: loopback is still refused and PPP
    // gives Adapter_type::ppp.
    Link_address gone = link("eth9");
    gone.hardware_type = ARPHRD_LOOPBACK;
    EXPECT_FALSE(describe_adapter(gone, sys.net()));
    gone.hardware_type = ARPHRD_PPP;
    EXPECT_EQ(describe_adapter(gone, sys.net())->type, Adapter_type::ppp);
}

TEST(NetworkAdaptersTest, TheSystemListLeavesOutTheLoopback) {
    // Reads the real machine's interfaces, so it checks only that lo is absent, not what else is
    // there.
    const auto adapters = network_adapters();
    ASSERT_TRUE(adapters);
    for (const auto& adapter : *adapters) {
        EXPECT_NE(adapter.name, "lo");
    }
}

}  // namespace
}  // namespace platform
