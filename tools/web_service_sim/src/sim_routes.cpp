/*
 * Turns a parsed request into a response by trying each source in a fixed order: the configured
 * exact-path routes, the user-settings POST, the snapshot routes, the pages, and last the generic
 * test routes built from numbers in the path. The helpers here build plain-text or canned
 * responses and read the numeric path segments that the generic routes take. The first source that
 * gives an answer wins, so a configured route shadows every later route with the same path.
 */
#include "sim_routes.h"

#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

namespace web_service_sim {

namespace {

// The path's segments after a leading prefix, each a decimal number; nothing when the path
// has another shape.
std::optional<std::vector<int>> numbers_after(std::string_view path,
                                              std::string_view prefix,
                                              std::size_t count) {
    if (!path.starts_with(prefix)) {
        return std::nullopt;
    }
    path.remove_prefix(prefix.size());
    std::vector<int> numbers;
    while (numbers.size() < count) {
        int value = 0;
        const auto [end, error] = std::from_chars(path.data(), path.data() + path.size(), value);
        // from_chars rejects a leading '+' and any non-digit, so "/status/" with nothing after it
        // or "/status/abc" fails here, and a number too large for int fails with
        // result_out_of_range; the sign check drops "-5", which from_chars accepts.
        if (error != std::errc() || value < 0) {
            return std::nullopt;
        }
        numbers.push_back(value);
        path.remove_prefix(static_cast<std::size_t>(end - path.data()));
        // The slash is consumed only between numbers, so "/drip/10/500" yields {10, 500}, while
        // "/drip/10/500/" leaves a slash behind and is rejected below.
        if (numbers.size() < count) {
            if (!path.starts_with('/')) {
                return std::nullopt;
            }
            path.remove_prefix(1);
        }
    }
    // Any text after the last number, such as the "x" of "/status/7x", rejects the whole path.
    return path.empty() ? std::optional(numbers) : std::nullopt;
}

std::string counting_bytes(std::size_t length) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        // Byte i is the digit i mod 10, so a length of 12 gives "012345678901".
        bytes[i] = static_cast<char>('0' + i % 10);
    }
    return bytes;
}

Sim_response text(int status, std::string body) {
    Sim_response response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

// Copies the canned answer's fields; drip stays at zero, so a canned route never drips.
Sim_response from_canned(const Canned_answer& canned) {
    Sim_response response;
    response.status = canned.http_status;
    response.delay = canned.delay;
    response.content_type = canned.content_type;
    response.body = canned.body;
    response.headers = canned.headers;
    return response;
}

std::optional<Sim_response> generic_answer(const Sim_request& request) {
    const std::string_view path = request.path;
    if (const auto code = numbers_after(path, "/status/", 1);
        code && (*code)[0] >= 100 && (*code)[0] <= 999) {
        return text((*code)[0], "status " + std::to_string((*code)[0]));
    }
    if (const auto ms = numbers_after(path, "/delay/", 1)) {
        Sim_response response = text(200, "delayed");
        response.delay = std::chrono::milliseconds((*ms)[0]);
        return response;
    }
    if (const auto length = numbers_after(path, "/bytes/", 1)) {
        Sim_response response = text(200, counting_bytes(static_cast<std::size_t>((*length)[0])));
        response.content_type = "application/octet-stream";
        return response;
    }
    if (const auto drip = numbers_after(path, "/drip/", 2)) {
        Sim_response response = text(200, counting_bytes(static_cast<std::size_t>((*drip)[0])));
        response.content_type = "application/octet-stream";
        response.drip = std::chrono::milliseconds((*drip)[1]);
        return response;
    }
    if (path == "/echo") {
        Sim_response response = text(200, request.body);
        // A request without Content-Type gives an empty content type, which the server then leaves
        // out of the response.
        response.content_type = request.header("Content-Type");
        return response;
    }
    return std::nullopt;
}

}  // namespace

Sim_response Sim_routes::answer(const Sim_request& request) {
    // Matches on the path alone, for any method.
    if (const auto canned = config_.routes.find(request.path); canned != config_.routes.end()) {
        return from_canned(canned->second);
    }
    if (request.path == user_setting_path && request.method == "POST") {
        return answer_user_setting(config_.user_setting);
    }
    // Asked before the pages and generic routes; it returns nothing for paths and methods it does
    // not own.
    if (auto answer = snapshots_.answer(request)) {
        return *std::move(answer);
    }
    if (auto answer = pages_.answer(request)) {
        return *std::move(answer);
    }
    if (auto answer = generic_answer(request)) {
        return *std::move(answer);
    }
    return text(404, "not found");
}

}  // namespace web_service_sim
