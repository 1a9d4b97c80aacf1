#pragma once

// The reasons the pipe signals carry are Windows error codes, as the peers and the logs have
// always seen them. A system error with a Windows twin becomes that code; one without a twin
// becomes its errno with the customer bit (0x20000000) set, which no Windows code uses.

#include <cstdint>

namespace base::pipe_error {

constexpr std::int32_t success = 0;
constexpr std::int32_t broken_pipe = 109;       // ERROR_BROKEN_PIPE
constexpr std::int32_t more_data = 234;         // ERROR_MORE_DATA: a message over the limit
constexpr std::int32_t no_such_package = 1364;  // ERROR_NO_SUCH_PACKAGE: a bad announced length
constexpr std::int32_t timeout = 1460;          // ERROR_TIMEOUT
// ERROR_NOT_ENOUGH_QUOTA: the peer left more unread than a connection's outbox holds.
constexpr std::int32_t outbox_full = 1816;
constexpr std::int32_t errno_bit = 0x20000000;

std::int32_t from_errno(int error);

}  // namespace base::pipe_error
