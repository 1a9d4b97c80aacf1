#pragma once

// The game's end of the game pipe: the client of the helper's socket for the pipe
// "C22842E78EB446FA85C9F9A0598584F6" in the runtime directory.

#include <chrono>
#include <filesystem>
#include <optional>

#include "seqpacket/seqpacket_link.h"

namespace game_sim {

std::filesystem::path game_pipe_path();

// Waits up to `timeout` for the helper to listen; nothing when it never did.
std::optional<seqpacket::Connection> connect_to_helper(std::chrono::milliseconds timeout);

}  // namespace game_sim
