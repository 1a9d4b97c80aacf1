#pragma once

// Pairs the login library's temporary-token answers with the requests they answer.
//
// Every request carries a key of its own, the common key followed by the request's number,
// and the library's answer carries that key back. So an answer finds its request whatever
// became of the others: a token that comes late is dropped instead of passing for the token
// of the request that waits by then, and an answer that never comes costs only its own
// request.
//
// Requests come one at a time from one thread; answers may come from any thread, also before
// the request call has returned.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace omra_zast::login_mgr {

class Temp_token_requests {
public:
    enum class Answer {
        taken,       // the token of the waiting request
        failed,      // the waiting request's answer, without a token
        late,        // the answer to a request whose wait has ended
        unexpected,  // no request of ours carries its key
    };

    explicit Temp_token_requests(std::string common_key);

    // Called before the request goes out; returns the key the request must carry.
    std::string open();
    // The library refused the open request: no answer will come for it.
    void withdraw();
    // The open request's token, or empty when none came within `timeout`.
    std::string wait(std::chrono::milliseconds timeout);
    // An answer from the library with the key it carries: the token, or nothing when the
    // library reported an error.
    Answer answer(std::string_view key, std::optional<std::string> token);

private:
    // The request number in a key of ours, or nothing (0 is never a request's number).
    std::optional<std::uint64_t> request_of(std::string_view key) const;

    const std::string common_key_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::uint64_t last_request_ = 0;
    std::uint64_t waiting_request_ = 0;  // 0: no request waits
    std::optional<std::string> token_;   // the waiting request's token once it came
};

}  // namespace omra_zast::login_mgr
