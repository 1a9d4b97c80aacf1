#pragma once

// Pairs the login library's temporary-token answers with the requests they answer.
//
// An answer carries no request id, so answers are taken to come in request order: the oldest
// unanswered request owns the next answer. A request whose wait timed out still owns its
// answer, so a token that comes late is dropped instead of passing for the answer to the
// request that is waiting by then. An answer that has not come long after its wait ended is
// taken as lost, so that one lost answer cannot shift every later token onto the wrong request.
//
// Requests come one at a time from one thread; answers may come from any thread, also before
// the request call has returned.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace omra_zast::login_mgr {

class Temp_token_requests {
public:
    enum class Answer {
        taken,       // the token of the waiting request
        failed,      // the waiting request's answer, without a token
        late,        // the answer to a request whose wait has ended
        unexpected,  // no request owns it
    };

    explicit Temp_token_requests(
        std::chrono::milliseconds lost_answer_age = std::chrono::seconds(30));

    // Called before the request goes out.
    void open();
    // The library refused the open request: no answer will come for it.
    void withdraw();
    // The open request's token, or empty when none came within `timeout`.
    std::string wait(std::chrono::milliseconds timeout);
    // An answer from the library: the token, or nothing when the library reported an error.
    Answer answer(std::optional<std::string> token);

private:
    using Clock = std::chrono::steady_clock;

    struct Unanswered {
        std::uint64_t number;
        std::optional<Clock::time_point> wait_ended;
    };

    void forget_lost_answers(Clock::time_point now);

    const std::chrono::milliseconds lost_answer_age_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::uint64_t last_request_ = 0;
    std::uint64_t waiting_request_ = 0;  // 0: no request waits
    std::deque<Unanswered> unanswered_;
    std::optional<std::string> token_;  // the waiting request's token once it came
};

}  // namespace omra_zast::login_mgr
