/*
 * Returns the one Launch_info, made on first call and shared process-wide.
 */
#include "app/launch_info.h"

namespace omra_zast::common {

Launch_info& launch_info() {
    static Launch_info info;
    return info;
}

}  // namespace omra_zast::common
