/*
 * Wraps the platform's first-fixed-disk query and remembers which block-device directory it reads.
 */
#include "identity/hdd_fetcher.h"

namespace omra_zast::common {

CHddFetcher::CHddFetcher(std::filesystem::path sys_block) : sys_block_(std::move(sys_block)) {}

std::optional<platform::Disk_identity> CHddFetcher::fetch() const {
    return platform::first_fixed_disk_identity(sys_block_);
}

}  // namespace omra_zast::common
