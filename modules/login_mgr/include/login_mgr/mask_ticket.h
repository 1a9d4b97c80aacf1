#pragma once

// Tickets and cookie headers authenticate the player: a console gets them only masked.

#include <string>
#include <string_view>

namespace omra_zast::login_mgr {

// Keeps the first 4 bytes, or fewer so that at least three quarters of a short text stay
// hidden, and replaces every other byte with '*'.
std::string mask_ticket(std::string_view ticket);

}  // namespace omra_zast::login_mgr
