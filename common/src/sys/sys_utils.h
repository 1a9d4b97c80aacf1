#pragma once

// Operating-system helpers that several modules share. Paths are UTF-16.

#include <string>

namespace omra_zast::common {

// True when the directory exists afterwards; parents are created first. '\' and '/' both
// separate the levels.
bool CreateDirectoryRecursively(const std::u16string& path);

// True when the directory was created (with its parents) or was already there.
bool create_directory_ex(const std::u16string& path);

// The parent's process id, or -1 when it cannot be read.
int GetParentProcessID(int pid);

// The folder named "APPDATA" or "SYSTEM". Throws std::runtime_error for another name or when
// the folder cannot be found.
std::u16string get_special_folder(const std::string& name);

}  // namespace omra_zast::common
