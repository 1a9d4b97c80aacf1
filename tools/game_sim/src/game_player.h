#pragma once

// Plays the steps of a simulated game on its connection to the helper, printing every
// message sent and received, one line each.

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "game_codec.h"
#include "game_steps.h"
#include "seqpacket/seqpacket_link.h"

namespace game_sim {

class Game_player {
public:
    // Screenshots are written into `image_dir`.
    Game_player(seqpacket::Connection& connection,
                std::ostream& out,
                std::filesystem::path image_dir);

    enum class Outcome {
        next,
        failed,  // a wait was not met or the helper closed the pipe
        exit,
    };
    Outcome play(const Step& step);

    Outcome operator()(const Ask_ticket& step);
    Outcome operator()(const Open_link& step);
    Outcome operator()(const Send_test& step);
    Outcome operator()(const Announce_screenshot& step);
    Outcome operator()(const Wait_setting& step);
    Outcome operator()(const Sleep& step);
    Outcome operator()(const Exit& step);

private:
    Outcome send(const std::string& payload, const std::string& details);
    // Prints what arrives until `wanted` does; nothing when the time is up or the pipe closed.
    std::optional<Decoded> wait_for(Command_id wanted, std::chrono::milliseconds timeout);
    std::optional<Decoded> receive_one(std::chrono::milliseconds timeout);

    seqpacket::Connection& connection_;
    std::ostream& out_;
    std::filesystem::path image_dir_;
    int screenshots_ = 0;
    bool closed_ = false;
};

}  // namespace game_sim
