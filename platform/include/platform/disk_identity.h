#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// What a disk tells of itself, each text trimmed of white space at both ends.
struct Disk_identity {
    std::string serial;
    std::string model;
    std::string firmware;
};

// The identity of the first fixed disk (by name, under `sys_block`, normally /sys/block) that
// answers with a serial number (of its device, or of the disk itself as virtio disks give it)
// or a model. Removable disks and block devices without a device
// of their own (loop, RAM, device-mapper) are passed over. Nothing when no disk answers.
std::optional<Disk_identity> first_fixed_disk_identity(
    const std::filesystem::path& sys_block = "/sys/block");

}  // namespace platform
