/*
 * Implements the login interface with answers re-read from the settings file on every call.
 * Registered handlers live in one vector under one mutex. UseAccount calls them at once on the
 * caller's thread. RequestTempToken instead queues a delivery with the courier, whose thread later
 * calls deliver_temp_token, which takes the same mutex. GetWebToken hands out heap records that
 * the caller must return through ReleaseRecord.
 */
#include "login_object.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "library_log.h"
#include "login_settings.h"

namespace lmlogin {

namespace {

// A web token handed out until the caller releases it.
struct Owned_record : lml::LMTokenRecord {
    // data and length are set in the body, after bytes is built, so they point into the record's
    // own string.
    explicit Owned_record(std::string token)
        : lml::LMTokenRecord{nullptr, 0}, bytes(std::move(token)) {
        data = bytes.data();
        length = static_cast<std::uint32_t>(bytes.size());
    }
    std::string bytes;
};

// An error answer carries no token, and neither does an empty one.
std::optional<std::string> temp_token_to_deliver(const Login_settings& settings) {
    // For example, with temp_token_error 5 the delivery carries no token even if temp_token is
    // set.
    if (settings.temp_token_error != 0 || settings.temp_token.empty())
        return std::nullopt;
    return settings.temp_token;
}

}  // namespace

// courier_ is the last member, so its thread starts only after the handler list and mutex exist.
Login_object::Login_object()
    : courier_([this](const Token_delivery& delivery) { deliver_temp_token(delivery); }) {}

std::int32_t Login_object::InitLMLogin(const char* app_id,
                                       std::uint32_t app_id_length,
                                       const char* channel_id,
                                       std::uint32_t channel_id_length,
                                       std::int32_t mode,
                                       std::int32_t flags) {
    // Builds each text from a pointer and a length, so the caller's strings need no NUL
    // terminator.
    library_log("InitLMLogin app_id=" + std::string(app_id, app_id_length) +
                " channel_id=" + std::string(channel_id, channel_id_length) +
                " mode=" + std::to_string(mode) + " flags=" + std::to_string(flags));
    return read_login_settings().fail_init ? 0 : 1;
}

void Login_object::AddEventHandler(lml::ILMLoginEvent* handler, std::int32_t /*events*/) {
    std::lock_guard lock(handlers_mutex_);
    // A handler added twice is kept once; the events mask is ignored here and in
    // RemoveEventHandler.
    if (std::ranges::find(handlers_, handler) == handlers_.end())
        handlers_.push_back(handler);
}

void Login_object::RemoveEventHandler(lml::ILMLoginEvent* handler, std::int32_t /*events*/) {
    std::lock_guard lock(handlers_mutex_);
    std::erase(handlers_, handler);
}

std::int32_t Login_object::UseAccount(std::int64_t lumora_id) {
    if (read_login_settings().fail_use_account) {
        library_log("UseAccount failed");
        return 0;
    }
    std::lock_guard lock(handlers_mutex_);
    // Handlers run on the caller's thread with the mutex held, so a handler must not add or remove
    // handlers from inside this callback.
    for (lml::ILMLoginEvent* handler : handlers_)
        handler->OnLMLogin(lumora_id, 0, 0, nullptr, 0, 0);
    return 1;
}

std::int32_t Login_object::RequestTempToken(std::int64_t lumora_id, const char* key) {
    const Login_settings settings = read_login_settings();
    if (settings.refuse_temp_token) {
        library_log("RequestTempToken refused");
        return 0;
    }
    // The delivery is due after the configured delay, and a null key is sent as an empty string.
    courier_.send({
        .due = std::chrono::steady_clock::now() + settings.temp_token_delay,
        .lumora_id = lumora_id,
        .err_code = settings.temp_token_error,
        .token = temp_token_to_deliver(settings),
        .key = key != nullptr ? key : "",
    });
    library_log("RequestTempToken accepted, answer in " +
                std::to_string(settings.temp_token_delay.count()) + " ms");
    return 1;
}

std::int32_t Login_object::GetWebToken(std::int64_t /*lumora_id*/, lml::LMTokenRecord** record) {
    const Login_settings settings = read_login_settings();
    // Refuses when there is no output pointer, when no_web_token is set, or when the token is
    // empty.
    if (record == nullptr || settings.no_web_token || settings.web_token.empty())
        return 0;
    *record = new Owned_record(settings.web_token);
    return 1;
}

void Login_object::ReleaseRecord(std::int32_t record_type, lml::LMTokenRecord* record) {
    // Records of other types are left alone; only web token records are allocated by this object.
    if (record_type == lml::web_token_record_type)
        delete static_cast<Owned_record*>(record);
}

void Login_object::deliver_temp_token(const Token_delivery& delivery) {
    // The record points into the delivery's token, so it is valid only while the handlers run.
    const lml::LMTokenRecord record{
        delivery.token ? delivery.token->data() : nullptr,
        delivery.token ? static_cast<std::uint32_t>(delivery.token->size()) : 0};
    library_log("OnLMRequestTempToken err_code=" + std::to_string(delivery.err_code));
    std::lock_guard lock(handlers_mutex_);
    for (lml::ILMLoginEvent* handler : handlers_) {
        handler->OnLMRequestTempToken(delivery.lumora_id, delivery.err_code, 0, 0,
                                      delivery.token ? &record : nullptr, delivery.key.c_str());
    }
}

}  // namespace lmlogin
