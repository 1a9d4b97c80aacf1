/*
 * Decides where the helper's logs, cache and screenshots go. They stay beside the executable when
 * its folder is writable or when the user's special folders are missing; otherwise they go under
 * the user's state, cache and pictures (or data) folders. The layout is chosen once per process
 * and kept in a function-local static. helper_folders builds each Own_folder from a base that may
 * be missing, falling back to the beside-helper folder one folder at a time.
 */
#include "sys/helper_folders.h"

#include <unistd.h>

#include <optional>

#include "logging/log.h"
#include "platform/file_version.h"
#include "platform/special_folder.h"

namespace omra_zast::common {
namespace {

namespace fs = std::filesystem;
using platform::Special_folder;

constexpr char own_name[] = "velk_helper";

std::optional<fs::path> special(Special_folder folder) {
    return platform::special_folder_path(folder);
}

Own_folder below(const std::optional<fs::path>& base,
                 const fs::path& relative,
                 const Own_folder& beside_helper) {
    // Each folder falls back on its own: a missing state folder sends only the log back to
    // helper_dir/log, while the cache still goes under the cache folder.
    return base ? Own_folder{*base, relative} : beside_helper;
}

Own_folder per_user_snapshot(const fs::path& helper_dir) {
    if (const auto pictures = special(Special_folder::pictures)) {
        return {*pictures, own_name};
    }
    return below(special(Special_folder::data), fs::path(own_name) / "snapshot",
                 {helper_dir, "snapshot"});
}

}  // namespace

bool user_may_write(const fs::path& folder) {
    // X_OK as well as W_OK, since making entries in a directory needs search permission besides
    // write.
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

Folder_layout choose_folder_layout(const fs::path& helper_dir, const Writable_check& writable) {
    const bool user_folders_found = special(Special_folder::state) &&
                                    special(Special_folder::cache) && special(Special_folder::data);
    // A writable helper folder wins: the files stay beside the helper even when all three user
    // folders exist.
    return writable(helper_dir) || !user_folders_found ? Folder_layout::beside_helper
                                                       : Folder_layout::per_user;
}

Folder_layout process_folder_layout() {
    // Initialised on the first call only; later calls return the same layout even if the folder's
    // permissions change meanwhile.
    static const Folder_layout layout =
        choose_folder_layout(platform::executable_path().parent_path(), user_may_write);
    return layout;
}

Helper_folders helper_folders(const fs::path& helper_dir, Folder_layout layout) {
    const Helper_folders beside{.layout = Folder_layout::beside_helper,
                                .log = {helper_dir, "log"},
                                .cache = {helper_dir, "CacheData"},
                                .snapshot = {helper_dir, "snapshot"}};
    if (layout == Folder_layout::beside_helper) {
        return beside;
    }
    return {.layout = Folder_layout::per_user,
            .log = below(special(Special_folder::state), fs::path(own_name) / "log", beside.log),
            .cache = below(special(Special_folder::cache), own_name, beside.cache),
            .snapshot = per_user_snapshot(helper_dir)};
}

Helper_folders helper_folders(const fs::path& helper_dir) {
    return helper_folders(helper_dir, process_folder_layout());
}

void log_process_folders() {
    const fs::path helper_dir = platform::executable_path().parent_path();
    const Helper_folders folders = helper_folders(helper_dir);
    VLOG_FMT(notice,
             "[helper_folders]files kept {} (helper folder {}), log:{}, cache:{}, snapshot:{}",
             folders.layout == Folder_layout::per_user ? "per user" : "beside the helper",
             helper_dir.string(), folders.log.path().string(), folders.cache.path().string(),
             folders.snapshot.path().string());
}

}  // namespace omra_zast::common
