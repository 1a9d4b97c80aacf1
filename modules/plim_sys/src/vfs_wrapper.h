#pragma once

// The UI library's virtual file system ("VFS.dll", two levels above the helper's folder):
// the program's resource packs and plain folders, started on first need.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/dynamic_library.h"
#include "vfs/ivfs.h"

namespace Tarnis {

class CVfsWrapper {
public:
    // `helper_dir` is the executable's folder: the library is found from it and it is the
    // root the resources are mounted under.
    explicit CVfsWrapper(std::filesystem::path helper_dir);
    ~CVfsWrapper();
    CVfsWrapper(const CVfsWrapper&) = delete;
    CVfsWrapper& operator=(const CVfsWrapper&) = delete;

    bool start();
    void stop();
    bool started() const { return vfs_ != nullptr; }

    // A handle, -1 on failure. An absolute path's folder is mounted onto itself first, so that
    // files outside the packs open too. Only reading is offered, whatever the mode.
    std::intptr_t open(const std::u16string& path, const char* mode);
    // The elements read.
    std::size_t read(void* buffer,
                     std::size_t element_size,
                     std::size_t count,
                     std::intptr_t handle);
    std::uint32_t size(std::intptr_t handle);
    void close(std::intptr_t handle);
    bool set_root(const std::u16string& dir);
    // The mount's id, -1 on failure.
    std::int64_t mount(const std::u16string& pack_or_folder, const std::u16string& dir);

private:
    std::u16string base_;  // the helper's folder with its final separator
    std::filesystem::path library_file_;
    platform::Dynamic_library library_;
    IVFS* vfs_ = nullptr;
};

}  // namespace Tarnis
