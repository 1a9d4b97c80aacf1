#include "login_mgr.h"

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <string_view>
#include <utility>

#include "app/component_registry.h"
#include "app/launch_info.h"
#include "lmlogin/lml_login.h"
#include "logging/log.h"
#include "login_library.h"
#include "login_mgr/mask_ticket.h"
#include "platform/file_version.h"
#include "temp_token_requests.h"
#include "text/text_convert.h"

namespace omra_zast::login_mgr {

namespace {

const common::Component_registrar registrar{"Login_mgr", &Login_mgr::create};

// The values the launcher's library expects from this program at initialisation.
constexpr std::string_view app_id = "10001";
constexpr std::string_view channel_id = "1000000";
constexpr std::int32_t init_mode = 2;
constexpr std::int32_t init_flags = 0;
constexpr std::int32_t handler_events = 2;

constexpr char temp_token_key[] = "sarto_login_data";
constexpr std::chrono::milliseconds temp_token_timeout{3000};

void log_from_library(const char16_t* text) {
    std::string utf8;
    if (text != nullptr)
        common::to_utf8(text, utf8);
    VLOG_FMT(trace, "[Login_mgr]LMLoginLogCallBack:{}", utf8);
}

std::string bytes_of(const lml::LMTokenRecord& record) {
    return record.data != nullptr ? std::string(record.data, record.length) : std::string();
}

}  // namespace

class Login_mgr::Pimpl final : public lml::ILMLoginEvent {
public:
    explicit Pimpl(std::optional<std::filesystem::path> executable_path)
        : executable_path_(std::move(executable_path)) {}
    // Only tests end a manager: the library must not call into a destroyed handler.
    ~Pimpl() { uninit(); }
    Pimpl(const Pimpl&) = delete;
    Pimpl& operator=(const Pimpl&) = delete;

    bool init();
    void uninit();
    std::string web_st();
    std::string client_st();
    std::int64_t lumora_id() const { return lumora_id_; }
    std::string cookie_header();
    void update_ticket(const std::string& ticket);

    void OnLMLogin(std::int64_t,
                   std::uint32_t,
                   std::int32_t,
                   const char*,
                   std::uint32_t,
                   std::uint32_t) override;
    void OnLMRequestTempToken(std::int64_t,
                              std::uint32_t err_code,
                              std::int32_t,
                              std::uint32_t,
                              const lml::LMTokenRecord* token,
                              const char* key) override;
    void OnLMWebTokenRefresh(std::int64_t,
                             std::uint32_t,
                             const lml::LMTokenRecord*,
                             std::int32_t,
                             std::uint32_t) override;
    void OnLMReserved(std::int64_t,
                      std::uint32_t,
                      std::int32_t,
                      std::int32_t,
                      const void*,
                      std::uint32_t,
                      const void*,
                      std::uint32_t) override {}

private:
    std::string executable_path() const;
    void copy_account();
    bool set_up_account();
    void drop_login();

