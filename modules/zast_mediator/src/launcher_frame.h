#pragma once

// The launcher's frame: a 108-byte header of little-endian 32-bit integers and a
// zero-terminated command name, followed by the body.
//
//   offset  size  field
//        0     8  reserved (zero)
//        8     4  header_size (108)
//       12     4  body_size
//       16     4  need_reply
//       20     4  msg_id
//       24     8  reserved (zero)
//       32     4  param
//       36     8  reserved (zero)
//       44    64  cmd, at most 63 characters and a zero

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace omra_zast::zast_mediator {

inline constexpr std::size_t frame_header_size = 108;
// Bodies must be shorter than this: the frame buffer has no room for more.
inline constexpr std::size_t frame_body_limit = 51200;

struct Frame_header {
    std::uint32_t body_size = 0;
    std::uint32_t need_reply = 0;
    std::uint32_t msg_id = 0;
    std::uint32_t param = 0;
    std::string cmd;
};

// `message` holds at least frame_header_size bytes. A command without its terminating
// zero is read as all 64 bytes of its field.
Frame_header read_frame_header(std::string_view message);

struct Frame_fields {
    std::string_view cmd;   // cut to 63 characters
    std::string_view body;  // shorter than frame_body_limit
    std::uint32_t need_reply = 0;
    std::uint32_t msg_id = 0;
    std::uint32_t param = 0;
};

std::string build_frame(const Frame_fields& fields);

}  // namespace omra_zast::zast_mediator
