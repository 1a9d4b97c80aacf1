#pragma once

// The steps a simulated game plays, one per line of a script or per command-line argument.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace game_sim {

struct Ask_ticket {
    std::chrono::milliseconds timeout;
};
struct Open_link {
    std::string url;
};
struct Send_test {
    std::int32_t value;
};
struct Announce_screenshot {
    std::int32_t kill_count;
    std::string mode_code;
    std::string map_code;
    std::string hero_code;
    std::string caption;
};
struct Wait_setting {
    std::chrono::milliseconds timeout;
};
struct Sleep {
    std::chrono::milliseconds duration;
};
struct Exit {};

using Step =
    std::variant<Ask_ticket, Open_link, Send_test, Announce_screenshot, Wait_setting, Sleep, Exit>;

// Throws std::invalid_argument naming what is wrong with the line.
Step parse_step(std::string_view line);
// Skips blank lines and lines starting with '#'.
std::vector<Step> parse_script(std::string_view text);

}  // namespace game_sim
