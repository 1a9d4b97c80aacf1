#pragma once

// Where the helper keeps what it writes for itself: its logs, its data cache and the decorated
// screenshots. An install the user may write (a per-user one) keeps them beside the executable;
// one the user may not write (under /opt) keeps nothing there, and they go to the user's own
// folders. The choice is made once per process, from the executable's folder, and every writer
// asks here.

#include <filesystem>
#include <functional>

namespace omra_zast::common {

enum class Folder_layout {
    beside_helper,  // log/, CacheData/ and snapshot/ in the helper's folder
    per_user,       // the user's state, cache and pictures (else data) folders
};

// A folder of the helper's own, made below one it shares with others (the helper's folder,
// ~/.local/state, ~/Pictures), which is left as it is.
struct Own_folder {
    std::filesystem::path base;
    std::filesystem::path relative;

    std::filesystem::path path() const { return base / relative; }
    bool operator==(const Own_folder&) const = default;
};

struct Helper_folders {
    Folder_layout layout = Folder_layout::beside_helper;
    Own_folder log;       // the text logs, and the memory log in memlog/ below
    Own_folder cache;     // the data cache
    Own_folder snapshot;  // the decorated screenshots
};

using Writable_check = std::function<bool(const std::filesystem::path&)>;

// Whether this user may make files in `folder`, as the kernel decides it (mode bits, ACLs, a
// read-only mount), without leaving anything there.
bool user_may_write(const std::filesystem::path& folder);

// Beside the helper when `writable` says so of `helper_dir`, or when the user's folders cannot be
// found (no home folder); per user otherwise.
Folder_layout choose_folder_layout(const std::filesystem::path& helper_dir,
                                   const Writable_check& writable);

// The process's layout, chosen on the first call from the executable's folder and kept: the files
// of one run stay in one place.
Folder_layout process_folder_layout();

// The folders of a helper in `helper_dir` in `layout`. Per user: $XDG_STATE_HOME/velk_helper/log,
// $XDG_CACHE_HOME/velk_helper, and the pictures folder's velk_helper/ when user-dirs.dirs names
// one that exists, else $XDG_DATA_HOME/velk_helper/snapshot; a folder whose base is not found stays
// beside the helper.
Helper_folders helper_folders(const std::filesystem::path& helper_dir, Folder_layout layout);

// The same in the process's layout. The helper's code passes the executable's folder; tests pass
// a folder of their own.
Helper_folders helper_folders(const std::filesystem::path& helper_dir);

// One NOTICE line: the process's layout and the executable's folders in it.
void log_process_folders();

}  // namespace omra_zast::common
