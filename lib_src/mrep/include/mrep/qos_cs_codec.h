#pragma once

// The mrep network encoding of client-to-daemon packages: big-endian integers, strings as a
// length and their bytes with the NUL, counted arrays and untagged unions written as far as their
// count or selector says, the head's and the body's lengths filled in, fields left out when they
// are newer than the version written. Every count and string is checked on the way out and on the
// way in; a package that breaks a rule is neither written nor read.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "mrep/qos_cs.h"

namespace mrep {

inline constexpr std::int32_t QOS_CS_OLDEST_VERSION = 10;
inline constexpr std::int32_t QOS_CS_CURRENT_VERSION = 11;
// The buffer a package is built in and the largest datagram read: the size of the package's
// in-memory form in the telemetry service's own build.
inline constexpr std::size_t QOS_CS_PKG_BUFFER_SIZE = 20156;
inline constexpr std::uint16_t QOS_CS_HEAD_LEN = 16;

// Writes `package` at `version` (10 or 11) into `out`; the head's ProtoVer is written as it is.
// Returns the bytes written, or nothing when the package breaks a rule or does not fit.
std::optional<std::size_t> encode_package(const QOSCSPkg& package,
                                          std::int32_t version,
                                          std::span<std::uint8_t> out);

// Reads the head alone: enough to learn a package's command, sequence number and version.
std::optional<QOSCSPkgHead> decode_head(std::span<const std::uint8_t> in);

// Reads a whole package at the version its head gives (0 or above the current one reads as
// current; below the oldest fails). The bytes must be exactly one package: its magic, a head of
// 16 bytes and a body of BodyLen bytes that its command's member fills to the last byte.
// Fields newer than that version are zero.
std::optional<QOSCSPkg> decode_package(std::span<const std::uint8_t> in);

}  // namespace mrep
