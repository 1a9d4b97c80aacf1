#pragma once

// The library cannot reach the helper's log, so its diagnostics are lines on standard error,
// each beginning "[TarnisFact] ".

#include <string_view>

namespace tarnis_fact {

void library_log(std::string_view text);

}  // namespace tarnis_fact
