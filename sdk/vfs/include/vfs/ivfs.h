#pragma once

// The virtual file system of the UI library ("VFS.dll"): packed resource files and plain
// folders under one tree of absolute paths.

#include <cstdint>

namespace Tarnis {

class IVFS {
public:
    // The cache size is a hint; a second call on the same object changes nothing.
    virtual bool VFS_Init(std::uint32_t cache_bytes) = 0;
    // The folder that relative paths of the later calls resolve against.
    virtual bool VFS_SetRoot(const char16_t* dir) = 0;
    // Shows a pack (a zip archive, whatever its extension) or a folder at `dir` of the tree.
    // Answers the mount's id, 0 on failure. The last three values are ignored.
    virtual std::uint32_t VFS_Mount(const char16_t* pack_or_folder,
                                    const char16_t* dir,
                                    std::uint32_t,
                                    std::uint32_t,
                                    std::uint32_t) = 0;
    // A handle for reading, -1 on failure.
    virtual std::intptr_t VFS_Open(const char16_t* path) = 0;
    virtual void VFS_Close(std::intptr_t handle) = 0;
    // Reads up to `count` bytes; fewer at the end of the file is a success.
    virtual bool VFS_Read(std::intptr_t handle,
                          void* buffer,
                          std::uint32_t count,
                          std::uint32_t* read) = 0;
    // The file's size, 0 on failure.
    virtual std::uint32_t VFS_GetSize(std::intptr_t handle) = 0;

protected:
    ~IVFS() = default;
};

inline constexpr std::intptr_t invalid_vfs_handle = -1;

}  // namespace Tarnis

// The library's exports. ReleaseVFS answers nonzero when it released the object.
extern "C" Tarnis::IVFS* CreateVFS();
extern "C" int ReleaseVFS(Tarnis::IVFS* vfs);

namespace Tarnis {
using CreateVFS_fn = decltype(&CreateVFS);
using ReleaseVFS_fn = decltype(&ReleaseVFS);
}  // namespace Tarnis
