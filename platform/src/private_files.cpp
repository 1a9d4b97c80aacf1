/*
 * Makes directories and files for one user's private data. A directory step is created, or
 * accepted only when it is a real directory of the effective user, and is then narrowed to 0700. A
 * file is opened with O_NOFOLLOW, checked with fstat to be a regular file of this user, and
 * narrowed to 0600. Failures give false, or an empty Owned_fd with errno set.
 */
#include "platform/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace platform {
namespace {

constexpr mode_t private_folder = 0700;
constexpr mode_t private_file = 0600;

bool is_ours(const struct stat& status) {
    return status.st_uid == ::geteuid();
}

// A folder someone else planted, or a link to one, is not used.
bool narrow_to_private_directory(const std::filesystem::path& dir) {
    struct stat status {};
    if (::lstat(dir.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || !is_ours(status)) {
        return false;
    }
    // An existing folder of ours with a wider mode, such as 0755, is narrowed by chmod; a failed
    // chmod refuses it.
    return (status.st_mode & 07777) == private_folder || ::chmod(dir.c_str(), private_folder) == 0;
}

bool make_private_directory(const std::filesystem::path& dir) {
    // An existing entry falls through to the ownership and type check.
    if (::mkdir(dir.c_str(), private_folder) != 0 && errno != EEXIST) {
        return false;
    }
    return narrow_to_private_directory(dir);
}

// 0 when the open file may hold private data (narrowed to 0600 if need be), else the errno
// value that refuses it.
int narrow_to_private_file(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return errno;
    }
    if (!S_ISREG(status.st_mode) || !is_ours(status)) {
        return EACCES;
    }
    if ((status.st_mode & 07777) != private_file && ::fchmod(fd, private_file) != 0) {
        return errno;
    }
    return 0;
}

}  // namespace

// The base is created with default permissions and is not checked. Only the parts of relative are
// made private: base /a with relative b/c checks /a/b, then /a/b/c.
bool make_private_directories(const std::filesystem::path& base,
                              const std::filesystem::path& relative) {
    std::error_code error;
    std::filesystem::create_directories(base, error);
    if (error) {
        return false;
    }
    std::filesystem::path dir = base;
    for (const auto& part : relative) {
        dir /= part;
        if (!make_private_directory(dir)) {
            return false;
        }
    }
    return true;
}

bool make_directory_private(const std::filesystem::path& dir) {
    return narrow_to_private_directory(dir);
}

Owned_fd open_private_file(const std::filesystem::path& file) {
    Owned_fd fd(
        ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, private_file));
    if (!fd.valid()) {
        return fd;
    }
    if (const int error = narrow_to_private_file(fd.get()); error != 0) {
        // Resetting the descriptor closes the file, which may change errno, so the refusal's errno
        // is set after the reset.
        fd = Owned_fd();
        errno = error;
    }
    return fd;
}

}  // namespace platform
