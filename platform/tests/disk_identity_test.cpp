/*
 * Builds fake sysfs block trees in a temporary folder and checks which disk
 * first_fixed_disk_identity picks and what serial, model and firmware it reports. Fake_block
 * writes a removable flag and device attributes for each disk, or a bare folder for a kernel-only
 * device. The tests cover NVMe, SCSI and virtio layouts, removable disks, disks without
 * identifying attributes, and trees with no disk at all.
 */
#include "platform/disk_identity.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class Fake_block {
public:
    const fs::path& root() const { return dir_.path(); }

    // A disk with a device folder holding the given attributes.
    void add_disk(const std::string& name,
                  const std::map<std::string, std::string>& attributes,
                  const char* removable = "0") {
        fs::create_directories(root() / name / "device");
        // The flag ends in a newline, as sysfs writes it.
        std::ofstream(root() / name / "removable") << removable << "\n";
        for (const auto& [key, value] : attributes) {
            std::ofstream(root() / name / "device" / key) << value;
        }
    }
    // A block device of the kernel's own, without a device.
    void add_virtual(const std::string& name) { fs::create_directories(root() / name); }

private:
    testing::Temp_dir dir_;
};

TEST(DiskIdentityTest, AnNvmeDiskGivesItsTrimmedSerialModelAndFirmware) {
    Fake_block block;
    block.add_virtual("loop0");
    block.add_disk("nvme0n1", {{"serial", "  S4EWNX0R123456  \n"},
                               {"model", "Samsung SSD 970 EVO 500GB               \n"},
                               {"firmware_rev", "2B2QEXE7\n"}});
    const auto identity = first_fixed_disk_identity(block.root());
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->serial, "S4EWNX0R123456");
    EXPECT_EQ(identity->model, "Samsung SSD 970 EVO 500GB");
    EXPECT_EQ(identity->firmware, "2B2QEXE7");
}

TEST(DiskIdentityTest, AScsiDiskGivesItsRevisionAsFirmware) {
    Fake_block block;
    // There is no serial attribute here, so serial comes back empty while rev fills firmware.
    block.add_disk("sda", {{"model", "QEMU HARDDISK   \n"}, {"rev", "2.5+\n"}});
    const auto identity = first_fixed_disk_identity(block.root());
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->serial, "");
    EXPECT_EQ(identity->model, "QEMU HARDDISK");
    EXPECT_EQ(identity->firmware, "2.5+");
}

TEST(DiskIdentityTest, AVirtioDiskGivesTheSerialOfTheDiskItself) {
    Fake_block block;
    block.add_disk("vda", {{"vendor", "0x1af4\n"}});
    // The serial file sits in the disk's own folder rather than under device.
    std::ofstream(block.root() / "vda" / "serial") << "overlayblk0\n";
    const auto identity = first_fixed_disk_identity(block.root());
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->serial, "overlayblk0");
    EXPECT_EQ(identity->model, "");
}

TEST(DiskIdentityTest, RemovableAndSilentDisksArePassedOver) {
    Fake_block block;
    block.add_disk("sda", {{"serial", "USBSTICK1"}, {"model", "Flash"}}, "1");
    // sda is removable and sdb has only a revision, so the search has to reach sdc.
    block.add_disk("sdb", {{"rev", "1.0"}});
    block.add_disk("sdc", {{"serial", "WD-123"}, {"model", "WDC"}, {"rev", "01.0"}});
    const auto identity = first_fixed_disk_identity(block.root());
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->serial, "WD-123");
}

TEST(DiskIdentityTest, NoDiskAnswers) {
    Fake_block block;
    block.add_virtual("loop0");
    block.add_virtual("dm-0");
    EXPECT_FALSE(first_fixed_disk_identity(block.root()));
    // A root folder that does not exist gives nothing too.
    EXPECT_FALSE(first_fixed_disk_identity(block.root() / "missing"));
}

}  // namespace
}  // namespace platform
