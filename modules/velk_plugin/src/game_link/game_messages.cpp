/*
 * Reads and writes the game pipe's messages as fixed little-endian layouts. Each decoder takes a
 * fixed Field window of the received bytes and narrows it with field_bytes, so a short message
 * yields empty text or 0 rather than reading past its end. Text fields stop at their first NUL,
 * UTF-16 ones at their first zero unit. Encoders build the whole message in a zero-filled string
 * and write the command id first.
 */
#include "game_link/game_messages.h"

#include <algorithm>

#include "bytes/byte_order.h"
#include "text/text_convert.h"

namespace omra_zast::game_messages {

namespace {

// Where a field of SNAPSHOT_INFO lies in the message.
struct Field {
    std::size_t offset;
    std::size_t size;
};

// Offsets count from the start of the message, command id included: the image path starts right
// after its 4 bytes, and the kill count's 4 bytes end at 520, snapshot_info_size.
constexpr Field image_path_field{4, 256};
constexpr Field mode_code_field{260, 32};
constexpr Field map_code_field{292, 32};
constexpr Field hero_code_field{324, 64};
constexpr Field image_md5_field{388, 64};
constexpr Field caption_field{452, 64};
constexpr Field kill_count_field{516, 4};

// The bytes of the field that the message holds.
std::string_view field_bytes(std::string_view message, Field field) {
    // A message that ends before the field gives nothing; one that ends inside it gives the part
    // it holds, since substr clamps the length. A 300-byte message gives mode_code its full 32
    // bytes at 260 but map_code only 8.
    if (field.offset >= message.size()) {
        return {};
    }
    return message.substr(field.offset, field.size);
}

std::string_view up_to_nul(std::string_view bytes) {
    // Without a NUL, find gives npos and the whole field is kept.
    return bytes.substr(0, bytes.find('\0'));
}

std::string text_field(std::string_view message, Field field) {
    return std::string(up_to_nul(field_bytes(message, field)));
}

// Little-endian code units up to the first zero unit; an odd last byte is no unit.
std::u16string utf16_field(std::string_view message, Field field) {
    const std::string_view bytes = field_bytes(message, field);
    std::u16string text;
    // The 256-byte path field holds at most 128 units.
    for (std::size_t at = 0; at + 2 <= bytes.size(); at += 2) {
        const auto unit = common::load_le<char16_t>(bytes.data() + at);
        if (unit == u'\0') {
            break;
        }
        text += unit;
    }
    return text;
}

// A caption cut inside a character keeps the characters before it.
std::u16string utf8_field_as_utf16(std::string_view message, Field field) {
    std::u16string text;
    common::from_utf8(up_to_nul(field_bytes(message, field)), text);
    return text;
}

std::int32_t int32_field(std::string_view message, Field field) {
    const std::string_view bytes = field_bytes(message, field);
    // A kill count cut short reads as 0, not as a partial value.
    return bytes.size() == field.size ? common::load_le<std::int32_t>(bytes.data()) : 0;
}

}  // namespace

std::optional<std::int32_t> command_id(std::string_view message) {
    if (message.size() < command_id_size) {
        return std::nullopt;
    }
    return common::load_le<std::int32_t>(message.data());
}

mira_plugin::snapshot_info decode_snapshot_info(std::string_view message) {
    mira_plugin::snapshot_info record;
    record.image_path = utf16_field(message, image_path_field);
    record.image_md5 = text_field(message, image_md5_field);
    record.caption = utf8_field_as_utf16(message, caption_field);
    record.mode_code = text_field(message, mode_code_field);
    record.map_code = text_field(message, map_code_field);
    record.hero_code = text_field(message, hero_code_field);
    record.kill_count = int32_field(message, kill_count_field);
    record.attempts = 0;
    return record;
}

std::string decode_browser_link(std::string_view message) {
    // Exactly 4 bytes means no link text, hence <= rather than <.
    if (message.size() <= command_id_size) {
        return {};
    }
    return std::string(up_to_nul(message.substr(command_id_size)));
}

std::optional<std::int32_t> decode_test_value(std::string_view message) {
    if (message.size() < command_id_size + sizeof(std::int32_t)) {
        return std::nullopt;
    }
    return common::load_le<std::int32_t>(message.data() + command_id_size);
}

std::string encode_rsp_login_ticket(std::string_view cookie_header) {
    std::string message(rsp_login_ticket_size, '\0');
    common::store_le(message.data(), static_cast<std::int32_t>(Command_id::rsp_login_ticket));
    // The last byte stays the NUL of the longest header.
    const std::size_t text_room = rsp_login_ticket_size - command_id_size - 1;
    const std::string_view text = cookie_header.substr(0, text_room);
    std::copy(text.begin(), text.end(), message.begin() + command_id_size);
    return message;
}

std::string encode_setting_changed() {
    std::string message(command_id_size, '\0');
    common::store_le(message.data(), static_cast<std::int32_t>(Command_id::setting_changed));
    return message;
}

}  // namespace omra_zast::game_messages
