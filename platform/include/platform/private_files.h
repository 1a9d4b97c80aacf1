#pragma once

// Files that only the user may read (the machine identity, caches): mode 0600 in folders of
// mode 0700. Modes are set exactly, whatever the umask.

#include <filesystem>

#include "platform/owned_fd.h"

namespace platform {

// Makes `base / relative`. A missing `base` is made as any folder is, and an existing one is
// left as it is: it is shared with other programs (~/.config, ~/.local/state). Each folder of
// `relative` is made with mode 0700, or, when it exists and belongs to this user, narrowed to
// 0700. False when a folder cannot be made, or one of `relative` is not a real directory of
// this user.
bool make_private_directories(const std::filesystem::path& base,
                              const std::filesystem::path& relative);

// Narrows an existing folder of this user, not a symbolic link, to mode 0700, for a folder that
// someone else made for the files. False when there is no such folder or it cannot be changed.
bool make_directory_private(const std::filesystem::path& dir);

// Opens `file` for reading and writing without cutting it, made with mode 0600 when missing.
// An existing file must be a regular file of this user, not reached through a symbolic link;
// a wider mode is narrowed to 0600. An invalid descriptor (errno set) otherwise.
Owned_fd open_private_file(const std::filesystem::path& file);

}  // namespace platform
