#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace omra_zast::common {

using Md5_digest = std::array<std::uint8_t, 16>;

Md5_digest md5_digest(std::string_view bytes);

// The digest as 32 lowercase hex digits.
std::string md5_hex(std::string_view bytes);
// The file's digest as 32 lowercase hex digits, read in pieces so a large file is never held
// whole; nothing when it cannot be opened or read (a folder cannot).
std::optional<std::string> file_md5_hex(const std::filesystem::path& file);

}  // namespace omra_zast::common
