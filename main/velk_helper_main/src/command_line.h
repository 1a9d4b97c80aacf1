#pragma once

#include <span>
#include <string>

#include "app/launch_info.h"

namespace omra_zast {

// Scans every token, the program path included, for "-w", "-s", "-u" and "-z". A value
// token is itself examined as an option in the next step; a later option overwrites an
// earlier one; an option in the last token has no value and is ignored.
void scan_command_line(std::span<const std::string> tokens, common::Launch_info& info);

}  // namespace omra_zast
