#pragma once

#include <span>
#include <string>
#include <string_view>

#include "app/launch_info.h"

namespace omra_zast {

// Scans every token, the program path included, for "-w", "-s", "-u" and "-z". A value
// token is itself examined as an option in the next step; a later option overwrites an
// earlier one; an option in the last token has no value and is ignored.
void scan_command_line(std::span<const std::string> tokens, common::Launch_info& info);

// What the person at the terminal may ask instead of a launcher session.
enum class Info_request { none, version, help };

// "--version" or "--help" as the first argument; anywhere else it is a value or an unknown
// token, as the launcher's own scan sees it, so an account named "--help" still starts.
Info_request info_request(std::span<const std::string> tokens);

// The command line as the launcher writes it, and the two requests above.
std::string command_line_help(std::string_view program);

}  // namespace omra_zast
