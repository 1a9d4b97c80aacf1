// A user-dirs.dirs file of any content: the pictures folder taken from it decides where the
// helper saves the player's screenshots, so it is an absolute path without "." or ".." parts
// or a character no path can hold, or nothing.

#include "platform/user_dirs.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto folder = platform::user_dir_in(text, "PICTURES", "/home/player");
    if (!folder)
        return 0;
    const std::string& name = folder->native();
    const bool dotted = std::any_of(folder->begin(), folder->end(),
                                    [](const auto& part) { return part == "." || part == ".."; });
    if (!folder->is_absolute() || dotted || name.find('\0') != std::string::npos)
        std::abort();
    return 0;
}
