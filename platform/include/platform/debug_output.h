#pragma once

#include <string_view>

namespace platform {

// The debugger output: one line on standard error, prefixed "[debug] ".
void output_debug_string(std::string_view text);

}  // namespace platform
