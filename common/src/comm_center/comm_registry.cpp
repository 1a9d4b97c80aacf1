#include "comm_center/comm_registry.h"

namespace omra_zast::common::comm {

Registry& registry() {
    // Deliberately leaked: workers and continuations may use it until the process ends.
    static Registry& shared = *new Registry;
    return shared;
}

}  // namespace omra_zast::common::comm
