#pragma once

// A scenario: the launcher's side of a session as a list of steps, read from a script
// (one step per line) or from the command line (one step per argument). README.md gives
// the syntax.

#include <chrono>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace launcher_sim {

struct Send_step {
    std::string cmd;
    bool need_reply = false;
    std::uint32_t param = 0;
    std::optional<std::uint32_t> msg_id;  // nothing: a fresh one
    std::string body;
};

struct Wait_step {
    std::string cmd;
    std::chrono::milliseconds timeout{5000};
};

struct Sleep_step {
    std::chrono::milliseconds duration{0};
};

struct Break_step {};

struct Exit_step {
    bool abrupt = false;  // SIGKILL instead of a normal end
};

using Step = std::variant<Send_step, Wait_step, Sleep_step, Break_step, Exit_step>;

// Nothing for a blank line or a comment. Throws std::invalid_argument for a line it cannot
// read.
std::optional<Step> parse_step(std::string_view line);

// Throws std::invalid_argument naming the line it cannot read.
std::vector<Step> parse_script(std::istream& script);

}  // namespace launcher_sim
