#pragma once

// The launcher's login library as the helper sees it: one login object with its operations at
// fixed positions of its virtual table, an event interface that the library calls back, and
// three C exports. Unused positions are placeholders: they keep the used ones in place and are
// never called. Neither interface has a virtual destructor, since a destructor would take
// positions of its own: the library owns its objects and ends them in LMLoginExit.

#include <cstdint>

namespace lml {

// Bytes of a token, not zero-terminated, owned by the library.
struct LMTokenRecord {
    const char* data;
    std::uint32_t length;
};

// The record type that ReleaseRecord takes for records returned by GetWebToken.
inline constexpr std::int32_t web_token_record_type = 1;

// The library's events. Callbacks may come on a thread of the library.
class ILMLoginEvent {
public:
    virtual void OnLMLogin(std::int64_t lumora_id,
                           std::uint32_t err_code,
                           std::int32_t login_type,
                           const char* account,
                           std::uint32_t account_length,
                           std::uint32_t reserved) = 0;
    // `token` is valid only during the call; absent when the request failed.
    virtual void OnLMRequestTempToken(std::int64_t lumora_id,
                                      std::uint32_t err_code,
                                      std::int32_t request_type,
                                      std::uint32_t reserved,
                                      const LMTokenRecord* token,
                                      const char* key) = 0;
    virtual void OnLMWebTokenRefresh(std::int64_t lumora_id,
                                     std::uint32_t err_code,
                                     const LMTokenRecord* token,
                                     std::int32_t reason,
                                     std::uint32_t reserved) = 0;
    virtual void OnLMReserved(std::int64_t lumora_id,
                              std::uint32_t err_code,
                              std::int32_t value1,
                              std::int32_t value2,
                              const void* data1,
                              std::uint32_t size1,
                              const void* data2,
                              std::uint32_t size2) = 0;

protected:
    ~ILMLoginEvent() = default;
};

// The login object handed out by LMLoginGetLogin. Results of type int32_t are non-zero on
// success.
class ILMLogin {
public:
    // Two texts, each followed by its length in bytes, then a mode and flags.
    virtual std::int32_t InitLMLogin(const char* app_id,
                                     std::uint32_t app_id_length,
                                     const char* channel_id,
                                     std::uint32_t channel_id_length,
                                     std::int32_t mode,
                                     std::int32_t flags) = 0;
    virtual void AddEventHandler(ILMLoginEvent* handler, std::int32_t events) = 0;
    // After it returns the handler is no longer called.
    virtual void RemoveEventHandler(ILMLoginEvent* handler, std::int32_t events) = 0;
    virtual std::int32_t Reserved3() { return 0; }
    virtual std::int32_t Reserved4() { return 0; }
    virtual std::int32_t Reserved5() { return 0; }
    virtual std::int32_t Reserved6() { return 0; }
    virtual std::int32_t Reserved7() { return 0; }
    virtual std::int32_t Reserved8() { return 0; }
    virtual std::int32_t Reserved9() { return 0; }
    virtual std::int32_t Reserved10() { return 0; }
    virtual std::int32_t UseAccount(std::int64_t lumora_id) = 0;
    // Accepted requests are answered later through OnLMRequestTempToken, carrying `key`.
    virtual std::int32_t RequestTempToken(std::int64_t lumora_id, const char* key) = 0;
    // On success `*record` holds the token until ReleaseRecord.
    virtual std::int32_t GetWebToken(std::int64_t lumora_id, LMTokenRecord** record) = 0;
    virtual std::int32_t Reserved14() { return 0; }
    virtual void ReleaseRecord(std::int32_t record_type, LMTokenRecord* record) = 0;

protected:
    ~ILMLogin() = default;
};

extern "C" {
// Diagnostics of the library; the text may be absent.
using LMLoginLogCallBack = void (*)(const char16_t* text);
using LMLoginGetLogin = ILMLogin* (*)();
using LMLoginExit = void (*)();
using LMLoginSetLogCallBack = void (*)(LMLoginLogCallBack callback);
}

inline constexpr char get_login_export[] = "LMLoginGetLogin";
inline constexpr char exit_export[] = "LMLoginExit";
inline constexpr char set_log_callback_export[] = "LMLoginSetLogCallBack";

}  // namespace lml
