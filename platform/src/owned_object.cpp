/*
 * open_owned_object first tries an exclusive create, then falls back to opening what already
 * exists and vets it with fstat through ownership_refusal. It retries a bounded number of times
 * when the object vanishes between these two steps. Every outcome is packed into an Owned_object
 * by opened, failed or refused, so a refused or failed result always carries fd -1.
 */
#include "owned_object.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace platform::detail {
namespace {

constexpr mode_t owner_only = 0600;

// An object removed between the exclusive create and the open is created again; someone who
// keeps doing that gets no object rather than a loop.
constexpr int attempts = 3;

Owned_object opened(int fd) {
    return {.fd = fd, .error = 0, .refusal = {}};
}

Owned_object failed(int error) {
    return {.fd = -1, .error = error, .refusal = {}};
}

Owned_object refused(std::string why) {
    return {.fd = -1, .error = EACCES, .refusal = std::move(why)};
}

// The mask keeps the permission and special bits only, so a regular file with mode 0100644 prints
// as "0644".
std::string octal_mode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// On any refusal the descriptor is closed here, and the caller gets no fd.
Owned_object kept_if_ours(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        return failed(error);
    }
    if (auto refusal = ownership_refusal(status)) {
        ::close(fd);
        return refused(std::move(*refusal));
    }
    return opened(fd);
}

}  // namespace

std::optional<std::string> ownership_refusal(const struct stat& status) {
    if (!S_ISREG(status.st_mode)) {
        return "is not a regular file";
    }
    if (status.st_uid != ::geteuid()) {
        return "belongs to another user (uid " + std::to_string(status.st_uid) + ")";
    }
    if ((status.st_mode & 07777) != owner_only) {
        return "has mode " + octal_mode(status.st_mode) + ", not 0600";
    }
    return std::nullopt;
}

Owned_object open_owned_object(const std::function<int(int flags, mode_t mode)>& open_call,
                               bool may_create) {
    int error = ENOENT;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (may_create) {
            // A fresh object needs no ownership check, because only this exclusive call could have
            // created it.
            if (const int fd = open_call(O_CREAT | O_EXCL, owner_only); fd >= 0) {
                // The umask may have taken bits away; the object is exactly 0600.
                ::fchmod(fd, owner_only);
                return opened(fd);
            }
            // Every failure other than "already exists" ends the attempt at once.
            if (errno != EEXIST) {
                return failed(errno);
            }
        }
        // Without may_create, this open is the only try and the loop exits after it.
        if (const int fd = open_call(0, 0); fd >= 0) {
            return kept_if_ours(fd);
        }
        error = errno;
        if (error == EACCES) {
            return refused("cannot be opened by this user");
        }
        // ENOENT here means the object was removed after the create saw it exist. After three such
        // rounds the result is failed(ENOENT).
        if (error != ENOENT || !may_create) {
            break;
        }
    }
    return failed(error);
}

}  // namespace platform::detail
