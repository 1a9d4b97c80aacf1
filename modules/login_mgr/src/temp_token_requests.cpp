#include "temp_token_requests.h"

#include <charconv>
#include <utility>

namespace omra_zast::login_mgr {

namespace {

constexpr char number_mark = '#';

}  // namespace

Temp_token_requests::Temp_token_requests(std::string common_key)
    : common_key_(std::move(common_key)) {}

std::string Temp_token_requests::open() {
    std::lock_guard lock(mutex_);
    waiting_request_ = ++last_request_;
    token_.reset();
    return common_key_ + number_mark + std::to_string(waiting_request_);
}

void Temp_token_requests::withdraw() {
    std::lock_guard lock(mutex_);
    waiting_request_ = 0;
}

std::string Temp_token_requests::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, timeout, [this] { return token_.has_value(); });
    waiting_request_ = 0;
    return std::exchange(token_, std::nullopt).value_or(std::string());
}

Temp_token_requests::Answer Temp_token_requests::answer(std::string_view key,
                                                        std::optional<std::string> token) {
    std::lock_guard lock(mutex_);
    const std::optional<std::uint64_t> request = request_of(key);
    if (!request || *request > last_request_)
        return Answer::unexpected;
    if (*request != waiting_request_ || token_)
        return Answer::late;
    if (!token)
        return Answer::failed;
    token_ = std::move(token);
    arrived_.notify_all();
    return Answer::taken;
}

std::optional<std::uint64_t> Temp_token_requests::request_of(std::string_view key) const {
    if (!key.starts_with(common_key_))
        return std::nullopt;
    key.remove_prefix(common_key_.size());
    if (!key.starts_with(number_mark))
        return std::nullopt;
    key.remove_prefix(1);
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), number);
    if (error != std::errc{} || end != key.data() + key.size() || number == 0)
        return std::nullopt;
    return number;
}

}  // namespace omra_zast::login_mgr
