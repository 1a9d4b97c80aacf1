#pragma once

// Delivers temporary tokens on a thread of its own, in request order and each no earlier than
// its due time, as one connection to a login server would answer them.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace lmlogin {

struct Token_delivery {
    std::chrono::steady_clock::time_point due;
    std::int64_t lumora_id = 0;
    std::uint32_t err_code = 0;
    std::optional<std::string> token;
    std::string key;
};

class Token_courier {
public:
    using Deliver = std::function<void(const Token_delivery&)>;

    explicit Token_courier(Deliver deliver);
    // Drops what is still undelivered and waits for a delivery in progress to end.
    ~Token_courier() = default;
    Token_courier(const Token_courier&) = delete;
    Token_courier& operator=(const Token_courier&) = delete;

    void send(Token_delivery delivery);

private:
    void run(std::stop_token stop);

    const Deliver deliver_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<Token_delivery> queue_;
    std::jthread thread_;  // last: it uses the members above
};

}  // namespace lmlogin
