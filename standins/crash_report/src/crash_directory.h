#pragma once

#include <filesystem>
#include <optional>

namespace crash_report {

// Where crash records wait for their upload: "velk_helper/crash" under $XDG_STATE_HOME, else
// under ~/.local/state. Made (0700, both folders) when missing; nothing when it cannot be made.
std::optional<std::filesystem::path> make_crash_directory();

}  // namespace crash_report
