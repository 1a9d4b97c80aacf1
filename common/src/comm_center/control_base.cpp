/*
 * Removes every service and subscription registered with this object as owner when the object is
 * destroyed.
 */
#include "comm_center/control_base.h"

#include "comm_center/comm_center.h"

namespace omra_zast::common {

control_base::~control_base() {
    unregister_services(this);
    unregister_broadcasts(this);
}

}  // namespace omra_zast::common