    lml::ILMLogin* login_ = nullptr;
    Login_library library_;
    std::int64_t lumora_id_ = 0;
    Temp_token_requests temp_tokens_{temp_token_key};
    std::int32_t login_type_ = 0;
    std::string account_id_;
    std::string launcher_ticket_;
    const std::optional<std::filesystem::path> executable_path_;
};

bool Login_mgr::Pimpl::init() {
    // The account is taken first: without the library the cookie header still needs the id.
    copy_account();
    const std::string path = executable_path();
    if (path.empty()) {
        VLOG(error, "init root_path empty");
        return false;
    }
    if (!load_login_library(path, library_))
        return false;
    library_.set_log_callback(&log_from_library);
    login_ = library_.get_login();
    if (login_ == nullptr) {
        VLOG(error, "init lm_login_ = NULL");
        return false;
    }
    if (set_up_account())
        return true;
    // A login object that failed its set-up gives no tokens: the fall-backs apply.
    drop_login();
    return false;
}

void Login_mgr::Pimpl::uninit() {
    drop_login();
    if (library_.exit_login != nullptr)
        std::exchange(library_.exit_login, nullptr)();
}

std::string Login_mgr::Pimpl::web_st() {
    std::string web_st;
    lml::LMTokenRecord* record = nullptr;
    if (login_ != nullptr && login_->GetWebToken(lumora_id_, &record) != 0 && record != nullptr) {
        web_st = bytes_of(*record);
        login_->ReleaseRecord(lml::web_token_record_type, record);
    }
    if (web_st.empty())
        web_st = launcher_ticket_;
    VLOG(trace, "GetWebSt=%s", mask_ticket(web_st).c_str());
    return web_st;
}

std::string Login_mgr::Pimpl::client_st() {
    std::string client_st;
    if (login_ != nullptr) {
        const std::string key = temp_tokens_.open();
        if (login_->RequestTempToken(lumora_id_, key.c_str()) != 0)
            client_st = temp_tokens_.wait(temp_token_timeout);
        else
            temp_tokens_.withdraw();
    }
    VLOG(trace, "GetClientSt=%s", mask_ticket(client_st).c_str());
    return client_st;
}

std::string Login_mgr::Pimpl::cookie_header() {
    const std::string web_st = this->web_st();
    const std::string header = fmt::format("Cookie:zast_biz_ticket={};zast_ticket={};zast_id={}",
                                           web_st, web_st, static_cast<std::uint64_t>(lumora_id_));
    VLOG(notice, "GetTicketCookieHeader=%s", mask_ticket(header).c_str());
    return header;
}

void Login_mgr::Pimpl::update_ticket(const std::string& ticket) {
    if (!ticket.empty())
        launcher_ticket_ = ticket;
}

void Login_mgr::Pimpl::OnLMLogin(std::int64_t,
                                 std::uint32_t,
                                 std::int32_t,
                                 const char*,
                                 std::uint32_t,
                                 std::uint32_t) {
    VLOG(trace, "OnLMLogin");
}

void Login_mgr::Pimpl::OnLMRequestTempToken(std::int64_t,
                                            std::uint32_t err_code,
                                            std::int32_t,
                                            std::uint32_t,
                                            const lml::LMTokenRecord* token,
                                            const char* key) {
    if (key == nullptr || !std::string_view(key).starts_with(temp_token_key))
        return;
    VLOG(trace, "OnLMRequestTempToken err_code=%u", err_code);
    std::optional<std::string> client_st;
    if (err_code == 0 && token != nullptr)
        client_st = bytes_of(*token);
    switch (temp_tokens_.answer(key, std::move(client_st))) {
        case Temp_token_requests::Answer::late:
            VLOG(info, "[Login_mgr]OnLMRequestTempToken late token dropped");
            break;
        case Temp_token_requests::Answer::unexpected:
            VLOG(info, "[Login_mgr]OnLMRequestTempToken unrequested token dropped");
            break;
        case Temp_token_requests::Answer::taken:
        case Temp_token_requests::Answer::failed:
            break;
    }
}

void Login_mgr::Pimpl::OnLMWebTokenRefresh(std::int64_t,
                                           std::uint32_t,
                                           const lml::LMTokenRecord*,
                                           std::int32_t,
                                           std::uint32_t) {
    VLOG(trace, "OnLMWebTokenRefresh");
}

std::string Login_mgr::Pimpl::executable_path() const {
    return (executable_path_ ? *executable_path_ : platform::executable_path()).string();
}

void Login_mgr::Pimpl::copy_account() {
    const common::Launch_info& account = common::launch_info();
    lumora_id_ = account.lumora_id;
    login_type_ = account.login_type;
    account_id_ = account.account_id;
}

bool Login_mgr::Pimpl::set_up_account() {
    VLOG_FMT(trace, "[Login_mgr]on_set_userinfo lumora_id={}, login_type={}, account_id={}",
             lumora_id_, login_type_, account_id_);
    login_->AddEventHandler(this, handler_events);
    if (login_->InitLMLogin(app_id.data(), app_id.size(), channel_id.data(), channel_id.size(),
                            init_mode, init_flags) == 0) {
        VLOG(error, "on_set_userinfo InitLMLogin error");
        return false;
    }
    if (login_->UseAccount(lumora_id_) == 0) {
        VLOG(error, "on_set_userinfo UseAccount error");
        return false;
    }
    return true;
}

void Login_mgr::Pimpl::drop_login() {
    if (login_ != nullptr)
        std::exchange(login_, nullptr)->RemoveEventHandler(this, handler_events);
}

Login_mgr::Login_mgr() : pimpl_(std::make_shared<Pimpl>(std::nullopt)) {}

Login_mgr::Login_mgr(std::filesystem::path executable_path)
    : pimpl_(std::make_shared<Pimpl>(std::move(executable_path))) {}

Login_mgr::~Login_mgr() = default;

bool Login_mgr::init() {
    return pimpl_->init();
}

void Login_mgr::uninit() {
    pimpl_->uninit();
}

std::string Login_mgr::GetWebSt() {
    return pimpl_->web_st();
}

std::string Login_mgr::GetClientSt() {
    return pimpl_->client_st();
}

std::int64_t Login_mgr::lumora_id() const {
    return pimpl_->lumora_id();
}

std::string Login_mgr::GetTicketCookieHeader() {
    return pimpl_->cookie_header();
}

void Login_mgr::UpdateTicket(const std::string& ticket) {
    pimpl_->update_ticket(ticket);
}

}  // namespace omra_zast::login_mgr
