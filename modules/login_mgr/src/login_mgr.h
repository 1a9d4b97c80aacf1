#pragma once

#include <filesystem>
#include <memory>

#include "app/component.h"
#include "login_mgr/ilogin_mgr.h"

namespace omra_zast::login_mgr {

// Holds the account's launcher tickets: the login library's tokens, with the launcher's
// ticket as fall-back when the library gives none.
class Login_mgr final : public common::Component_impl<ILogin_mgr, Login_mgr> {
public:
    Login_mgr();
    // Finds "tarnis.ini" and the login library beside the given (absolute) path instead of
    // beside the running executable.
    explicit Login_mgr(std::filesystem::path executable_path);
    ~Login_mgr() override;

    bool is_ready() override { return true; }
    void tick_slow(double /*ms_since_start*/) override {}
    // Its work comes from calls only; no frame of its own.
    std::optional<double> next_tick_due(double /*ms_since_start*/) override { return std::nullopt; }
    bool init() override;
    void uninit() override;

    std::string GetWebSt() override;
    std::string GetClientSt() override;
    std::int64_t lumora_id() const override;
    std::string GetTicketCookieHeader() override;
    void UpdateTicket(const std::string& ticket) override;

private:
    class Pimpl;
    std::shared_ptr<Pimpl> pimpl_;
};

}  // namespace omra_zast::login_mgr
