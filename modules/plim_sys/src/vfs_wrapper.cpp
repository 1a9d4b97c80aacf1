/*
 * Wraps a virtual file system loaded from a library two folders above the executable's folder.
 * start loads the library, creates and initialises the file system, sets its root to the
 * executable's folder and mounts the resource packs; stop releases it and drops the library. open
 * starts the file system on demand. read, size, close, set_root and mount do nothing, or return 0
 * or -1, until it has started.
 */
#include "vfs_wrapper.h"

#include <system_error>
#include <utility>

#include "logging/log.h"
#include "text/path_helpers.h"
#include "text/text_convert.h"

namespace Tarnis {

namespace {

constexpr std::uint32_t vfs_cache_bytes = 0x3200000;

std::u16string utf16_of(const std::string& utf8) {
    std::u16string utf16;
    omra_zast::common::from_utf8(utf8, utf16);
    return utf16;
}

bool is_absolute(std::u16string_view path) {
    // A leading slash or backslash, or a colon anywhere, counts as absolute: "C:\a" and "/a" do,
    // "a/b" does not.
    return path.starts_with(u'/') || path.starts_with(u'\\') ||
           path.find(u':') != std::u16string_view::npos;
}

}  // namespace

CVfsWrapper::CVfsWrapper(std::filesystem::path helper_dir)
    : base_(utf16_of(helper_dir.string() + '/')),
      library_file_(platform::library_file_for(helper_dir / "../../rund/Tarnis/VFS.dll")) {}

CVfsWrapper::~CVfsWrapper() {
    stop();
}

bool CVfsWrapper::start() {
    if (started()) {
        return true;
    }
    std::error_code error;
    if (!std::filesystem::exists(library_file_, error)) {
        VLOG(error, "miss VFS.dll");
        return false;
    }
    const auto create =
        library_.load(library_file_) ? library_.function<CreateVFS_fn>("CreateVFS") : nullptr;
    vfs_ = create != nullptr ? create() : nullptr;
    if (vfs_ == nullptr) {
        VLOG(error, "CreateVFS fail");
        // Drops the library as well, so the next start loads it afresh.
        stop();
        return false;
    }
    // A file system that cannot start is given back, so the next open starts a fresh one.
    if (!vfs_->VFS_Init(vfs_cache_bytes)) {
        stop();
        return false;
    }
    set_root(base_);
    mount(u"Data/res.vfs", base_ + u"Data");
    mount(u"miraguide/MIRARes.vfs", base_ + u"miraguide");
    mount(u".", u".");
    return true;
}

void CVfsWrapper::stop() {
    if (vfs_ != nullptr) {
        const auto release = library_.function<ReleaseVFS_fn>("ReleaseVFS");
        if (release == nullptr || release(vfs_) == 0) {
            VLOG(error, "uninit vfs fail");
        }
        vfs_ = nullptr;
    }
    // Runs even when vfs_ is null, so a library left by a failed start is replaced too.
    library_ = platform::Dynamic_library();
}

std::intptr_t CVfsWrapper::open(const std::u16string& path, const char* /*mode*/) {
    if (!start()) {
        return invalid_vfs_handle;
    }
    // Only absolute paths with a parent folder get that folder mounted onto itself; relative paths
    // resolve against the root and start's mounts.
    if (std::u16string folder;
        is_absolute(path) && omra_zast::common::parent_path_of(path, folder)) {
        mount(folder, folder);
    }
    return vfs_->VFS_Open(path.c_str());
}

std::size_t CVfsWrapper::read(void* buffer,
                              std::size_t element_size,
                              std::size_t count,
                              std::intptr_t handle) {
    // A zero element size returns 0 before dividing by it below.
    if (!started() || element_size == 0) {
        return 0;
    }
    std::uint32_t bytes_read = 0;
    if (!vfs_->VFS_Read(handle, buffer, static_cast<std::uint32_t>(element_size * count),
                        &bytes_read)) {
        VLOG(error, "read file fail");
    }
    // Whole elements only: with element_size 4 and 10 bytes read, 2 is returned.
    return bytes_read / element_size;
}

std::uint32_t CVfsWrapper::size(std::intptr_t handle) {
    return started() ? vfs_->VFS_GetSize(handle) : 0;
}

void CVfsWrapper::close(std::intptr_t handle) {
    if (started()) {
        vfs_->VFS_Close(handle);
    }
}

bool CVfsWrapper::set_root(const std::u16string& dir) {
    return started() && vfs_->VFS_SetRoot(dir.c_str());
}

std::int64_t CVfsWrapper::mount(const std::u16string& pack_or_folder, const std::u16string& dir) {
    if (!started()) {
        return -1;
    }
    const std::uint32_t id = vfs_->VFS_Mount(pack_or_folder.c_str(), dir.c_str(), 0, 0, 1);
    // The file system's id 0 means failure and becomes -1; other ids are widened to 64 bits, so -1
    // cannot clash with them.
    return id == 0 ? -1 : id;
}

}  // namespace Tarnis
