#include "pipe/pipe_error.h"

#include <cerrno>

namespace base::pipe_error {

// The errors that accept, recv and send can give on a local socket.
std::int32_t from_errno(int error) {
    switch (error) {
        case EPIPE:
        case ECONNRESET:
        case ENOTCONN:
            return broken_pipe;
        case EMFILE:
        case ENFILE:
            return 4;  // ERROR_TOO_MANY_OPEN_FILES
        case EPERM:
            return 5;  // ERROR_ACCESS_DENIED
        case EBADF:
            return 6;  // ERROR_INVALID_HANDLE
        case ENOMEM:
        case ENOBUFS:
            return 8;  // ERROR_NOT_ENOUGH_MEMORY
        case EINVAL:
            return 87;  // ERROR_INVALID_PARAMETER
        default:
            return errno_bit | error;
    }
}

}  // namespace base::pipe_error
