#pragma once

// The texts between pages and plugins: what a page's request says, what is forwarded to the
// plugin, and the answer the page function receives.

#include <json/json.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace plim_ui {

// A page request's routing members, each empty when absent or not a string.
struct Request_record {
    std::uint32_t object_id = 0;  // the window that sent the request
    double request_time = 0;
    std::string seq_num;
    std::string src;
    std::string dest;
    std::string callback_func;
};

// The leading decimal number of a text, as the pages write destinations and game ids: blanks
// and one sign may come first, conversion stops at the first non-digit, no digits give 0, and
// values beyond 32 bits stop at the nearest bound.
std::int32_t decimal_prefix_value(std::string_view text);

// The request's destination: -1 unless the root is an object with a string "dest".
std::int32_t request_destination(const Json::Value& request);

Request_record request_record(const Json::Value& request,
                              std::uint32_t object_id,
                              double request_time);

// The page's object with "action" set to "request"; only {"action": "request"} when it goes to
// an in-process plugin and has no "data". Written with the styled writer.
std::string plugin_request_text(const Json::Value& request, std::int32_t destination);

// The page answer to a plugin's answer or event: "retCode" when it is a 32-bit integer (else
// -1), "msg" when it is a string (else ""), "data" when present. Compact JSON.
std::string page_answer(const Json::Value& answer,
                        const std::string& seq_num,
                        const std::string& src,
                        const std::string& dest);

// The answer a page gets at once when no plugin takes its request: "retCode" -2.
std::string plugin_missing_answer(const Request_record& record);

// The "retCode" of a request the host refuses without forwarding it.
inline constexpr std::int32_t refused_ret_code = -3;

// The answer a page gets at once when the host refuses its request, in the same form as the
// one above: "retCode" refused_ret_code and the reason as "msg".
std::string refused_answer(const Request_record& record, std::string_view reason);

// The plugin answer's value when it is an object whose "action" is "response" or "event".
bool retained_answer(std::string_view text, Json::Value& answer);

// A plugin answer or event's name from its "data" object's "event"; empty when absent.
std::string event_name_of(const Json::Value& answer);

}  // namespace plim_ui
