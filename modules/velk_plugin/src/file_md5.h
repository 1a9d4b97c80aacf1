#pragma once

// The MD5 digests that identify screenshots, overlay images and uploaded snapshots: 32
// lowercase hexadecimal digits.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace omra_zast::mira_plugin {

std::string md5_hex(std::string_view bytes);

// Nothing when the file cannot be opened or read (a folder cannot).
std::optional<std::string> file_md5_hex(const std::filesystem::path& file);

}  // namespace omra_zast::mira_plugin
