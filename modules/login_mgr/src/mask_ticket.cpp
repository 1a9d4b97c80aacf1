#include "login_mgr/mask_ticket.h"

#include <algorithm>

namespace omra_zast::login_mgr {

std::string mask_ticket(std::string_view ticket) {
    const std::size_t shown = std::min<std::size_t>(4, ticket.size() / 4);
    std::string masked(ticket.substr(0, shown));
    masked.append(ticket.size() - shown, '*');
    return masked;
}

}  // namespace omra_zast::login_mgr
