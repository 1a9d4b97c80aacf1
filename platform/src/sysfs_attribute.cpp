/*
 * Reads at most one page of a sysfs attribute and trims white space at both ends, so "
 * S4EWNX0R123456  \n" comes back as "S4EWNX0R123456".
 */
#include "sysfs_attribute.h"

#include <fstream>

namespace platform::detail {
namespace {

constexpr std::streamsize page_size = 4096;
constexpr const char* white_space = " \t\r\n\v\f";

}  // namespace

std::optional<std::string> read_sysfs_attribute(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        return std::nullopt;
    }
    std::string text(page_size, '\0');
    stream.read(text.data(), page_size);
    // A short read sets eof and fail but not bad, so only a real read error gives nothing.
    if (stream.bad()) {
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(stream.gcount()));
    const std::size_t first = text.find_first_not_of(white_space);
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(white_space) - first + 1);
}

}  // namespace platform::detail
