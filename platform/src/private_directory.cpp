#include "private_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

namespace platform::detail {
namespace {

[[noreturn]] void refuse(const std::filesystem::path& dir, const std::string& why) {
    throw std::runtime_error("runtime directory " + dir.string() + ": " + why);
}

// True when this call made the directory.
bool create_owner_only_directory(const std::filesystem::path& dir) {
    if (::mkdir(dir.c_str(), 0700) == 0) {
        // The umask may have taken bits away; the checks below want exactly 0700.
        ::chmod(dir.c_str(), 0700);
        return true;
    }
    if (errno != EEXIST) {
        refuse(dir, std::system_category().message(errno));
    }
    return false;
}

// The status of an existing entry that is a real directory of this user (not a symbolic
// link, since another user could have planted it); refused otherwise.
struct stat owned_directory_status(const std::filesystem::path& dir) {
    struct stat status {};
    if (::lstat(dir.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        refuse(dir, "exists and is not a directory");
    }
    if (status.st_uid != ::geteuid()) {
        refuse(dir, "belongs to another user");
    }
    return status;
}

}  // namespace

void make_owned_directory(const std::filesystem::path& dir) {
    if (!create_owner_only_directory(dir)) {
        owned_directory_status(dir);
    }
}

void make_private_directory(const std::filesystem::path& dir) {
    if (create_owner_only_directory(dir)) {
        return;
    }
    if ((owned_directory_status(dir).st_mode & 07777) != 0700) {
        refuse(dir, "is not private to its owner (mode 0700)");
    }
}

}  // namespace platform::detail
