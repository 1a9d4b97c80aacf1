#pragma once

// The game's messages as its component lays them out, written from the wire format alone:
// a 4-byte little-endian command id, then the message's own fields.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace game_sim {

enum class Command_id : std::int32_t {
    snapshot_info = 1,
    lumora_browser_link = 2,
    test_msg = 3,
    req_login_ticket = 4,
    rsp_login_ticket = 5,
    setting_changed = 6,
};

// What the game tells the helper of one screenshot.
struct Screenshot_announcement {
    std::u16string image_path;
    std::string mode_code;
    std::string map_code;
    std::string hero_code;
    std::string image_md5;
    std::string caption;  // UTF-8
    std::int32_t kill_count = 0;
};

// Texts longer than their field are cut to it, leaving the field's last byte for the NUL.
std::string encode_snapshot_info(const Screenshot_announcement& announcement);
std::string encode_browser_link(std::string_view url);
std::string encode_test_msg(std::int32_t value);
std::string encode_req_login_ticket();
// Just the command id.
std::string encode_command(std::int32_t command_id);

struct Decoded {
    std::int32_t command_id = 0;  // 0 when the message is shorter than an id
    // RSP_LOGIN_TICKET: the cookie header, up to its NUL.
    std::string ticket_header;
};
Decoded decode(std::string_view message);

// The message's name, or "id=<n>" for one the game does not know.
std::string command_name(std::int32_t command_id);

}  // namespace game_sim
