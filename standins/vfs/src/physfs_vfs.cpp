/*
 * Implements one IVFS over the shared PhysicsFS session: VFS_Init acquires the session, VFS_Mount
 * and VFS_Open turn the caller's UTF-16 paths into disk and tree paths against root_, and open
 * files live in files_ under handles counted up from 1. Reads and sizes look a handle up through
 * file_of, so a closed or unknown handle just fails. The destructor closes files before unmounting
 * and unmounts before releasing the session.
 */
#include "physfs_vfs.h"

#include <physfs.h>

#include <limits>
#include <system_error>

#include "physfs_session.h"
#include "text/text_convert.h"
#include "vfs_paths.h"

namespace vfs {

namespace {

// A null pointer gives an empty string, which VFS_SetRoot and VFS_Mount refuse.
std::string utf8_of(const char16_t* text) {
    std::string result;
    if (text != nullptr)
        omra_zast::common::to_utf8(text, result);
    return result;
}

// Folders and missing paths both fail here, so VFS_Open returns the invalid handle for them.
bool is_regular_file(const std::string& tree) {
    PHYSFS_Stat stat;
    return PHYSFS_stat(tree.c_str(), &stat) != 0 && stat.filetype == PHYSFS_FILETYPE_REGULAR;
}

}  // namespace

void Physfs_vfs::File_closer::operator()(PHYSFS_File* file) const {
    PHYSFS_close(file);
}

Physfs_vfs::Physfs_vfs() {
    std::error_code ignored;
    // The error code keeps construction from throwing; on failure root_ stays empty until
    // VFS_SetRoot.
    root_ = std::filesystem::current_path(ignored);
}

Physfs_vfs::~Physfs_vfs() {
    // Files close first, so no PhysicsFS file stays open while its mount is taken out or the
    // session ends.
    files_.clear();
    for (const auto& [disk, id] : mounts_)
        unmount_shared(disk);
    if (initialised_)
        release_physfs();
}

bool Physfs_vfs::VFS_Init(std::uint32_t /*cache_bytes: PhysicsFS buffers on its own*/) {
    // A repeated call does not acquire again, so the single release in the destructor balances it.
    if (!initialised_)
        initialised_ = acquire_physfs();
    return initialised_;
}

bool Physfs_vfs::VFS_SetRoot(const char16_t* dir) {
    const std::string root = utf8_of(dir);
    if (root.empty())
        return false;
    std::error_code ignored;
    // A relative root resolves against the working directory: "apps/x" from /home/u becomes
    // /home/u/apps/x.
    root_ = disk_path(root, std::filesystem::current_path(ignored));
    return true;
}

std::uint32_t Physfs_vfs::VFS_Mount(const char16_t* pack_or_folder,
                                    const char16_t* dir,
                                    std::uint32_t,
                                    std::uint32_t,
                                    std::uint32_t) {
    const std::string source = utf8_of(pack_or_folder);
    if (!initialised_ || source.empty())
        return 0;
    const std::string disk = disk_path(source, root_).string();
    // The same disk path mounted twice through this object returns its first id without counting
    // another shared user, so one unmount per entry in the destructor balances.
    if (const auto known = mounts_.find(disk); known != mounts_.end())
        return known->second;
    if (!mount_shared(disk, tree_path(utf8_of(dir), root_)))
        return 0;
    mounts_.emplace(disk, next_mount_id_);
    // Ids only grow, so 0 stays free to mean failure.
    return next_mount_id_++;
}

std::intptr_t Physfs_vfs::VFS_Open(const char16_t* path) {
    if (!initialised_ || path == nullptr)
        return Tarnis::invalid_vfs_handle;
    const std::string tree = tree_path(utf8_of(path), root_);
    if (!is_regular_file(tree))
        return Tarnis::invalid_vfs_handle;
    File file(PHYSFS_openRead(tree.c_str()));
    if (!file)
        return Tarnis::invalid_vfs_handle;
    files_.emplace(next_handle_, std::move(file));
    return next_handle_++;
}

void Physfs_vfs::VFS_Close(std::intptr_t handle) {
    files_.erase(handle);
}

bool Physfs_vfs::VFS_Read(std::intptr_t handle,
                          void* buffer,
                          std::uint32_t count,
                          std::uint32_t* read) {
    if (read != nullptr)
        *read = 0;
    PHYSFS_File* file = file_of(handle);
    // A null buffer is allowed only with a count of zero.
    if (file == nullptr || (buffer == nullptr && count > 0))
        return false;
    const PHYSFS_sint64 got = PHYSFS_readBytes(file, buffer, count);
    if (got < 0)
        return false;
    if (read != nullptr)
        *read = static_cast<std::uint32_t>(got);
    return true;
}

std::uint32_t Physfs_vfs::VFS_GetSize(std::intptr_t handle) {
    PHYSFS_File* file = file_of(handle);
    const PHYSFS_sint64 size = file != nullptr ? PHYSFS_fileLength(file) : -1;
    // A size that 32 bits cannot hold cannot be told either.
    if (size < 0 || size > std::numeric_limits<std::uint32_t>::max())
        return 0;
    return static_cast<std::uint32_t>(size);
}

PHYSFS_File* Physfs_vfs::file_of(std::intptr_t handle) const {
    const auto found = files_.find(handle);
    return found != files_.end() ? found->second.get() : nullptr;
}

}  // namespace vfs
