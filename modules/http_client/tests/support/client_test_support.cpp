/*
 * These helpers support the client tests. pump_until drains this thread's message queue until a
 * condition holds or a deadline passes. run_task gives a task a callback that fills a shared
 * optional Delivery, then calls pump_until until that value is set, so completion is seen on the
 * calling thread. refused_port and the header readers support the checks on what reached the
 * simulator.
 */
#include "client_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "http_client/http_client.h"
#include "platform/message_queue.h"

namespace http_client_test {

bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout,
                int* unhandled) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        // Rounding up means a remainder under 1 ms still gives a 1 ms wait, for example 0.4 ms
        // becomes 1. Zero or less means the deadline has passed.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        platform::wait_for_message(static_cast<std::uint32_t>(left.count()));
        platform::Message message;
        // Every queued message is removed; only those the hook left as something other than
        // WM_NULL are counted.
        while (platform::peek_message(message)) {
            if (message.message != platform::WM_NULL && unhandled != nullptr) {
                ++*unhandled;
            }
        }
    }
    return true;
}

std::optional<Delivery> run_task(std::unique_ptr<Http_task> task,
                                 std::chrono::milliseconds timeout) {
    if (!omra_zast::http_util::get_http_client().init()) {
        return std::nullopt;
    }
    // The callback keeps its own reference to the optional, so it stays valid even if run_task
    // times out and returns before delivery.
    auto delivery = std::make_shared<std::optional<Delivery>>();
    task->set_callback([delivery](const http_res& res) {
        *delivery = Delivery{res, 0, platform::current_thread_id(), 0};
    });
    // start_task takes the pointer by reference and returns 0 on refusal, and in that case no
    // callback will come.
    const std::int32_t id = omra_zast::http_util::get_http_client().start_task(task);
    int unhandled = 0;
    if (id == 0 || !pump_until([&] { return delivery->has_value(); }, timeout, &unhandled)) {
        return std::nullopt;
    }
    (*delivery)->task_id = id;
    (*delivery)->unhandled_messages = unhandled;
    return *delivery;
}

std::uint16_t refused_port() {
    // The address is left with port 0, so bind lets the system choose a free port. getsockname
    // reads that port back, and the socket is then closed.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot find a free port");
    }
    ::close(fd);  // nothing listens on it now, so connections to it are refused
    return ntohs(address.sin_port);
}

std::vector<std::string> header_values(const Json::Value& request, std::string_view name) {
    std::vector<std::string> values;
    for (const auto& header : request["headers"]) {
        const std::string key = header[0].asString();
        // The lengths are compared first because strncasecmp checks only name.size() bytes;
        // otherwise "Content-Typed" would match "Content-Type".
        if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0) {
            values.push_back(header[1].asString());
        }
    }
    return values;
}

std::vector<std::string> header_names(const Json::Value& request) {
    std::vector<std::string> names;
    for (const auto& header : request["headers"]) {
        names.push_back(header[0].asString());
    }
    return names;
}

}  // namespace http_client_test
