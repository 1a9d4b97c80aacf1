/*
 * Keeps the process-wide PhysicsFS state counted: a count of users decides when PHYSFS_init and
 * PHYSFS_deinit run, and a count per disk path decides when PHYSFS_mount and PHYSFS_unmount run.
 * Each function holds the one mutex for its whole body.
 */
#include "physfs_session.h"

#include <physfs.h>

#include <map>
#include <mutex>

namespace vfs {

namespace {

struct Session {
    std::mutex mutex;
    int users = 0;
    std::map<std::string, int> mount_users;
};

Session& session() {
    static Session instance;
    return instance;
}

}  // namespace

bool acquire_physfs() {
    Session& s = session();
    std::lock_guard lock(s.mutex);
    if (s.users == 0 && PHYSFS_init(nullptr) == 0)
        return false;
    ++s.users;
    return true;
}

void release_physfs() {
    Session& s = session();
    std::lock_guard lock(s.mutex);
    // A count of zero ignores an unmatched release; only the step from one to zero deinitialises,
    // which drops every mount, so the mount counts go too.
    if (s.users == 0 || --s.users > 0)
        return;
    PHYSFS_deinit();
    s.mount_users.clear();
}

bool mount_shared(const std::string& disk_path, const std::string& tree_path) {
    Session& s = session();
    std::lock_guard lock(s.mutex);
    // operator[] inserts a zero count for a new path, so a failed first mount must erase it again.
    int& users = s.mount_users[disk_path];
    if (users == 0 && PHYSFS_mount(disk_path.c_str(), tree_path.c_str(), 1) == 0) {
        s.mount_users.erase(disk_path);
        return false;
    }
    ++users;
    return true;
}

void unmount_shared(const std::string& disk_path) {
    Session& s = session();
    std::lock_guard lock(s.mutex);
    const auto found = s.mount_users.find(disk_path);
    if (found == s.mount_users.end() || --found->second > 0)
        return;
    PHYSFS_unmount(disk_path.c_str());
    s.mount_users.erase(found);
}

}  // namespace vfs
