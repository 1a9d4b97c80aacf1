#include <atomic>

#include "comm_center/comm_center.h"

namespace omra_zast::common {

std::uint16_t next_seq() {
    static std::atomic<std::uint16_t> counter{1};
    std::uint16_t next = ++counter;
    // 0 marks an unnumbered message.
    if (next == 0)
        next = ++counter;
    return next;
}

}  // namespace omra_zast::common
