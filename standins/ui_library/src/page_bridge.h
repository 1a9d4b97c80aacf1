#pragma once

// The helper's communication centre, as pages reach it: the table the helper publishes in the
// shared-memory object "comm_center<pid>".

#include <optional>

#include "comm_center/js_bridge_table.h"

namespace tarnis_fact {

// The table, copied out of the object by the first lookup that finds it complete; that copy
// answers every later lookup, and the object is never read again: any process of the user may
// write to it, so entry points are not taken from it after the first. The helper publishes
// the table before it makes the library, which takes it when it starts; a table published
// later is taken at its first use. Nothing while no complete table has been found.
std::optional<js_bridge_table> find_page_bridge();

}  // namespace tarnis_fact
