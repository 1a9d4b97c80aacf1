/*
 * Reads and writes the launcher frame header at the fixed offsets laid out in launcher_frame.h, as
 * little-endian 32-bit integers. build_frame makes a zero-filled 108-byte header, fills in its
 * fields, copies at most 63 characters of the command and appends the body. read_frame_header
 * reads the same fields back, taking the command up to its first zero byte.
 */
#include "launcher_frame.h"

#include <algorithm>
#include <cassert>

#include "bytes/byte_order.h"

namespace omra_zast::zast_mediator {
namespace {

constexpr std::size_t header_size_offset = 8;
constexpr std::size_t body_size_offset = 12;
constexpr std::size_t need_reply_offset = 16;
constexpr std::size_t msg_id_offset = 20;
constexpr std::size_t param_offset = 32;
constexpr std::size_t cmd_offset = 44;
constexpr std::size_t cmd_field_size = 64;

std::uint32_t read_u32(std::string_view bytes, std::size_t offset) {
    return common::load_le<std::uint32_t>(bytes.data() + offset);
}

void write_u32(std::string& bytes, std::size_t offset, std::uint32_t value) {
    common::store_le(bytes.data() + offset, value);
}

}  // namespace

Frame_header read_frame_header(std::string_view message) {
    // The assert is gone in release builds, so callers check the size themselves, as OnPipeData
    // does.
    assert(message.size() >= frame_header_size);
    // When the field has no zero, find answers npos and substr keeps the whole field.
    const std::string_view cmd_field = message.substr(cmd_offset, cmd_field_size);
    return {.body_size = read_u32(message, body_size_offset),
            .need_reply = read_u32(message, need_reply_offset),
            .msg_id = read_u32(message, msg_id_offset),
            .param = read_u32(message, param_offset),
            .cmd = std::string(cmd_field.substr(0, cmd_field.find('\0')))};
}

std::string build_frame(const Frame_fields& fields) {
    assert(fields.body.size() < frame_body_limit);
    // Zero filling keeps the reserved fields zero and gives the command its terminating zero,
    // since at most 63 of its 64 bytes are written.
    std::string frame(frame_header_size, '\0');
    write_u32(frame, header_size_offset, frame_header_size);
    // A body shorter than frame_body_limit always fits in 32 bits.
    write_u32(frame, body_size_offset, static_cast<std::uint32_t>(fields.body.size()));
    write_u32(frame, need_reply_offset, fields.need_reply);
    write_u32(frame, msg_id_offset, fields.msg_id);
    write_u32(frame, param_offset, fields.param);
    const std::string_view cmd = fields.cmd.substr(0, cmd_field_size - 1);
    std::copy(cmd.begin(), cmd.end(), frame.begin() + cmd_offset);
    frame.append(fields.body);
    return frame;
}

}  // namespace omra_zast::zast_mediator
