/*
 * Locates the game pipe through platform::object_path and connects to it as a seqpacket client,
 * waiting up to the timeout.
 */
#include "game_link.h"

#include "platform/runtime_dir.h"

namespace game_sim {

std::filesystem::path game_pipe_path() {
    return platform::object_path("brask_base_pipeC22842E78EB446FA85C9F9A0598584F6");
}

std::optional<seqpacket::Connection> connect_to_helper(std::chrono::milliseconds timeout) {
    return seqpacket::connect_to_server(game_pipe_path(), timeout);
}

}  // namespace game_sim
