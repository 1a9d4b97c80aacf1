#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace web_service_sim {

// One request as it arrived: header lines in wire order, the body byte for byte.
struct Sim_request {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first header of that name, compared without case; empty when there is none.
    std::string header(std::string_view name) const;
};

struct Sim_response {
    int status = 200;
    std::string content_type = "text/plain";
    std::string body;
    std::chrono::milliseconds delay{0};  // before the answer starts
    std::chrono::milliseconds drip{0};   // the body is sent in pieces spread over this time
    std::vector<std::pair<std::string, std::string>> headers{};  // beside the Content-Type
};

}  // namespace web_service_sim
