#pragma once

#include <cstdint>
#include <string>

namespace omra_zast::common {

// The launcher's account data from the command line. Written once by the entry point on
// the main thread before any other thread starts, read later without a lock.
struct Launch_info {
    std::int64_t lumora_id = 0;
    std::int32_t login_type = -1;
    std::string account_id;
    std::int32_t zone_id = 0;
};

Launch_info& launch_info();

}  // namespace omra_zast::common
