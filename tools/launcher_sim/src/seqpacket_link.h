#pragma once

// The launcher's end of its pipe: the tools' shared seqpacket link, on the launcher pipe's
// socket file.

#include <filesystem>

#include "seqpacket/seqpacket_link.h"

namespace launcher_sim {

using seqpacket::Connection;
using seqpacket::Server_socket;

// The socket file of the launcher pipe in the current runtime directory.
std::filesystem::path launcher_pipe_path();

}  // namespace launcher_sim
