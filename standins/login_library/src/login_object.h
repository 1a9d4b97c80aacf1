#pragma once

// The login object: answers from the settings file, temporary tokens from the courier thread.

#include <cstdint>
#include <mutex>
#include <vector>

#include "lmlogin/lml_login.h"
#include "token_courier.h"

namespace lmlogin {

class Login_object final : public lml::ILMLogin {
public:
    Login_object();
    ~Login_object() = default;
    Login_object(const Login_object&) = delete;
    Login_object& operator=(const Login_object&) = delete;

    std::int32_t InitLMLogin(const char* app_id,
                             std::uint32_t app_id_length,
                             const char* channel_id,
                             std::uint32_t channel_id_length,
                             std::int32_t mode,
                             std::int32_t flags) override;
    void AddEventHandler(lml::ILMLoginEvent* handler, std::int32_t events) override;
    void RemoveEventHandler(lml::ILMLoginEvent* handler, std::int32_t events) override;
    std::int32_t UseAccount(std::int64_t lumora_id) override;
    std::int32_t RequestTempToken(std::int64_t lumora_id, const char* key) override;
    std::int32_t GetWebToken(std::int64_t lumora_id, lml::LMTokenRecord** record) override;
    void ReleaseRecord(std::int32_t record_type, lml::LMTokenRecord* record) override;

private:
    void deliver_temp_token(const Token_delivery& delivery);

    // Held while a handler is called, so that a removed handler is never called again.
    std::mutex handlers_mutex_;
    std::vector<lml::ILMLoginEvent*> handlers_;
    Token_courier courier_;  // last: its thread calls the handlers
};

}  // namespace lmlogin
