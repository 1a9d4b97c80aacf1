#include "temp_token_requests.h"

#include <algorithm>
#include <utility>

namespace omra_zast::login_mgr {

Temp_token_requests::Temp_token_requests(std::chrono::milliseconds lost_answer_age)
    : lost_answer_age_(lost_answer_age) {}

void Temp_token_requests::open() {
    std::lock_guard lock(mutex_);
    forget_lost_answers(Clock::now());
    waiting_request_ = ++last_request_;
    unanswered_.push_back({waiting_request_, std::nullopt});
    token_.reset();
}

void Temp_token_requests::withdraw() {
    std::lock_guard lock(mutex_);
    std::erase_if(unanswered_,
                  [this](const Unanswered& request) { return request.number == waiting_request_; });
    waiting_request_ = 0;
}

std::string Temp_token_requests::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, timeout, [this] { return token_.has_value(); });
    const auto still_unanswered =
        std::ranges::find(unanswered_, waiting_request_, &Unanswered::number);
    if (still_unanswered != unanswered_.end())
        still_unanswered->wait_ended = Clock::now();
    waiting_request_ = 0;
    return std::exchange(token_, std::nullopt).value_or(std::string());
}

Temp_token_requests::Answer Temp_token_requests::answer(std::optional<std::string> token) {
    std::lock_guard lock(mutex_);
    if (unanswered_.empty())
        return Answer::unexpected;
    const std::uint64_t owner = unanswered_.front().number;
    unanswered_.pop_front();
    if (owner != waiting_request_)
        return Answer::late;
    if (!token)
        return Answer::failed;
    token_ = std::move(token);
    arrived_.notify_all();
    return Answer::taken;
}

void Temp_token_requests::forget_lost_answers(Clock::time_point now) {
    while (!unanswered_.empty() && unanswered_.front().wait_ended &&
           now - *unanswered_.front().wait_ended >= lost_answer_age_) {
        unanswered_.pop_front();
    }
}

}  // namespace omra_zast::login_mgr
