#pragma once

// The launcher's frame, written from the wire format alone: a 108-byte header of
// little-endian integers and a zero-terminated command name, then the body. This copy is
// kept apart from the helper's own so that a fault in either one shows up against the other.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace launcher_sim {

inline constexpr std::size_t frame_header_size = 108;
inline constexpr std::size_t frame_cmd_size = 64;

struct Frame {
    std::uint32_t header_size = frame_header_size;
    std::uint32_t need_reply = 0;
    std::uint32_t msg_id = 0;
    std::uint32_t param = 0;
    std::string cmd;
    std::string body;
    // When set, written into the header in place of the body's real length, so that a peer
    // can be shown a frame that claims more than it carries.
    std::optional<std::uint32_t> body_size_override;
};

// The command name is cut to 63 bytes so that it keeps its terminating zero.
std::string encode_frame(const Frame& frame);

// Nothing when the message is shorter than the header or its body size exceeds what came.
std::optional<Frame> decode_frame(std::string_view message);

}  // namespace launcher_sim
