/*
 * Writes and reads the launcher frame at fixed offsets in the 108-byte header, each integer as
 * four little-endian bytes. Header bytes at offsets not listed here stay zero when encoding and
 * are ignored when decoding. encode_frame fills a zeroed header and then appends the body.
 * decode_frame checks the lengths before any read, so no offset reaches past the message.
 */
#include "launcher_frame_codec.h"

#include <algorithm>

namespace launcher_sim {
namespace {

constexpr std::size_t header_size_offset = 8;
constexpr std::size_t body_size_offset = 12;
constexpr std::size_t need_reply_offset = 16;
constexpr std::size_t msg_id_offset = 20;
constexpr std::size_t param_offset = 32;
constexpr std::size_t cmd_offset = 44;

// Least significant byte first: 0x01020304 is stored as 04 03 02 01. `out` must already hold
// offset+4 bytes.
void put_u32(std::string& out, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i)
        out[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t get_u32(std::string_view in, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[offset + i])) << (8 * i);
    return value;
}

}  // namespace

std::string encode_frame(const Frame& frame) {
    std::string out(frame_header_size, '\0');
    put_u32(out, header_size_offset, frame.header_size);
    put_u32(out, body_size_offset,
            frame.body_size_override.value_or(static_cast<std::uint32_t>(frame.body.size())));
    put_u32(out, need_reply_offset, frame.need_reply);
    put_u32(out, msg_id_offset, frame.msg_id);
    put_u32(out, param_offset, frame.param);
    // Copying at most 63 bytes leaves the field's last byte zero from the initial fill, so the
    // name stays terminated.
    const std::size_t cmd_length = std::min(frame.cmd.size(), frame_cmd_size - 1);
    std::copy_n(frame.cmd.begin(), cmd_length, out.begin() + cmd_offset);
    out += frame.body;
    return out;
}

std::optional<Frame> decode_frame(std::string_view message) {
    if (message.size() < frame_header_size)
        return std::nullopt;
    const std::uint32_t body_size = get_u32(message, body_size_offset);
    // The subtraction cannot wrap because the size was checked above. A header that claims more
    // body than arrived is rejected rather than cut short; bytes beyond body_size are dropped.
    if (body_size > message.size() - frame_header_size)
        return std::nullopt;
    const std::string_view cmd_field = message.substr(cmd_offset, frame_cmd_size);
    Frame frame;
    // header_size is stored as it came, but the body is always taken from offset 108, whatever
    // this field says.
    frame.header_size = get_u32(message, header_size_offset);
    frame.need_reply = get_u32(message, need_reply_offset);
    frame.msg_id = get_u32(message, msg_id_offset);
    frame.param = get_u32(message, param_offset);
    // A field with no zero byte makes find return npos, so all 64 bytes become the name.
    frame.cmd = std::string(cmd_field.substr(0, cmd_field.find('\0')));
    frame.body = std::string(message.substr(frame_header_size, body_size));
    return frame;
}

}  // namespace launcher_sim
