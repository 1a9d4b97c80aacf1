/*
 * Finds a file whose last name matches the given one up to ASCII letter case when the exact path
 * does not exist; only the last name is matched loosely, and the folder must exist as written.
 */
#include "platform/file_name_case.h"

#include <optional>
#include <string>
#include <system_error>

#include "text_case.h"

namespace platform {

std::filesystem::path find_file_ignoring_case(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::exists(path, error) || !path.has_filename()) {
        return path;
    }
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    const std::string wanted = path.filename().string();
    std::optional<std::string> found;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        // Of several matches the smallest name wins, so the result does not depend on listing
        // order.
        if (detail::ascii_iequals(name, wanted) && (!found || name < *found)) {
            found = name;
        }
    }
    return found ? path.parent_path() / *found : path;
}

}  // namespace platform
