/*
 * Answers simulated crash-service requests. A GET of the configuration query reports whether
 * uploads are allowed, and a POST to either upload path succeeds with result 0. Every other
 * request gets 404.
 */
#include "crash_routes.h"

#include <string_view>

namespace crash_sim {
namespace {

using web_service_sim::Sim_request;
using web_service_sim::Sim_response;

constexpr std::string_view config_query_path = "/query_crash_config.php";
constexpr std::string_view meta_upload_path = "/upload_crash_meta.php";
constexpr std::string_view file_upload_path = "/upload_crash_file.php";

Sim_response json_answer(std::string body) {
    return Sim_response{200, "application/json", std::move(body)};
}

}  // namespace

Sim_response answer_crash_request(const Sim_request& request, const Crash_routes_options& options) {
    // Both method and path must match, so a POST to the configuration path falls through to 404.
    if (request.method == "GET" && request.path == config_query_path)
        return json_answer(options.refuse_uploads ? "{\"upload\":false}\n" : "{\"upload\":true}\n");
    if (request.method == "POST" &&
        (request.path == meta_upload_path || request.path == file_upload_path))
        return json_answer("{\"result\":0}\n");
    return Sim_response{404, "text/plain", "not found\n"};
}

}  // namespace crash_sim
