#pragma once

// Takes paths apart the way the launcher's Windows paths are written and the way Linux paths
// are: '/' and '\' both separate, and a root is a drive ("D:"), a network or device prefix
// ("\\server", "\\?", "\\.") or a leading '/'.

#include <string>
#include <string_view>

namespace omra_zast::common {

// The text after the last separator; false when the path ends in a separator or has no name.
// The UTF-8 form also fails when the path does not convert to UTF-16.
bool file_name_of(std::string_view path, std::string& file_name);
bool file_name_of(std::u16string_view path, std::u16string& file_name);

// Everything before the file name without the separators in front of it; a bare root is its
// own parent. False when nothing is left. The UTF-8 form also fails when the path does not
// convert to UTF-16.
bool parent_path_of(std::string_view path, std::string& parent);
bool parent_path_of(std::u16string_view path, std::u16string& parent);

// The folder of `absolute_path` joined with `relative_path`: the file beside a given file.
// False when the first path is not absolute or either path does not convert.
bool resolve_beside(std::string_view absolute_path,
                    std::string_view relative_path,
                    std::string& result);

bool path_exists(std::u16string_view path);

}  // namespace omra_zast::common
