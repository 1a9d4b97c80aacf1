#pragma once

#include <filesystem>

namespace platform {

// Windows finds a file whatever the case of its name, so a name the program was written with
// ("Tarnis.ini") also opens the file installed as "tarnis.ini". Answers the path itself when
// it exists; otherwise the entry of its folder whose name equals the last component when ASCII
// case is ignored (the first in byte order when several do); otherwise the path unchanged, so
// that opening it fails as it would have.
std::filesystem::path find_file_ignoring_case(const std::filesystem::path& path);

}  // namespace platform
