#pragma once

#include <string>
#include <string_view>

#include "launcher_frame_codec.h"

namespace launcher_sim {

// One line per frame, so that a reader can take the output apart line by line:
//   <direction> <cmd> msg_id=<n> need_reply=<n> param=<n> body_size=<n> body=<escaped body>
// Backslashes are doubled and control bytes written as \n, \r, \t or \xNN.
std::string frame_line(std::string_view direction, const Frame& frame);

std::string escape_bytes(std::string_view bytes);

}  // namespace launcher_sim
