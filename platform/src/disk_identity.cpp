/*
 * Finds the serial, model and firmware revision of the first fixed disk under a sysfs block folder
 * such as /sys/block. The entries are listed and sorted by name, then checked in that order by
 * identity_of, which reads each attribute through read_sysfs_attribute; the first entry that
 * yields a serial or a model is returned.
 */
#include "platform/disk_identity.h"

#include <algorithm>
#include <vector>

#include "sysfs_attribute.h"

namespace platform {
namespace {

std::string attribute(const std::filesystem::path& device, const char* name) {
    return detail::read_sysfs_attribute(device / name).value_or(std::string());
}

// A disk without a "removable" attribute counts as fixed.
bool is_fixed(const std::filesystem::path& disk) {
    return detail::read_sysfs_attribute(disk / "removable").value_or("0") == "0";
}

std::optional<Disk_identity> identity_of(const std::filesystem::path& disk) {
    const std::filesystem::path device = disk / "device";
    std::error_code error;
    // Entries without a device folder are skipped, as are removable ones.
    if (!std::filesystem::is_directory(device, error) || !is_fixed(disk)) {
        return std::nullopt;
    }
    // NVMe controllers name their firmware "firmware_rev", SCSI and ATA devices "rev".
    std::string firmware = attribute(device, "firmware_rev");
    if (firmware.empty()) {
        firmware = attribute(device, "rev");
    }
    // A virtio disk gives its serial on the disk itself.
    std::string serial = attribute(device, "serial");
    if (serial.empty()) {
        serial = attribute(disk, "serial");
    }
    Disk_identity identity{.serial = std::move(serial),
                           .model = attribute(device, "model"),
                           .firmware = std::move(firmware)};
    // A firmware revision alone identifies nothing.
    if (identity.serial.empty() && identity.model.empty()) {
        return std::nullopt;
    }
    return identity;
}

std::vector<std::filesystem::path> disks_by_name(const std::filesystem::path& sys_block) {
    std::vector<std::filesystem::path> disks;
    std::error_code error;
    // A listing error ends the loop, keeping the entries read so far.
    for (std::filesystem::directory_iterator entry(sys_block, error), end; !error && entry != end;
         entry.increment(error)) {
        disks.push_back(entry->path());
    }
    // Sorting makes the choice repeatable: "sda" is tried before "sdb" whatever order the
    // directory gives.
    std::ranges::sort(disks);
    return disks;
}

}  // namespace

std::optional<Disk_identity> first_fixed_disk_identity(const std::filesystem::path& sys_block) {
    for (const auto& disk : disks_by_name(sys_block)) {
        if (auto identity = identity_of(disk)) {
            return identity;
        }
    }
    return std::nullopt;
}

}  // namespace platform
