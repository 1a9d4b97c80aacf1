#pragma once

// The helper's communication centre, as pages reach it: the table the helper publishes in the
// shared-memory object "comm_center<pid>".

#include <optional>

#include "comm_center/js_bridge_table.h"

namespace tarnis_fact {

// Nothing when the helper has not published the table (yet) or an entry is missing. Looked up
// at every use, as the helper publishes it after the library starts.
std::optional<js_bridge_table> find_page_bridge();

}  // namespace tarnis_fact
