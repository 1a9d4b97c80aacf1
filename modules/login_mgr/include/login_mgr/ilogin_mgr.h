#pragma once

// The account's launcher tickets, found through the registry as module "login_mgr".

#include <cstdint>
#include <string>

#include "app/component.h"

namespace omra_zast::login_mgr {

class ILogin_mgr : public common::IComponent {
public:
    // The web ticket: the login library's web token, else the launcher's last ticket.
    virtual std::string GetWebSt() = 0;
    // A fresh temporary token from the login library, or empty. Blocks for up to 3000 ms.
    virtual std::string GetClientSt() = 0;
    virtual std::int64_t lumora_id() const = 0;
    // "Cookie:zast_biz_ticket=<web ticket>;zast_ticket=<web ticket>;zast_id=<id>". It holds the
    // player's ticket: echo it to a console only through mask_ticket.
    virtual std::string GetTicketCookieHeader() = 0;
    // Keeps a non-empty ticket from the launcher as fall-back; an empty one changes nothing.
    virtual void UpdateTicket(const std::string& ticket) = 0;
};

}  // namespace omra_zast::login_mgr
