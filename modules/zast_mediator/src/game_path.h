#pragma once

#include <string>

namespace omra_zast::zast_mediator {

// The launcher's game folder without its closing backslash, except for a drive root
// ("D:\"), which keeps it.
std::string game_path_without_trailing_backslash(std::string path);

}  // namespace omra_zast::zast_mediator
