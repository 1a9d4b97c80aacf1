#pragma once

#include <json/value.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_client/http_task.h"
#include "platform/thread.h"

namespace http_client_test {

using namespace std::chrono_literals;
using omra_zast::http_util::http_res;
using omra_zast::http_util::Http_task;

// Pumps this thread's message queue, as the helper's main loop does, until `done` or the
// time-out. Counts the removed messages that the client's hook did not turn into WM_NULL.
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout,
                int* unhandled = nullptr);

struct Delivery {
    http_res res;
    std::int32_t task_id = 0;                 // what start_task returned
    platform::Thread_id callback_thread = 0;  // where the completion ran
    int unhandled_messages = 0;
};

// Initialises the client, starts the task with a callback that copies the record, and pumps
// until it is delivered; nothing when the start failed or nothing arrived in time.
std::optional<Delivery> run_task(std::unique_ptr<Http_task> task,
                                 std::chrono::milliseconds timeout = 30s);

// A loopback port that nothing listens on.
std::uint16_t refused_port();

// The values of the recorded request's headers of that name (case-insensitive), in order.
std::vector<std::string> header_values(const Json::Value& request, std::string_view name);
// The recorded request's header names, in wire order.
std::vector<std::string> header_names(const Json::Value& request);

}  // namespace http_client_test
