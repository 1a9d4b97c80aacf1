#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "vfs/ivfs.h"

struct PHYSFS_File;

namespace vfs {

// One file system handed out by CreateVFS: its own root, mounts and open files over the shared
// PhysicsFS. Used from one thread at a time.
class Physfs_vfs final : public Tarnis::IVFS {
public:
    Physfs_vfs();
    // Closes its files and takes its mounts out of the tree.
    ~Physfs_vfs();
    Physfs_vfs(const Physfs_vfs&) = delete;
    Physfs_vfs& operator=(const Physfs_vfs&) = delete;

    bool VFS_Init(std::uint32_t cache_bytes) override;
    bool VFS_SetRoot(const char16_t* dir) override;
    std::uint32_t VFS_Mount(const char16_t* pack_or_folder,
                            const char16_t* dir,
                            std::uint32_t,
                            std::uint32_t,
                            std::uint32_t) override;
    std::intptr_t VFS_Open(const char16_t* path) override;
    void VFS_Close(std::intptr_t handle) override;
    bool VFS_Read(std::intptr_t handle,
                  void* buffer,
                  std::uint32_t count,
                  std::uint32_t* read) override;
    std::uint32_t VFS_GetSize(std::intptr_t handle) override;

private:
    struct File_closer {
        void operator()(PHYSFS_File* file) const;
    };
    using File = std::unique_ptr<PHYSFS_File, File_closer>;

    PHYSFS_File* file_of(std::intptr_t handle) const;

    bool initialised_ = false;
    std::filesystem::path root_;
    // Disk path of each mount to its id.
    std::map<std::string, std::uint32_t> mounts_;
    std::uint32_t next_mount_id_ = 1;
    std::map<std::intptr_t, File> files_;
    std::intptr_t next_handle_ = 1;
};

}  // namespace vfs
