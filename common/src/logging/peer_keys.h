#pragma once

// The readers' public keys that log files are enciphered for. Each is a setting, peer_key0 to
// peer_key2 in section "log" of ./brask.cfg (128 hexadecimal digits, X then Y), with the
// project's own keys built in for when a setting is missing or unusable.

#include <optional>

#include "logging/log_records.h"

namespace base {

constexpr int peer_key_count = 3;
// The peer key that every log output is enciphered for.
constexpr int log_key_index = 0;

// Nothing for an index outside 0..2. A setting that is not a point of the curve gives the
// built-in key, and the debugger output says so.
std::optional<Public_key_bytes> peer_public_key(int index);

}  // namespace base
