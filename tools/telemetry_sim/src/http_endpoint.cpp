/*
 * Answers each request of the simulated HTTP server. A request without a decodable "nqos" section
 * increments malformed_ and gets 400 after the configured delay. A decoded report is recorded in
 * the Report_log before the current mode picks the answer, so reports are logged in every mode.
 */
#include "http_endpoint.h"

#include "multipart_sections.h"

namespace telemetry_sim {

namespace {

using web_service_sim::Sim_request;
using web_service_sim::Sim_response;

// Long enough to outlast any sender; stopping the server cuts it short.
constexpr std::chrono::hours silent_delay{1};

// Only POST is read, and only the first section named "nqos" decides; a later one is ignored.
std::optional<Decoded_report> report_of(const Sim_request& request) {
    if (request.method != "POST") {
        return std::nullopt;
    }
    for (const auto& section :
         web_service_sim::parse_multipart(request.header("Content-Type"), request.body)) {
        if (section.name == "nqos") {
            return decode_nqos_text(section.data);
        }
    }
    return std::nullopt;
}

}  // namespace

Http_endpoint::Http_endpoint(Http_options options, Report_log& log)
    : log_(log),
      delay_(options.delay),
      fail_status_(options.fail_status),
      answer_bytes_(options.answer_bytes),
      drip_(options.drip),
      mode_(options.mode),
      server_(options.port, std::nullopt, [this](const Sim_request& request) {
          return answer(request);
      }) {}

Sim_response Http_endpoint::answer(const Sim_request& request) {
    const std::optional<Decoded_report> report = report_of(request);
    if (!report) {
        ++malformed_;
        return {400, "text/plain", "no nqos report", delay_};
    }
    log_.record(*report);
    // The mode is read per request, so set_mode applies from the next request on.
    switch (mode_.load()) {
        case Http_mode::silent:
            // Silent still answers with status 200, but only after an hour unless the server is
            // stopped first.
            return {200, "text/plain", "", silent_delay};
        case Http_mode::fail:
            return {fail_status_, "text/plain", "status " + std::to_string(fail_status_), delay_};
        case Http_mode::answer:
            break;
    }
    if (answer_bytes_ == 0) {
        return {200, "text/plain", "ok", delay_};
    }
    // For example, answer_bytes 1000 gives 1000 'k' bytes; drip is passed only for this kind of
    // answer.
    return {200, "text/plain", std::string(answer_bytes_, 'k'), delay_, drip_};
}

}  // namespace telemetry_sim
