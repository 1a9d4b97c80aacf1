#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace platform::detail {

// Why an object found under one of our names may not be used: it is not a regular file, it
// belongs to another user, or its mode is not 0600. Nothing when it may be used.
std::optional<std::string> ownership_refusal(const struct stat& status);

struct Owned_object {
    int fd = -1;
    int error = 0;        // errno of the failure; EACCES when an existing object was refused
    std::string refusal;  // why an existing object was refused
};

// Opens a named object that another local user could have created first, to read what we put
// there or to change it under us. With `may_create`, the object is created exclusively with
// mode 0600; an object that exists already (and, without `may_create`, any object) is kept
// only when ownership_refusal finds nothing against it. `open_call(flags, mode)` is the
// system's open for the object's name (open, shm_open); read-write and close-on-exec are its
// own to add.
Owned_object open_owned_object(const std::function<int(int flags, mode_t mode)>& open_call,
                               bool may_create);

}  // namespace platform::detail
