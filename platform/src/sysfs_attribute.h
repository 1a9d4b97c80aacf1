#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform::detail {

// A sysfs attribute's text trimmed of white space at both ends; nothing when it cannot be
// read. Attributes are small; a longer file is read only as far as a page.
std::optional<std::string> read_sysfs_attribute(const std::filesystem::path& file);

}  // namespace platform::detail
