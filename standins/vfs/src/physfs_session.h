#pragma once

// PhysicsFS is one per process while the library may hand out several file systems: they
// share its initialisation and its mounts, counted here, under one lock.

#include <string>

namespace vfs {

// Initialises PhysicsFS for the first user. False when it cannot start.
bool acquire_physfs();
// The last user's release ends PhysicsFS.
void release_physfs();

// Mounts a pack or folder for one more user; a folder or pack mounted already keeps its first
// place in the tree. False when PhysicsFS refuses it (missing, not an archive, bad place).
bool mount_shared(const std::string& disk_path, const std::string& tree_path);
// The last user's unmount takes it out of the tree.
void unmount_shared(const std::string& disk_path);

}  // namespace vfs
