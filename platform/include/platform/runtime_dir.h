#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// The per-user directory that holds every named object of the helper (pipes, lock files).
// $VELK_RUNTIME_DIR wins, then $XDG_RUNTIME_DIR/velk, then /tmp/velk-<uid>. The directory is
// created with mode 0700. One that exists is used only when it is a real directory of this
// user, since another user who made it could plant or reach our pipes and lock files; the two
// folders of our own naming must also have mode 0700, while the override's mode is left to
// the user who chose it. Throws std::runtime_error when the directory cannot be made or is
// refused.
std::filesystem::path runtime_directory();

// Maps a Windows object name (a pipe name after "\\.\pipe\", a mutex name...) to its file
// in the runtime directory. Characters that cannot appear in a file name ('/', '\') become '_'.
std::filesystem::path object_path(std::string_view windows_name);

// Maps a Windows object name to a POSIX IPC name ("/<name>.<namespace>") for shm_open and
// sem_open. The namespace is the user id, or a short hash of VELK_RUNTIME_DIR when that is
// set, so that tests running side by side do not share objects.
std::string ipc_name(std::string_view windows_name);

}  // namespace platform
