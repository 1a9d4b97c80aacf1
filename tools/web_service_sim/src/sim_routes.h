#pragma once

#include "page_routes.h"
#include "sim_config.h"
#include "sim_exchange.h"
#include "snapshot_routes.h"

namespace web_service_sim {

// The answer to the user-settings request as configured.
Sim_response answer_user_setting(const User_setting_answer& answer);

// Chooses the answer to a request: a configured route by exact path first, then the
// user-settings request, the snapshot routes, the pages (GET /pages/<path>, files below the
// configured folder), then the generic routes the client tests use:
//   /status/<code>       that status, body "status <code>"
//   /delay/<ms>          200 after that many milliseconds, body "delayed"
//   /bytes/<n>           200 with n bytes ("0123456789" repeated)
//   /drip/<n>/<ms>       as /bytes/<n>, the body spread over that many milliseconds
//   /echo                200 with the request's body and content type
// and 404 "not found" for anything else.
class Sim_routes {
public:
    explicit Sim_routes(Sim_config config)
        : config_(std::move(config)), snapshots_(config_), pages_(config_.pages_dir) {}

    // Not const: the snapshot routes count the requests they answer.
    Sim_response answer(const Sim_request& request);

private:
    Sim_config config_;
    Snapshot_routes snapshots_;
    Page_routes pages_;
};

}  // namespace web_service_sim
