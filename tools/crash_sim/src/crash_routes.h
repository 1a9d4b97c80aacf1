#pragma once

// What the crash-report service answers: its configuration query, and the two uploads of a
// crash record (its fields, then its file).

#include "sim_exchange.h"

namespace crash_sim {

struct Crash_routes_options {
    bool refuse_uploads = false;  // the configuration answer says not to upload
};

web_service_sim::Sim_response answer_crash_request(const web_service_sim::Sim_request& request,
                                                   const Crash_routes_options& options);

}  // namespace crash_sim
