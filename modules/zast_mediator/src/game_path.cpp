/*
 * Removes one closing backslash from a game folder, keeping it for a drive root.
 */
#include "game_path.h"

namespace omra_zast::zast_mediator {

std::string game_path_without_trailing_backslash(std::string path) {
    // Paths of two characters or fewer, such as "a\", are never changed; "C:\Games\" becomes
    // "C:\Games".
    if (path.size() > 2 && path.back() == '\\' && path[path.size() - 2] != ':')
        path.pop_back();
    return path;
}

}  // namespace omra_zast::zast_mediator
