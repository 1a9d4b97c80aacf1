/*
 * Builds and reads the game pipe's binary messages, each starting with the command id as a 4-byte
 * little-endian integer that put_int32 writes and get_int32 reads back. Fixed-size messages start
 * from with_id, which zero-fills the whole buffer, so the text writers only copy bytes and every
 * unused byte, including each field's terminating NUL, stays zero. Variable-size messages append
 * to an id-only buffer instead. decode reads the id back and, for a login ticket reply, also the
 * text after it.
 */
#include "game_codec.h"

#include <algorithm>
#include <cstddef>

namespace game_sim {
namespace {

constexpr std::size_t id_size = 4;
// Worked layout: 4 id bytes, then 256 for the UTF-16 path, then 32 + 32 + 64 + 64 + 64 for the
// texts, then 4 for the kill count, which adds up to 520.
constexpr std::size_t snapshot_info_size = 520;
// The 4 id bytes plus a 512-byte text field; decode reads no further than this.
constexpr std::size_t rsp_login_ticket_size = 516;

// Writes the lowest byte first, so 1 becomes 01 00 00 00 and -1 becomes FF FF FF FF. The caller
// must have sized message to hold at + 4 bytes.
void put_int32(std::string& message, std::size_t at, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i)
        message[at + i] = static_cast<char>(bits >> (8 * i) & 0xFF);
}

std::int32_t get_int32(std::string_view message, std::size_t at) {
    std::uint32_t bits = 0;
    // Each byte is cast to unsigned char before widening, so a byte such as 0xFF is not
    // sign-extended before it is shifted into place.
    for (std::size_t i = 0; i < 4; ++i)
        bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(message[at + i])) << (8 * i);
    return static_cast<std::int32_t>(bits);
}

std::string with_id(Command_id id, std::size_t size) {
    std::string message(size, '\0');
    put_int32(message, 0, static_cast<std::int32_t>(id));
    return message;
}

void put_text(std::string& message, std::size_t at, std::size_t field_size, std::string_view text) {
    // Keeps at most field_size - 1 bytes, cutting by bytes: a 40-byte code in a 32-byte field
    // keeps 31, and the field's last byte stays the zero from with_id.
    const std::string_view kept = text.substr(0, field_size - 1);
    std::copy(kept.begin(), kept.end(), message.begin() + static_cast<std::ptrdiff_t>(at));
}

void put_utf16(std::string& message,
               std::size_t at,
               std::size_t field_size,
               std::u16string_view text) {
    // Counts in UTF-16 units of two bytes each, so a 256-byte field holds 127 units and leaves its
    // last two bytes zero.
    const std::u16string_view kept = text.substr(0, field_size / 2 - 1);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // Each unit is written low byte first.
        message[at + 2 * i] = static_cast<char>(kept[i] & 0xFF);
        message[at + 2 * i + 1] = static_cast<char>(kept[i] >> 8);
    }
}

}  // namespace

std::string encode_snapshot_info(const Screenshot_announcement& announcement) {
    std::string message = with_id(Command_id::snapshot_info, snapshot_info_size);
    put_utf16(message, 4, 256, announcement.image_path);
    put_text(message, 260, 32, announcement.mode_code);
    put_text(message, 292, 32, announcement.map_code);
    put_text(message, 324, 64, announcement.hero_code);
    put_text(message, 388, 64, announcement.image_md5);
    put_text(message, 452, 64, announcement.caption);
    // The kill count is the only number after the id and fills the last four of the 520 bytes.
    put_int32(message, 516, announcement.kill_count);
    return message;
}

std::string encode_browser_link(std::string_view url) {
    std::string message = with_id(Command_id::lumora_browser_link, id_size);
    // There is no fixed field here, so the message grows with the URL and ends with one NUL.
    message.append(url);
    message.push_back('\0');
    return message;
}

std::string encode_test_msg(std::int32_t value) {
    std::string message = with_id(Command_id::test_msg, id_size + 4);
    put_int32(message, id_size, value);
    return message;
}

std::string encode_req_login_ticket() {
    return with_id(Command_id::req_login_ticket, id_size);
}

// Takes a raw id, so it can also send ids that the Command_id enum does not name.
std::string encode_command(std::int32_t command_id) {
    std::string message(id_size, '\0');
    put_int32(message, 0, command_id);
    return message;
}

Decoded decode(std::string_view message) {
    if (message.size() < id_size)
        return {};
    Decoded decoded{get_int32(message, 0), {}};
    if (decoded.command_id == static_cast<std::int32_t>(Command_id::rsp_login_ticket)) {
        // substr clamps the length, so a reply shorter than 516 bytes yields only the bytes it
        // has. The header ends at the first NUL, or at the field's end when there is none.
        const std::string_view text = message.substr(id_size, rsp_login_ticket_size - id_size);
        decoded.ticket_header = std::string(text.substr(0, text.find('\0')));
    }
    return decoded;
}

std::string command_name(std::int32_t command_id) {
    switch (static_cast<Command_id>(command_id)) {
        case Command_id::snapshot_info:
            return "SNAPSHOT_INFO";
        case Command_id::lumora_browser_link:
            return "LUMORA_BROWSER_LINK";
        case Command_id::test_msg:
            return "TEST_MSG";
        case Command_id::req_login_ticket:
            return "REQ_LOGIN_TICKET";
        case Command_id::rsp_login_ticket:
            return "RSP_LOGIN_TICKET";
        case Command_id::setting_changed:
            return "SETTING_CHANGED";
    }
    // Reached for any value outside the enum's cases; for example, 42 gives "id=42".
    return "id=" + std::to_string(command_id);
}

}  // namespace game_sim
