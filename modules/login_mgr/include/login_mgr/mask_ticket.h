#pragma once

// Tickets and cookie headers authenticate the player: a console or a log gets them only masked.

#include <string>
#include <string_view>

namespace omra_zast::login_mgr {

// Keeps the first 4 bytes, or fewer so that at least three quarters of a short text stay
// hidden, and replaces every other byte with '*'.
std::string mask_ticket(std::string_view ticket);

// A URL from a page may carry a ticket in its query, its fragment or its user information:
// those are masked as tickets (each query parameter's value on its own, so the names stay
// readable); the scheme, host and path are kept.
std::string mask_url(std::string_view url);

}  // namespace omra_zast::login_mgr
