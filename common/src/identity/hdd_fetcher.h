#pragma once

#include <filesystem>
#include <optional>

#include "platform/disk_identity.h"

namespace omra_zast::common {

// The first fixed disk's serial number, model and firmware revision.
class CHddFetcher {
public:
    explicit CHddFetcher(std::filesystem::path sys_block = "/sys/block");

    // Nothing when no disk answered.
    std::optional<platform::Disk_identity> fetch() const;

private:
    std::filesystem::path sys_block_;
};

}  // namespace omra_zast::common
