#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// INI reading with the lookup rules of GetPrivateProfileString/Int: section and key are
// matched case-insensitively, the first match wins, a missing file, section or key gives
// the default, and a value is cut to size - 1 characters.
std::string get_private_profile_string(std::string_view section, std::string_view key,
                                       std::string_view default_value,
                                       const std::filesystem::path& file,
                                       std::size_t size = 256);

// The value's leading decimal number (blanks and a sign allowed); the default when the key
// is missing; 0 when the value does not start with a number.
int get_private_profile_int(std::string_view section, std::string_view key, int default_value,
                            const std::filesystem::path& file);

}  // namespace platform
