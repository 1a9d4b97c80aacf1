#pragma once

// The messages of the game pipe, both ways. Every message starts with a 4-byte little-endian
// command id. Messages from the game are read only within the bytes received and within each
// field's own size: a short message leaves the fields it does not reach empty (or 0), and a
// text field without NUL ends at its last byte.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "snapshot/snapshot_info.h"

namespace omra_zast::game_messages {

enum class Command_id : std::int32_t {
    snapshot_info = 1,
    lumora_browser_link = 2,
    test_msg = 3,
    req_login_ticket = 4,
    rsp_login_ticket = 5,
    setting_changed = 6,
};

inline constexpr std::size_t command_id_size = 4;
// The largest message the helper takes from the game.
inline constexpr std::uint32_t max_message_size = 1028;
inline constexpr std::size_t snapshot_info_size = 520;
inline constexpr std::size_t rsp_login_ticket_size = 516;

// Empty when the message is too short to hold one.
std::optional<std::int32_t> command_id(std::string_view message);

// SNAPSHOT_INFO, attempts at 0.
mira_plugin::snapshot_info decode_snapshot_info(std::string_view message);
// LUMORA_BROWSER_LINK: the bytes after the command id up to the first NUL.
std::string decode_browser_link(std::string_view message);
// TEST_MSG: empty when the value is not all there.
std::optional<std::int32_t> decode_test_value(std::string_view message);

// RSP_LOGIN_TICKET: the header cut to 511 bytes, its NUL, zeros to the end.
std::string encode_rsp_login_ticket(std::string_view cookie_header);
// SETTING_CHANGED: the command id alone.
std::string encode_setting_changed();

}  // namespace omra_zast::game_messages
